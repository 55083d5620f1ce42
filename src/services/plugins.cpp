/*
 * Loads eight plug-in libraries, binds their exports into global function sets and drives them
 * through init, open, close and shutdown. The table pluginKinds describes each slot, and
 * bindPlugin uses it to check a library's version and fill the slot's set, with fallbacks for
 * missing optional exports. pluginsLoad binds and initialises all slots or undoes its work; only
 * then does pluginsLoaded let pluginsOpen and pluginsClose run. pluginsRelease shuts the plug-ins
 * down before it unloads them, because the shutdown code lives in those libraries. Handles in
 * pluginLib and the pointers in the sets belong together and are cleared together.
 */
#include "services/plugins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "services/config.h"
#include "iop/iop.h"
#include "iop/plugin_callbacks.h"
#include "platform/host.h"
#include "platform/i18n.h"
#include "platform/library.h"
#include "services/log.h"
#include "services/stats.h"
#include "vector/gs_regs.h"

// The export names used throughout the program are references to members of these objects. Binding
// or clearing a set therefore changes at once what a call such as GSwrite32 reaches, and a call on
// an unbound set goes through a null pointer.
GSpluginFuncs gsFuncs;
PADpluginFuncs pad1Funcs;
PADpluginFuncs pad2Funcs;
SPU2pluginFuncs spu2Funcs;
CDVDpluginFuncs cdvdFuncs;
DEV9pluginFuncs dev9Funcs;
USBpluginFuncs usbFuncs;
FWpluginFuncs fwFuncs;

void* pluginLib[pluginSlotCount];
bool pluginsLoaded = false;
u32 displayHandle = 0;
PluginIrqTest dev9IrqTest = nullptr;
PluginIrqTest usbIrqTest = nullptr;

// Stands in for exports that take a single pointer. The one u32 argument matters: under stdcall
// the callee removes its arguments, so the default must take as many bytes as the export it
// replaces.
void defaultPluginNoop(u32) {}

// Reports an empty state and success whatever the mode, so a plug-in without save-state support
// contributes zero bytes.
s32 defaultPluginFreeze(s32, FreezeBlock* block) {
    if (block) block->size = 0;
    return 0;
}

