/*
 * Brings up the EE and IOP memory maps with the chosen IOP back end, loads an ELF or raw words
 * into IOP memory, and runs blocks until pc reaches an address. The CPU state is the global
 * iopRegs, and iopCpuOpsActive selects who executes it; the object holds the symbols and two
 * flags. A successful load sets pc, so it comes before runTo.
 */
#include "support/iop_guest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>

#include "ee/hw.h"
#include "ee/memory.h"
#include "services/config.h"
#include "iop/iop.h"
#include "support/files.h"

namespace {

template <typename T>
const T* at(const std::vector<u8>& image, u64 offset) {
    // Checking the offset first keeps the subtraction from wrapping. In a 64-byte image a 16-byte
    // Elf32_Sym fits at offset 48 but not at 49.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(image.data() + offset);
}

}  // namespace

IopGuest::IopGuest(IopGuestBackend backend) {
    // The memory map's start-up chooses and initialises the IOP back end;
    // a recompiler that cannot start leaves the interpreter installed.
    Config.Cpu = backend == IopGuestBackend::recompiler ? 0 : 1;
    const bool memoryUp = eeMemInit() == 0;
    // Tested before memoryUp, so a recompiler that did not get installed is reported through
    // recompilerMissing() without a test failure.
    if (backend == IopGuestBackend::recompiler && iopCpuOpsActive != &iopRecOps) {
        recompilerMissing_ = true;
        return;
    }
    if (!memoryUp) {
        ADD_FAILURE() << "the memory maps did not come up";
        return;
    }
    // IOP interrupts raise an EE INTC line.
    if (eeHwInit() != 0) {
        ADD_FAILURE() << "the EE hardware registers did not come up";
        return;
    }
    eeHwReset();
    iopCpuReset();
    ready_ = true;
}

IopGuest::~IopGuest() {
    // The recompiler is shut down while the memory maps still exist; then the interpreter goes
    // back in, as the next guest may choose another back end.
    if (iopCpuOpsActive == &iopRecOps) iopRecOps.shutdown();
    iopCpuOpsActive = &iopIntOps;
    Config.Cpu = 1;
    eeHwShutdown();
    eeMemShutdown();
}

bool IopGuest::loadElf(const std::string& relative) {
    const std::string path = guestProgram(relative);
    const std::vector<u8> image = readFileBytes(path);
    const Elf32_Ehdr* header = at<Elf32_Ehdr>(image, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_machine != EM_MIPS) {
        ADD_FAILURE() << path << ": not a MIPS ELF file";
        return false;
    }
    for (u32 i = 0; i < header->e_phnum; ++i) {
        const Elf32_Phdr* segment = at<Elf32_Phdr>(image, header->e_phoff + u64{i} * header->e_phentsize);
        // This and the range checks below return false without adding a test failure, so the
        // caller has to assert the result.
        if (!segment) return false;
        if (segment->p_type != PT_LOAD) continue;
        if (segment->p_filesz > segment->p_memsz || u64{segment->p_offset} + segment->p_filesz > image.size())
            return false;
        // Bytes beyond p_filesz are written as zero: with p_filesz 0x20 and p_memsz 0x30 the last
        // 16 are cleared.
        for (u32 k = 0; k < segment->p_memsz; ++k)
            iopMemWrite8(segment->p_vaddr + k, k < segment->p_filesz ? image[segment->p_offset + k] : 0);
    }
    iopRegs.pc = header->e_entry;
    symbols_.clear();
    for (u32 i = 0; i < header->e_shnum; ++i) {
        const Elf32_Shdr* table = at<Elf32_Shdr>(image, header->e_shoff + u64{i} * header->e_shentsize);
        // A symbol table whose string table index is out of range is passed over, while one whose
        // names lie outside the file fails the load.
        if (!table || table->sh_type != SHT_SYMTAB || table->sh_link >= header->e_shnum) continue;
        const Elf32_Shdr* strings =
            at<Elf32_Shdr>(image, header->e_shoff + u64{table->sh_link} * header->e_shentsize);
        if (!strings || u64{strings->sh_offset} + strings->sh_size > image.size()) return false;
        // A partial entry at the end is ignored: a table of 40 bytes yields the 16-byte entries at
        // 0 and 16.
        for (u64 offset = 0; offset + sizeof(Elf32_Sym) <= table->sh_size; offset += sizeof(Elf32_Sym)) {
            const Elf32_Sym* sym = at<Elf32_Sym>(image, table->sh_offset + offset);
            if (!sym || sym->st_name >= strings->sh_size) continue;
            const char* name = reinterpret_cast<const char*>(image.data() + strings->sh_offset + sym->st_name);
            // The name may lack a terminator, so the search stops at the end of the string table.
            // Unnamed symbols are left out.
            const std::size_t length = strnlen(name, strings->sh_size - sym->st_name);
            if (length > 0) symbols_[std::string(name, length)] = sym->st_value;
        }
    }
    return true;
}

void IopGuest::loadWords(u32 address, const std::vector<u32>& words) {
    // Words go to consecutive 4-byte addresses, the third of a program at 0x1000 to 0x1008.
    // symbols_ is left as it was, so names of an ELF loaded earlier can still be found.
    for (std::size_t i = 0; i < words.size(); ++i) iopMemWrite32(address + 4 * static_cast<u32>(i), words[i]);
    iopRegs.pc = address;
}

u32 IopGuest::symbol(const std::string& name) const {
    const auto found = symbols_.find(name);
    if (found == symbols_.end()) {
        ADD_FAILURE() << "the guest program has no symbol '" << name << "'";
        return 0;
    }
    return found->second;
}

bool IopGuest::runTo(u32 address, u64 maxBlocks) {
    for (u64 i = 0; i < maxBlocks; ++i) {
        if (iopRegs.pc == address) return true;
        iopCpuOpsActive->executeBlock();
    }
    // Tests pc once more after the last permitted block. With maxBlocks 0 nothing runs and the
    // result tells whether pc is already there.
    return iopRegs.pc == address;
}
