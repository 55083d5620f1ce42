/*
 * Brings up the global EE machine for a test, loads a program into it and runs it to an address.
 * The constructor sets up configuration, memory map, hardware registers, CPU registers and back
 * end in that order, and the destructor takes them down. A load puts code in guest memory, points
 * pc at it and rebuilds the symbol table that supplies addresses to runTo and the memory readers.
 * The machine itself lives in globals such as eeRegisters, Config and cpuBackendActive, so gpr, pc
 * and the readers can be static.
 */
#include "support/ee_guest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>

#include "ee/backend.h"
#include "ee/core.h"
#include "ee/hw.h"
#include "ee/interpreter.h"
#include "ee/memory.h"
#include "ee/registers.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/config.h"

namespace {

// Zeroing the field and copying at most size - 1 characters leaves a terminator at the end; longer
// text is cut. The size must be at least 1.
void setConfigText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// A whole structure of type T at offset in image, or null when it does not fit.
template <typename T>
const T* at(const std::vector<u8>& image, u64 offset) {
    // The offset is checked first so that the unsigned subtraction cannot wrap. In a 100-byte
    // image the 52-byte Elf32_Ehdr fits at offset 48, where 52 bytes remain, but not at 49.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(image.data() + offset);
}

bool isEeElf(const std::vector<u8>& image) {
    const Elf32_Ehdr* header = at<Elf32_Ehdr>(image, 0);
    return header && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
           header->e_ident[EI_CLASS] == ELFCLASS32 && header->e_ident[EI_DATA] == ELFDATA2LSB &&
           header->e_machine == EM_MIPS;
}

}  // namespace

EeGuest::EeGuest(EeGuestBackend backend) : backend_(backend) {
    setConfigText(Config.BiosDir, sizeof Config.BiosDir, biosDir_.path() + "/");
    // The same name loadRom writes to. The folder is new, so no such file exists yet during
    // eeMemInit.
    setConfigText(Config.Bios, sizeof Config.Bios, "bios.bin");
    // Cpu 0 makes stores forget translations, as with the recompiler installed.
    Config.Cpu = backend == EeGuestBackend::recompiler ? 0 : 1;
    if (eeMemInit() != 0) {
        ADD_FAILURE() << "the EE memory map did not come up";
        return;
    }
    // Every branch runs the per-branch update, which reads INTC and DMAC.
    if (eeHwInit() != 0) {
        ADD_FAILURE() << "the EE hardware registers did not come up";
        return;
    }
    eeHwReset();
    std::memset(&eeRegisters, 0, sizeof eeRegisters);
    eeRegisters.pc = eeResetPc;
    eeRegisters.CP0[cop0Status] = eeResetStatus;
    eeRegisters.CP0[cop0PRId] = eeResetPRId;
    // Installed before the recompiler is tried: when its init fails, the pointer still names the
    // interpreter and the destructor does not shut down a recompiler that failed to start.
    cpuBackendActive = &eeInterpBackend;
    if (backend == EeGuestBackend::recompiler) {
        x86DetectCpu();
        if (eeRecBackend.init() != 0) {
            recompilerMissing_ = true;
            return;
        }
        cpuBackendActive = &eeRecBackend;
    }
    cpuBackendActive->reset();
    // Reached with either back end once it is reset. The early returns above leave ready_ false,
    // and the one for a missing recompiler adds no test failure, so a test can skip on
    // recompilerMissing().
    ready_ = true;
}

EeGuest::~EeGuest() {
    // The active pointer records whether the recompiler's init succeeded. It is shut down before
    // the hardware registers and the memory map go away beneath it.
    if (cpuBackendActive == &eeRecBackend) eeRecBackend.shutdown();
    cpuBackendActive = &eeInterpBackend;
    Config.Cpu = 1;
    eeHwShutdown();
    eeMemShutdown();
}

bool EeGuest::loadRom(const std::string& relative) {
    const std::string path = guestProgram(relative);
    const std::vector<u8> image = readFileBytes(path);
    // The upper limit also keeps the comparison with biosRom below inside the ROM block.
    if (image.empty() || image.size() > biosRomSize) {
        ADD_FAILURE() << path << ": no ROM image of 1 to " << biosRomSize << " bytes";
        return false;
    }
    // The file has to be in place before eeMemReset, which loads the BIOS from that folder. The
    // comparison afterwards catches a reset that did not pick the image up.
    writeFileBytes(biosDir_.file("bios.bin"), image);
    eeMemReset();
    if (std::memcmp(biosRom, image.data(), image.size()) != 0) {
        ADD_FAILURE() << path << ": the BIOS block does not hold the image after eeMemReset";
        return false;
    }
    // An earlier program may have moved pc. The other CPU registers are not set again here.
    eeRegisters.pc = eeResetPc;

    // The build leaves x.rom.elf beside x.bin: the same code with its symbols.
    std::string elfPath = path;
    // For "ee/bios_boot.bin" the four characters ".bin" are replaced, giving
    // "ee/bios_boot.rom.elf". A path without ".bin" still counts as loaded, with an empty symbol
    // table.
    const std::size_t dot = elfPath.rfind(".bin");
    symbols_.clear();
    if (dot == std::string::npos) return true;
    elfPath.replace(dot, 4, ".rom.elf");
    const std::vector<u8> elf = readFileBytes(elfPath);
    return elf.empty() || loadSymbols(elfPath, elf);
}