// Text beyond the buffer is cut: at most 511 characters and the terminator are kept.
void defaultGSprintf(s32, const char* format, ...) {
    char text[consoleBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Printed as it is: the text is not a format a second time.
    consolePrintf("%s", text);
}

int returnZero() { return 0; }

namespace {

// bindPlugin copies the bytes of a data pointer into members of function pointer type, which only
// works when both have the same size.
static_assert(sizeof(void*) == sizeof(PluginVoidFn), "exports are stored as plain addresses");

// One export of a function set: the name looked up and the member that
// receives its address. A missing optional export gets its fallback (which
// may be null); a missing required one fails the load.
struct PluginExport {
    const char* name;
    // Points at the function pointer inside a global set; its real type is dropped so that exports
    // of different signatures fit one table.
    void* member;
    // Used only when required is false; null here means callers have to test the member before
    // calling it.
    const void* fallback;
    bool required;
};

// A fallback is stored by address into a member of the export's own type; the
// defaults are declared with that export's convention and arguments (those
// without arguments are the same in either convention).
template <class Function>
const void* exportAddress(Function* function) {
    // Only the address survives this cast. The compiler can no longer compare the fallback's
    // signature with the member's, so a new table entry has to be matched by hand.
    return reinterpret_cast<const void*>(function);
}

// The symbol to look up is the member's own name turned into a string, so renaming a member in a
// function set also changes what is searched for in the library.
#define KORIM_REQUIRED(set, name) PluginExport{#name, &set.name, nullptr, true}
#define KORIM_OPTIONAL(set, name, fallback) PluginExport{#name, &set.name, fallback, false}

// Each table in the order the loader looks the exports up.
const PluginExport gsExports[] = {
    KORIM_REQUIRED(gsFuncs, GSinit),
    KORIM_REQUIRED(gsFuncs, GSshutdown),
    KORIM_REQUIRED(gsFuncs, GSopen),
    KORIM_REQUIRED(gsFuncs, GSclose),
    KORIM_REQUIRED(gsFuncs, GSgifTransfer1),
    KORIM_REQUIRED(gsFuncs, GSgifTransfer2),
    KORIM_REQUIRED(gsFuncs, GSgifTransfer3),
    KORIM_REQUIRED(gsFuncs, GSwrite8),
    KORIM_REQUIRED(gsFuncs, GSwrite16),
    KORIM_REQUIRED(gsFuncs, GSwrite32),
    KORIM_REQUIRED(gsFuncs, GSwrite64),
    KORIM_REQUIRED(gsFuncs, GSread8),
    KORIM_REQUIRED(gsFuncs, GSread16),
    KORIM_REQUIRED(gsFuncs, GSread32),
    KORIM_REQUIRED(gsFuncs, GSread64),
    KORIM_REQUIRED(gsFuncs, GSreadFIFO),
    KORIM_REQUIRED(gsFuncs, GSvsync),
    KORIM_OPTIONAL(gsFuncs, GSkeyEvent, exportAddress(defaultPluginNoop)),
    KORIM_OPTIONAL(gsFuncs, GSmakeSnapshot, exportAddress(defaultPluginNoop)),
    KORIM_OPTIONAL(gsFuncs, GSirqCallback, exportAddress(defaultPluginNoop)),
    KORIM_OPTIONAL(gsFuncs, GSprintf, exportAddress(defaultGSprintf)),
    KORIM_OPTIONAL(gsFuncs, GSsetCSR, nullptr),
    KORIM_OPTIONAL(gsFuncs, GSgetDriverInfo, nullptr),
    KORIM_OPTIONAL(gsFuncs, GSsetWindowInfo, nullptr),
    KORIM_OPTIONAL(gsFuncs, GSfreeze, exportAddress(defaultPluginFreeze)),
    KORIM_OPTIONAL(gsFuncs, GSconfigure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(gsFuncs, GSabout, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(gsFuncs, GStest, exportAddress(returnZero)),
};

#define KORIM_PAD_EXPORTS(set)                                            \
    {                                                                     \
        KORIM_REQUIRED(set, PADinit),                                     \
        KORIM_REQUIRED(set, PADshutdown),                                 \
        KORIM_REQUIRED(set, PADopen),                                     \
        KORIM_REQUIRED(set, PADclose),                                    \
        KORIM_REQUIRED(set, PADkeyEvent),                                 \
        KORIM_REQUIRED(set, PADstartPoll),                                \
        KORIM_REQUIRED(set, PADpoll),                                     \
        KORIM_REQUIRED(set, PADquery),                                    \
        KORIM_OPTIONAL(set, PADgsDriverInfo, nullptr),                    \
        KORIM_OPTIONAL(set, PADconfigure, exportAddress(emptyFunction)),  \
        KORIM_OPTIONAL(set, PADabout, exportAddress(emptyFunction)),      \
        KORIM_OPTIONAL(set, PADtest, exportAddress(returnZero)),          \
    }
// Both pad libraries are searched for the same names, such as PADinit; only the set that receives
// the addresses differs. Sharing one list keeps the two slots from drifting apart.
const PluginExport pad1Exports[] = KORIM_PAD_EXPORTS(pad1Funcs);
const PluginExport pad2Exports[] = KORIM_PAD_EXPORTS(pad2Funcs);

// SPU2async has no fallback, so it is null when the library lacks it, while the other optional
// members can be called without a test.
const PluginExport spu2Exports[] = {
    KORIM_REQUIRED(spu2Funcs, SPU2init),
    KORIM_REQUIRED(spu2Funcs, SPU2shutdown),
    KORIM_REQUIRED(spu2Funcs, SPU2open),
    KORIM_REQUIRED(spu2Funcs, SPU2close),
    KORIM_REQUIRED(spu2Funcs, SPU2write),
    KORIM_REQUIRED(spu2Funcs, SPU2read),
    KORIM_REQUIRED(spu2Funcs, SPU2readDMA4Mem),
    KORIM_REQUIRED(spu2Funcs, SPU2writeDMA4Mem),
    KORIM_REQUIRED(spu2Funcs, SPU2interruptDMA4),
    KORIM_REQUIRED(spu2Funcs, SPU2readDMA7Mem),
    KORIM_REQUIRED(spu2Funcs, SPU2writeDMA7Mem),
    KORIM_REQUIRED(spu2Funcs, SPU2interruptDMA7),
    KORIM_REQUIRED(spu2Funcs, SPU2irqCallback),
    KORIM_OPTIONAL(spu2Funcs, SPU2freeze, exportAddress(defaultPluginFreeze)),
    KORIM_OPTIONAL(spu2Funcs, SPU2configure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(spu2Funcs, SPU2about, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(spu2Funcs, SPU2test, exportAddress(returnZero)),
    KORIM_OPTIONAL(spu2Funcs, SPU2async, nullptr),
};

const PluginExport cdvdExports[] = {
    KORIM_REQUIRED(cdvdFuncs, CDVDinit),
    KORIM_REQUIRED(cdvdFuncs, CDVDshutdown),
    KORIM_REQUIRED(cdvdFuncs, CDVDopen),
    KORIM_REQUIRED(cdvdFuncs, CDVDclose),
    KORIM_REQUIRED(cdvdFuncs, CDVDreadTrack),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetBuffer),
    KORIM_REQUIRED(cdvdFuncs, CDVDreadSubQ),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetTN),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetTD),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetTOC),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetDiskType),
    KORIM_REQUIRED(cdvdFuncs, CDVDgetTrayStatus),
    KORIM_REQUIRED(cdvdFuncs, CDVDctrlTrayOpen),
    KORIM_REQUIRED(cdvdFuncs, CDVDctrlTrayClose),
    KORIM_OPTIONAL(cdvdFuncs, CDVDconfigure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(cdvdFuncs, CDVDabout, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(cdvdFuncs, CDVDtest, exportAddress(returnZero)),
    KORIM_OPTIONAL(cdvdFuncs, CDVDnewDiskCB, nullptr),
};

// DEV9irqCallback and DEV9irqHandler have to be required, since pluginsOpen calls both without a
// null test. The same holds for their USB counterparts.
const PluginExport dev9Exports[] = {
    KORIM_REQUIRED(dev9Funcs, DEV9init),
    KORIM_REQUIRED(dev9Funcs, DEV9shutdown),
    KORIM_REQUIRED(dev9Funcs, DEV9open),
    KORIM_REQUIRED(dev9Funcs, DEV9close),
    KORIM_REQUIRED(dev9Funcs, DEV9read8),
    KORIM_REQUIRED(dev9Funcs, DEV9read16),
    KORIM_REQUIRED(dev9Funcs, DEV9read32),
    KORIM_REQUIRED(dev9Funcs, DEV9write8),
    KORIM_REQUIRED(dev9Funcs, DEV9write16),
    KORIM_REQUIRED(dev9Funcs, DEV9write32),
    KORIM_REQUIRED(dev9Funcs, DEV9readDMA8Mem),
    KORIM_REQUIRED(dev9Funcs, DEV9writeDMA8Mem),
    KORIM_REQUIRED(dev9Funcs, DEV9irqCallback),
    KORIM_REQUIRED(dev9Funcs, DEV9irqHandler),
    KORIM_OPTIONAL(dev9Funcs, DEV9freeze, exportAddress(defaultPluginFreeze)),
    KORIM_OPTIONAL(dev9Funcs, DEV9configure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(dev9Funcs, DEV9about, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(dev9Funcs, DEV9test, exportAddress(returnZero)),
};

const PluginExport usbExports[] = {
    KORIM_REQUIRED(usbFuncs, USBinit),
    KORIM_REQUIRED(usbFuncs, USBshutdown),
    KORIM_REQUIRED(usbFuncs, USBopen),
    KORIM_REQUIRED(usbFuncs, USBclose),
    KORIM_REQUIRED(usbFuncs, USBread8),
    KORIM_REQUIRED(usbFuncs, USBread16),
    KORIM_REQUIRED(usbFuncs, USBread32),
    KORIM_REQUIRED(usbFuncs, USBwrite8),
    KORIM_REQUIRED(usbFuncs, USBwrite16),
    KORIM_REQUIRED(usbFuncs, USBwrite32),
    KORIM_REQUIRED(usbFuncs, USBirqCallback),
    KORIM_REQUIRED(usbFuncs, USBirqHandler),
    KORIM_REQUIRED(usbFuncs, USBsetRAM),
    KORIM_OPTIONAL(usbFuncs, USBfreeze, exportAddress(defaultPluginFreeze)),
    KORIM_OPTIONAL(usbFuncs, USBconfigure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(usbFuncs, USBabout, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(usbFuncs, USBtest, exportAddress(returnZero)),
};

// An export added here as optional with a null fallback would also need a test at each place that
// calls it; FWirqCallback, for one, is called unconditionally on opening.
const PluginExport fwExports[] = {
    KORIM_REQUIRED(fwFuncs, FWinit),
    KORIM_REQUIRED(fwFuncs, FWshutdown),
    KORIM_REQUIRED(fwFuncs, FWopen),
    KORIM_REQUIRED(fwFuncs, FWclose),
    KORIM_REQUIRED(fwFuncs, FWread32),
    KORIM_REQUIRED(fwFuncs, FWwrite32),
    KORIM_REQUIRED(fwFuncs, FWirqCallback),
    KORIM_OPTIONAL(fwFuncs, FWfreeze, exportAddress(defaultPluginFreeze)),
    KORIM_OPTIONAL(fwFuncs, FWconfigure, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(fwFuncs, FWabout, exportAddress(emptyFunction)),
    KORIM_OPTIONAL(fwFuncs, FWtest, exportAddress(returnZero)),
};

#undef KORIM_PAD_EXPORTS
#undef KORIM_OPTIONAL
#undef KORIM_REQUIRED

// What the loader knows of each slot, indexed by PluginSlot.
struct PluginKind {
    // A pointer to member rather than an address, so the table names the field and pluginsLoad
    // reads its current text from Config at each load.
    char (ConfigRecord::*file)[256];  // the library's file name inside PluginsDir
    // Passed to PS2EgetLibVersion2 to say which kind of plug-in is asked about; both pads share
    // the value 2.
    u32 typeBit;
    u32 version;             // interface version, bits 16-31 of PS2EgetLibVersion2
    const char* loadFailed;  // "Could Not Load ... Plugin '%s': %s"
    std::span<const PluginExport> exports;
    // Address of the member, not its value: the table is built while the sets are still empty, and
    // the pointer is read only at the moment of the call.
    PluginVoidFn* shutdown;
    void (*clear)();  // empties the function set
};

// The rows must stay in the order of PluginSlot, because slots index this table directly. Messages
// are only marked with N_ here and go through _ when they are shown.
const PluginKind pluginKinds[pluginSlotCount] = {
    {&ConfigRecord::GS, 1, 6, N_("Could Not Load GS Plugin '%s': %s"), gsExports,
     &gsFuncs.GSshutdown, [] { gsFuncs = {}; }},
    {&ConfigRecord::PAD1, 2, 2, N_("Could Not Load PAD1 Plugin '%s': %s"), pad1Exports,
     &pad1Funcs.PADshutdown, [] { pad1Funcs = {}; }},
    {&ConfigRecord::PAD2, 2, 2, N_("Could Not Load PAD2 Plugin '%s': %s"), pad2Exports,
     &pad2Funcs.PADshutdown, [] { pad2Funcs = {}; }},
    {&ConfigRecord::SPU2, 4, 4, N_("Could Not Load SPU2 Plugin '%s': %s"), spu2Exports,
     &spu2Funcs.SPU2shutdown, [] { spu2Funcs = {}; }},
    {&ConfigRecord::CDVD, 8, 5, N_("Could Not Load CDVD Plugin '%s': %s"), cdvdExports,
     &cdvdFuncs.CDVDshutdown, [] { cdvdFuncs = {}; }},
    {&ConfigRecord::DEV9, 16, 3, N_("Could Not Load DEV9 Plugin '%s': %s"), dev9Exports,
     &dev9Funcs.DEV9shutdown, [] { dev9Funcs = {}; }},
    {&ConfigRecord::USB, 32, 3, N_("Could Not Load USB Plugin '%s': %s"), usbExports,
     &usbFuncs.USBshutdown, [] { usbFuncs = {}; }},
    {&ConfigRecord::FW, 64, 2, N_("Could Not Load FW Plugin '%s': %s"), fwExports,
     &fwFuncs.FWshutdown, [] { fwFuncs = {}; }},
};

using GetLibVersion2Fn = u32(KORIM_STDCALL*)(u32 type);

// Handed to GSgetDriverInfo and then to both pads, which may keep the address.
DriverInfo gsDriverInfo;

// Looks one symbol up; on failure shows the loader's message and gives null.
void* lookUpExport(void* handle, const char* path, const char* name, bool& failed) {
    // Failure is judged by libError and not by a null address, which is why the result is reported
    // through a separate flag. The error has to be asked for right after the lookup it belongs to.
    void* address = libSymbol(handle, name);
    if (const char* error = libError()) {
        showMessage(_("%s: Error loading %s: %s"), path, name, error);
        failed = true;
        return nullptr;
    }
    failed = false;
    return address;
}

// Opens one library, checks it and fills the slot's function set; nothing in the plug-in is
// initialised yet. The slot should be empty, as the new handle replaces whatever was stored there.
// After a failure past the opening, the handle and the members bound so far remain, and
// pluginsLoad removes them with unloadLibraries.
int bindPlugin(PluginSlot slot, const char* path) {
    const PluginKind& kind = pluginKinds[slot];
    void* handle = libOpen(path);
    pluginLib[slot] = handle;
    if (!handle) {
        const char* error = libError();
        // libError may give null, which must not reach a %s, so an empty text takes its place.
        showMessage(_(kind.loadFailed), path, error ? error : "");
        return -1;
    }

    // All three common exports must exist, though only the version is asked here.
    static const char* const commonExports[] = {"PS2EgetLibType", "PS2EgetLibVersion2", "PS2EgetLibName"};
    void* common[3];
    bool failed;
    for (int i = 0; i < 3; ++i) {
        common[i] = lookUpExport(handle, path, commonExports[i], failed);
        if (failed) return -1;
    }
    GetLibVersion2Fn version2;
    // Entry 1 is PS2EgetLibVersion2, so the order of commonExports matters here. Copying the bytes
    // turns the data pointer into a function pointer without a direct cast between the two kinds.
    std::memcpy(&version2, &common[1], sizeof version2);
    u32 version = version2(kind.typeBit);
    // Only the upper half has to match, and it must match exactly. For GS, version 6 means
    // 0x00060000: a library answering 0x00060102 passes, while 0x00050009 is refused with "5 != 6"
    // in the message.
    if ((version & 0xFFFF0000u) != kind.version << 16) {
        showMessage(_("Can't load '%s', wrong PS2E version (%x != %x)"), path, version >> 16, kind.version);
        return -1;
    }

    for (const PluginExport& entry : kind.exports) {
        const void* address;
        if (entry.required) {
            address = lookUpExport(handle, path, entry.name, failed);
            if (failed) return -1;
        } else {
            // A missing optional export is no error for the user, so it is looked up without
            // lookUpExport and its message box.
            address = libSymbol(handle, entry.name);
            if (libError()) address = entry.fallback;
        }
        // The member's type is known only to the table entry, hence a copy of raw pointer bytes.
        // Each member is written even when the address is a null fallback.
        std::memcpy(entry.member, &address, sizeof address);
    }
    return 0;
}

// Unloads whatever is loaded and empties the function sets, in slot order.
void unloadLibraries() {
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        libClose(pluginLib[slot]);
        pluginLib[slot] = nullptr;
        // Pointers into a closed library are no longer valid, so the whole set goes back to null,
        // fallbacks included.
        pluginKinds[slot].clear();
    }
    // These two were handed out by the DEV9 and USB libraries and must not outlive them.
    dev9IrqTest = nullptr;
    usbIrqTest = nullptr;
    pluginsLoaded = false;
}

// Looks at the handles and not at pluginsLoaded, so it also answers during a load and for
// libraries bound one at a time.
bool allLibrariesLoaded() {
    for (void* handle : pluginLib)
        if (!handle) return false;
    return true;
}

// The init sequence; initialised receives how many plug-ins, in slot order, it initialised.
int initPlugins(int& initialised) {
    // The init calls below have to follow the slot order, since pluginsLoad uses this count as an
    // index into pluginKinds. If SPU2init fails, the count is 3 and slots 2, 1 and 0 (PAD2, PAD1,
    // GS) are the ones to shut down.
    initialised = 0;
    // Optional, so tested first. The GS plug-in receives the address of the CSR register before
    // its init runs.
    if (GSsetCSR) GSsetCSR(&gsPrivRegs.csr);
    // Any result other than 0 counts as failure and is shown to the user; the plug-in that failed
    // is not counted.
    auto run = [&](s32 result, const char* message) {
        if (result != 0) {
            showMessage(_(message), result);
            return false;
        }
        ++initialised;
        return true;
    };
    if (!run(GSinit(), N_("GSinit error: %d"))) return -1;
    if (!run(PAD1init(1), N_("PAD1init error: %d"))) return -1;
    if (!run(PAD2init(2), N_("PAD2init error: %d"))) return -1;
    if (!run(SPU2init(), N_("SPU2init error: %d"))) return -1;
    if (!run(CDVDinit(), N_("CDVDinit error: %d"))) return -1;
    if (!run(DEV9init(), N_("DEV9init error: %d"))) return -1;
    if (!run(USBinit(), N_("USBinit error: %d"))) return -1;
    if (!run(FWinit(), N_("FWinit error: %d"))) return -1;
    return 0;
}

}  // namespace

// These eight bind a single slot from the path exactly as given, without adding PluginsDir. They
// neither initialise the plug-in nor set pluginsLoaded.
int bindGSplugin(const char* path) { return bindPlugin(pluginSlotGS, path); }
int bindPAD1plugin(const char* path) { return bindPlugin(pluginSlotPAD1, path); }
int bindPAD2plugin(const char* path) { return bindPlugin(pluginSlotPAD2, path); }
int bindSPU2plugin(const char* path) { return bindPlugin(pluginSlotSPU2, path); }
int bindCDVDplugin(const char* path) { return bindPlugin(pluginSlotCDVD, path); }
int bindDEV9plugin(const char* path) { return bindPlugin(pluginSlotDEV9, path); }
int bindUSBplugin(const char* path) { return bindPlugin(pluginSlotUSB, path); }
int bindFWplugin(const char* path) { return bindPlugin(pluginSlotFW, path); }

// Either all eight plug-ins end up bound and initialised, or every library is unloaded again and
// -1 is returned.
int pluginsLoad() {
    // Loading anew lets the libraries of an earlier load go first, so no
    // library is initialised twice and no handle is lost.
    if (pluginsLoaded) pluginsRelease();
    // Runs even when pluginsLoaded is false, because the single bind functions can leave handles
    // in the slots without setting that flag.
    unloadLibraries();
    // Configuration texts are bounded by their fields even when unterminated;
    // the joined path is held whole, however long.
    const std::string folder(Config.PluginsDir, strnlen(Config.PluginsDir, sizeof Config.PluginsDir));
    for (int slot = 0; slot < pluginSlotCount; ++slot) {
        const char* file = Config.*pluginKinds[slot].file;
        // No separator is put between the two parts, so it has to come with the configured texts.
        // file has decayed to a plain pointer here; sizeof Config.GS supplies the 256 bytes shared
        // by all the file name fields.
        std::string path = hostPath((folder + std::string(file, strnlen(file, sizeof Config.GS))).c_str());
        if (bindPlugin(static_cast<PluginSlot>(slot), path.c_str()) != 0) {
            // Give back what this attempt opened, so the next one starts clean.
            unloadLibraries();
            return -1;
        }
    }
    int initialised;
    if (initPlugins(initialised) != 0) {
        // Shut the initialised plug-ins down, latest first, before their libraries go.
        while (initialised > 0) (*pluginKinds[--initialised].shutdown)();
        unloadLibraries();
        return -1;
    }
    // Set last, as the other life-cycle functions take it to mean that loading and initialising
    // both succeeded.
    pluginsLoaded = true;
    return 0;
}

// Repeats the init sequence on libraries that are already bound, and refuses with -1 while a slot
// is empty. It depends on the handles alone and leaves pluginsLoaded as it was.
int pluginsInit() {
    if (!allLibrariesLoaded()) return -1;
    int initialised;
    return initPlugins(initialised);
}

// Goes through the slots from GS to FW and leaves libraries and function sets in place, so
// pluginsInit can follow.
void pluginsShutdown() {
    if (!allLibrariesLoaded()) return;
    for (const PluginKind& kind : pluginKinds) (*kind.shutdown)();
}

// Shuts down and initialises again without unloading, so the bound addresses stay valid. Opening
// and closing are left to the caller.
int pluginsReset() {
    if (!pluginsLoaded) return -1;
    pluginsShutdown();
    return pluginsInit();
}

// Opens the plug-ins in a fixed order in which GS precedes the pads, SPU2, DEV9, USB and FW,
// because GSopen supplies the displayHandle passed to them. Callbacks are registered before the
// matching open, so an interrupt raised while opening already has a receiver.
int pluginsOpen() {
    if (!pluginsLoaded) return -1;

    // The plug-ins opened so far, closed again latest first when a later open
    // fails, so that the next attempt does not open them twice.
    PluginVoidFn opened[pluginSlotCount];
    int openedCount = 0;
    // Shows the message, undoes the opens so far and yields -1 for the caller to return. If
    // PAD2open fails, for example, PAD1, GS and CDVD are closed in that order.
    auto fail = [&](const char* message) {
        showMessage("%s", _(message));
        while (openedCount > 0) opened[--openedCount]();
        return -1;
    };

    // May be null, so it is tested; the callback is called directly further down in either case.
    if (CDVDnewDiskCB) CDVDnewDiskCB(cdvdNewDiskCallback);
    if (CDVDopen() != 0) return fail(N_("Error Opening CDVD Plugin"));
    opened[openedCount++] = CDVDclose;
    // The drive learns the type of the disc present now.
    cdvdNewDiskCallback();

    // Needs no test: a library without this export has defaultPluginNoop bound here.
    GSirqCallback(gsIrqRequest);
    if (GSopen(&displayHandle, "KORIM") != 0) return fail(N_("Error Opening GS Plugin"));
    opened[openedCount++] = GSclose;

    // Asked only after GSopen succeeded and before the pads open, so they have the driver data by
    // then. Without GSgetDriverInfo the pads are told nothing.
    if (GSgetDriverInfo) {
        GSgetDriverInfo(&gsDriverInfo);
        if (PAD1gsDriverInfo) PAD1gsDriverInfo(&gsDriverInfo);
        if (PAD2gsDriverInfo) PAD2gsDriverInfo(&gsDriverInfo);
    }

    if (PAD1open(&displayHandle) != 0) return fail(N_("Error Opening PAD1 Plugin"));
    opened[openedCount++] = PAD1close;
    if (PAD2open(&displayHandle) != 0) return fail(N_("Error Opening PAD2 Plugin"));
    opened[openedCount++] = PAD2close;

    SPU2irqCallback(spu2IrqRequest);
    if (SPU2open(&displayHandle) != 0) return fail(N_("Error Opening SPU2 Plugin"));
    opened[openedCount++] = SPU2close;

    DEV9irqCallback(dev9IrqRequest);
    // Fetched anew at each open; the plug-in may answer null, so users of dev9IrqTest have to test
    // it.
    dev9IrqTest = DEV9irqHandler();
    if (DEV9open(&displayHandle) != 0) return fail(N_("Error Opening DEV9 Plugin"));
    opened[openedCount++] = DEV9close;

    USBirqCallback(usbIrqRequest);
    usbIrqTest = USBirqHandler();
    // The USB plug-in gets the address of IOP memory before it is opened.
    USBsetRAM(iopRam);
    if (USBopen(&displayHandle) != 0) return fail(N_("Error Opening USB Plugin"));
    opened[openedCount++] = USBclose;

    FWirqCallback(fwIrqRequest);
    // FWclose is not added to the list because nothing after this call can fail. A plug-in opened
    // after FW would need it there.
    if (FWopen(&displayHandle) != 0) return fail(N_("Error Opening FW Plugin"));

    // Counting starts only once everything is open; pluginsClose writes the statistics out before
    // it closes anything.
    statsReset();
    return 0;
}

// Calls all eight close functions without checking what is open, so it belongs after a successful
// pluginsOpen. GS goes last, since the plug-ins closed before it were opened with its window
// handle.
void pluginsClose() {
    if (!pluginsLoaded) return;
    statsWrite();
    CDVDclose();
    DEV9close();
    USBclose();
    FWclose();
    SPU2close();
    PAD1close();
    PAD2close();
    GSclose();
}

// Shutdown has to come first: unloadLibraries clears the very pointers it is called through.
// Plug-ins still open are not closed here, so pluginsClose comes before this. A second call does
// nothing, because unloading resets pluginsLoaded.
void pluginsRelease() {
    if (!pluginsLoaded || !allLibrariesLoaded()) return;
    pluginsShutdown();
    unloadLibraries();
}