bool EeGuest::loadElf(const std::string& relative) {
    const std::string path = guestProgram(relative);
    const std::vector<u8> image = readFileBytes(path);
    if (!isEeElf(image)) {
        ADD_FAILURE() << path << ": not a 32-bit little-endian MIPS ELF file";
        return false;
    }
    const Elf32_Ehdr& header = *at<Elf32_Ehdr>(image, 0);
    // Segments are checked and written one after another. When a later one fails its check, the
    // earlier ones are already in guest memory, while pc and the symbols are still those from
    // before the call.
    for (u32 i = 0; i < header.e_phnum; ++i) {
        const Elf32_Phdr* segment =
            at<Elf32_Phdr>(image, header.e_phoff + u64{i} * header.e_phentsize);
        if (!segment) {
            ADD_FAILURE() << path << ": program header " << i << " lies outside the file";
            return false;
        }
        if (segment->p_type != PT_LOAD) continue;
        // The sum is made in 64 bits, since two 32-bit fields could wrap to a small value and
        // pass. The first test makes sure that no file bytes are left out by the copy loop.
        if (segment->p_filesz > segment->p_memsz ||
            u64{segment->p_offset} + segment->p_filesz > image.size()) {
            ADD_FAILURE() << path << ": segment " << i << " lies outside the file";
            return false;
        }
        // Memory past the file's part of the segment is cleared, as for .bss: with p_filesz 0x10
        // and p_memsz 0x18 the last 8 bytes are written as zero.
        for (u32 k = 0; k < segment->p_memsz; ++k) {
            const u8 byte = k < segment->p_filesz ? image[segment->p_offset + k] : 0;
            eeMemWrite8(segment->p_vaddr + k, byte);
        }
    }
    eeRegisters.pc = header.e_entry;
    symbols_.clear();
    return loadSymbols(path, image);
}

// Adds to symbols_ without clearing it, so both loaders clear the map first. An image without a
// symbol table succeeds and adds nothing.
bool EeGuest::loadSymbols(const std::string& path, const std::vector<u8>& image) {
    if (!isEeElf(image)) {
        ADD_FAILURE() << path << ": not a 32-bit little-endian MIPS ELF file";
        return false;
    }
    const Elf32_Ehdr& header = *at<Elf32_Ehdr>(image, 0);
    auto section = [&](u32 index) {
        return at<Elf32_Shdr>(image, header.e_shoff + u64{index} * header.e_shentsize);
    };
    for (u32 i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr* table = section(i);
        if (!table || table->sh_type != SHT_SYMTAB) continue;
        // A symbol table's sh_link is the section index of its string table. An index out of range
        // becomes null and fails below.
        const Elf32_Shdr* strings = table->sh_link < header.e_shnum ? section(table->sh_link) : nullptr;
        if (!strings || u64{strings->sh_offset} + strings->sh_size > image.size()) {
            ADD_FAILURE() << path << ": symbol names lie outside the file";
            return false;
        }
        for (u64 offset = 0; offset + sizeof(Elf32_Sym) <= table->sh_size; offset += sizeof(Elf32_Sym)) {
            const Elf32_Sym* symbol = at<Elf32_Sym>(image, table->sh_offset + offset);
            if (!symbol || symbol->st_name >= strings->sh_size) continue;
            const char* name = reinterpret_cast<const char*>(image.data() + strings->sh_offset + symbol->st_name);
            // The length is bounded by the rest of the string table, so a name without a
            // terminator cannot run past it. Empty names, such as that of the table's first null
            // entry, are dropped; of two symbols with one name the later wins.
            const std::size_t length = strnlen(name, strings->sh_size - symbol->st_name);
            if (length > 0) symbols_[std::string(name, length)] = symbol->st_value;
        }
    }
    return true;
}

// After a miss the 0 is used like a found address, so runTo with an unknown name records the
// failure and then runs towards address 0.
u32 EeGuest::symbol(const std::string& name) const {
    const auto found = symbols_.find(name);
    if (found == symbols_.end()) {
        ADD_FAILURE() << "the guest program has no symbol '" << name << "'";
        return 0;
    }
    return found->second;
}

bool EeGuest::runTo(u32 address, u64 maxSteps) {
    steps_ = 0;
    while (eeRegisters.pc != address) {
        // pc is compared before the limit, so a program already at the address takes 0 steps, and
        // with maxSteps 3 an arrival on the third step still returns true.
        if (steps_ == maxSteps) return false;
        if (backend_ == EeGuestBackend::recompiler)
            cpuBackendActive->executeBlock();
        else
            cpuBackendActive->step();
        // Counts blocks under the recompiler and single steps under the interpreter, so limits and
        // steps() do not compare between the two.
        ++steps_;
    }
    return true;
}

u64 EeGuest::gpr(int index) { return eeRegisters.GPR[index].UD[0]; }
u64 EeGuest::gprUpper(int index) { return eeRegisters.GPR[index].UD[1]; }
u32 EeGuest::pc() { return eeRegisters.pc; }

u8 EeGuest::read8(u32 address) {
    // EXPECT_EQ lets the test go on after a failed read, so the value starts at 0 to be defined
    // even if nothing is stored in it.
    u8 value = 0;
    EXPECT_EQ(eeMemRead8(address, &value), 0) << std::hex << "read of 0x" << address;
    return value;
}

u32 EeGuest::read32(u32 address) {
    u32 value = 0;
    EXPECT_EQ(eeMemRead32(address, &value), 0) << std::hex << "read of 0x" << address;
    return value;
}

u64 EeGuest::read64(u32 address) {
    u64 value = 0;
    EXPECT_EQ(eeMemRead64(address, &value), 0) << std::hex << "read of 0x" << address;
    return value;
}
