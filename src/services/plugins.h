// The eight plug-in libraries (GS, PAD1, PAD2, SPU2, CDVD, DEV9, USB, FW):
// loading, version checks, the function sets holding their exports, and the
// fixed-order life cycle (init, open, close, shutdown, reset, release).
//
// Every export is stdcall except GSprintf (variadic, cdecl); the callbacks the
// program hands to plug-ins are cdecl. A stdcall callee removes its own
// arguments, so each pointer type below has exactly the export's arguments.
//
// Device code calls an export by its own name, e.g. `GSwrite32(address, value)`,
// `PAD1startPoll(1)` or `GSprintf(5, "...")`: each name is a reference to the
// pointer inside its function set (`gsFuncs.GSwrite32`, `pad1Funcs.PADstartPoll`).
// Optional exports that may stay null (GSsetCSR, GSgetDriverInfo,
// GSsetWindowInfo, PADgsDriverInfo, SPU2async, CDVDnewDiskCB) must be tested first.
#pragma once

#include "types.h"

// Records exchanged with plug-ins.
struct KeyEvent {
    u32 key;    // virtual-key code (Esc 0x1B, F1 0x70 ... F12 0x7B)
    u32 event;  // keyPress or keyRelease
};
static_assert(sizeof(KeyEvent) == 8);
constexpr u32 keyPress = 1;
constexpr u32 keyRelease = 2;

// A plug-in's save-state block.
struct FreezeBlock {
    s32 size;
    u8* data;
};
static_assert(sizeof(FreezeBlock) == 8);
constexpr s32 freezeLoad = 0;  // load the state from size and data
constexpr s32 freezeSave = 1;  // write the state into data (size bytes allocated)
constexpr s32 freezeSize = 2;  // set size to the bytes the state needs

// Filled by GSgetDriverInfo and handed unchanged to both pads; never read here.
struct DriverInfo {
    u32 words[3];
};
static_assert(sizeof(DriverInfo) == 12);

// Records the CDVD plug-in fills (the drives read the fields they name).
struct cdvdTN {
    u8 strack;  // first track
    u8 etrack;  // last track
};
struct cdvdTD {
    u32 lsn;  // start sector of the track
    u8 type;
};

// Callbacks handed to plug-ins (cdecl), and the interrupt tests they hand back.
using PluginCallback = void(KORIM_CDECL*)();
using PluginCyclesCallback = void(KORIM_CDECL*)(u32 cycles);
using PluginIrqTest = s32(KORIM_CDECL*)();

// Export types shared by several kinds.
using PluginInitFn = s32(KORIM_STDCALL*)();
using PluginVoidFn = void(KORIM_STDCALL*)();
using PluginOpenFn = s32(KORIM_STDCALL*)(u32* displayHandle);
using PluginFreezeFn = s32(KORIM_STDCALL*)(s32 mode, FreezeBlock* block);
using PluginTestFn = s32(KORIM_STDCALL*)();
using PluginSetCallbackFn = void(KORIM_STDCALL*)(PluginCallback callback);
using PluginSetCyclesCallbackFn = void(KORIM_STDCALL*)(PluginCyclesCallback callback);
using PluginIrqHandlerFn = PluginIrqTest(KORIM_STDCALL*)();
using PluginRead8Fn = u8(KORIM_STDCALL*)(u32 address);
using PluginRead16Fn = u16(KORIM_STDCALL*)(u32 address);
using PluginRead32Fn = u32(KORIM_STDCALL*)(u32 address);
using PluginWrite8Fn = void(KORIM_STDCALL*)(u32 address, u8 value);
using PluginWrite16Fn = void(KORIM_STDCALL*)(u32 address, u16 value);
using PluginWrite32Fn = void(KORIM_STDCALL*)(u32 address, u32 value);

struct GSpluginFuncs {
    // required
    PluginInitFn GSinit;
    PluginVoidFn GSshutdown;
    s32(KORIM_STDCALL* GSopen)(u32* displayHandle, const char* title);
    PluginVoidFn GSclose;
    void(KORIM_STDCALL* GSgifTransfer1)(u32* vu1Memory, u32 offset);  // offset below 0x4000
    void(KORIM_STDCALL* GSgifTransfer2)(u32* data, u32 quadwords);
    void(KORIM_STDCALL* GSgifTransfer3)(u32* data, u32 quadwords);
    PluginWrite8Fn GSwrite8;
    PluginWrite16Fn GSwrite16;
    PluginWrite32Fn GSwrite32;
    void(KORIM_STDCALL* GSwrite64)(u32 address, u64 value);
    PluginRead8Fn GSread8;
    PluginRead16Fn GSread16;
    PluginRead32Fn GSread32;
    u64(KORIM_STDCALL* GSread64)(u32 address);
    void(KORIM_STDCALL* GSreadFIFO)(u128* destination);
    PluginVoidFn GSvsync;
    // optional
    void(KORIM_STDCALL* GSkeyEvent)(KeyEvent* event);            // default: defaultPluginNoop
    void(KORIM_STDCALL* GSmakeSnapshot)(const char* folder);     // default: defaultPluginNoop
    PluginSetCallbackFn GSirqCallback;                           // default: defaultPluginNoop
    void(KORIM_CDECL* GSprintf)(s32 number, const char* format, ...);  // default: defaultGSprintf
    void(KORIM_STDCALL* GSsetCSR)(u64* csr);                     // may be null
    void(KORIM_STDCALL* GSgetDriverInfo)(DriverInfo* info);      // may be null
    void(KORIM_STDCALL* GSsetWindowInfo)(void* info);            // may be null; never called
    PluginFreezeFn GSfreeze;                                     // default: defaultPluginFreeze
    PluginVoidFn GSconfigure;                                    // default: emptyFunction
    PluginVoidFn GSabout;                                        // default: emptyFunction
    PluginTestFn GStest;                                         // default: returnZero
};

// One type, two instances; the libraries export the PAD names, the program
// calls them as PAD1... and PAD2....
struct PADpluginFuncs {
    // required
    s32(KORIM_STDCALL* PADinit)(u32 flags);  // 1 for the PAD1 library, 2 for PAD2
    PluginVoidFn PADshutdown;
    PluginOpenFn PADopen;
    PluginVoidFn PADclose;
    KeyEvent*(KORIM_STDCALL* PADkeyEvent)();  // null when no key event waits
    u8(KORIM_STDCALL* PADstartPoll)(s32 pad);
    u8(KORIM_STDCALL* PADpoll)(u8 value);
    u32(KORIM_STDCALL* PADquery)();
    // optional
    void(KORIM_STDCALL* PADgsDriverInfo)(DriverInfo* info);  // may be null
    PluginVoidFn PADconfigure;                                // default: emptyFunction
    PluginVoidFn PADabout;                                    // default: emptyFunction
    PluginTestFn PADtest;                                     // default: returnZero
};

struct SPU2pluginFuncs {
    // required
    PluginInitFn SPU2init;
    PluginVoidFn SPU2shutdown;
    PluginOpenFn SPU2open;
    PluginVoidFn SPU2close;
    void(KORIM_STDCALL* SPU2write)(u32 address, u16 value);
    u16(KORIM_STDCALL* SPU2read)(u32 address);
    void(KORIM_STDCALL* SPU2readDMA4Mem)(u16* memory, s32 halfwords);
    void(KORIM_STDCALL* SPU2writeDMA4Mem)(u16* memory, s32 halfwords);
    PluginVoidFn SPU2interruptDMA4;
    void(KORIM_STDCALL* SPU2readDMA7Mem)(u16* memory, s32 halfwords);
    void(KORIM_STDCALL* SPU2writeDMA7Mem)(u16* memory, s32 halfwords);
    PluginVoidFn SPU2interruptDMA7;
    PluginSetCallbackFn SPU2irqCallback;
    // optional
    PluginFreezeFn SPU2freeze;                         // default: defaultPluginFreeze
    PluginVoidFn SPU2configure;                        // default: emptyFunction
    PluginVoidFn SPU2about;                            // default: emptyFunction
    PluginTestFn SPU2test;                             // default: returnZero
    void(KORIM_STDCALL* SPU2async)(u32 cycles);        // may be null
};

// The CDVD plug-in has no save-state block.
struct CDVDpluginFuncs {
    // required
    PluginInitFn CDVDinit;
    PluginVoidFn CDVDshutdown;
    s32(KORIM_STDCALL* CDVDopen)();  // no argument at all
    PluginVoidFn CDVDclose;
    s32(KORIM_STDCALL* CDVDreadTrack)(u32 sector, s32 mode);
    u8*(KORIM_STDCALL* CDVDgetBuffer)();  // null when no sector was read
    s32(KORIM_STDCALL* CDVDreadSubQ)(u32 sector, u8* subQ);
    s32(KORIM_STDCALL* CDVDgetTN)(cdvdTN* tracks);
    s32(KORIM_STDCALL* CDVDgetTD)(u8 track, cdvdTD* address);
    s32(KORIM_STDCALL* CDVDgetTOC)(void* toc);
    s32(KORIM_STDCALL* CDVDgetDiskType)();
    s32(KORIM_STDCALL* CDVDgetTrayStatus)();
    s32(KORIM_STDCALL* CDVDctrlTrayOpen)();
    s32(KORIM_STDCALL* CDVDctrlTrayClose)();
    // optional
    PluginVoidFn CDVDconfigure;          // default: emptyFunction
    PluginVoidFn CDVDabout;              // default: emptyFunction
    PluginTestFn CDVDtest;               // default: returnZero
    PluginSetCallbackFn CDVDnewDiskCB;   // may be null
};

struct DEV9pluginFuncs {
    // required
    PluginInitFn DEV9init;
    PluginVoidFn DEV9shutdown;
    PluginOpenFn DEV9open;
    PluginVoidFn DEV9close;
    PluginRead8Fn DEV9read8;
    PluginRead16Fn DEV9read16;
    PluginRead32Fn DEV9read32;
    PluginWrite8Fn DEV9write8;
    PluginWrite16Fn DEV9write16;
    PluginWrite32Fn DEV9write32;
    void(KORIM_STDCALL* DEV9readDMA8Mem)(u32* memory, s32 bytes);
    void(KORIM_STDCALL* DEV9writeDMA8Mem)(u32* memory, s32 bytes);
    PluginSetCyclesCallbackFn DEV9irqCallback;
    PluginIrqHandlerFn DEV9irqHandler;
    // optional
    PluginFreezeFn DEV9freeze;   // default: defaultPluginFreeze
    PluginVoidFn DEV9configure;  // default: emptyFunction
    PluginVoidFn DEV9about;      // default: emptyFunction
    PluginTestFn DEV9test;       // default: returnZero
};

struct USBpluginFuncs {
    // required
    PluginInitFn USBinit;
    PluginVoidFn USBshutdown;
    PluginOpenFn USBopen;
    PluginVoidFn USBclose;
    PluginRead8Fn USBread8;
    PluginRead16Fn USBread16;
    PluginRead32Fn USBread32;
    PluginWrite8Fn USBwrite8;
    PluginWrite16Fn USBwrite16;
    PluginWrite32Fn USBwrite32;
    PluginSetCyclesCallbackFn USBirqCallback;
    PluginIrqHandlerFn USBirqHandler;
    void(KORIM_STDCALL* USBsetRAM)(void* iopMemory);
    // optional
    PluginFreezeFn USBfreeze;   // default: defaultPluginFreeze
    PluginVoidFn USBconfigure;  // default: emptyFunction
    PluginVoidFn USBabout;      // default: emptyFunction
    PluginTestFn USBtest;       // default: returnZero
};

struct FWpluginFuncs {
    // required
    PluginInitFn FWinit;
    PluginVoidFn FWshutdown;
    PluginOpenFn FWopen;
    PluginVoidFn FWclose;
    PluginRead32Fn FWread32;
    PluginWrite32Fn FWwrite32;
    PluginSetCallbackFn FWirqCallback;
    // optional
    PluginFreezeFn FWfreeze;   // default: defaultPluginFreeze; never called (no block in a save state)
    PluginVoidFn FWconfigure;  // default: emptyFunction
    PluginVoidFn FWabout;      // default: emptyFunction
    PluginTestFn FWtest;       // default: returnZero
};

extern GSpluginFuncs gsFuncs;
extern PADpluginFuncs pad1Funcs;
extern PADpluginFuncs pad2Funcs;
extern SPU2pluginFuncs spu2Funcs;
extern CDVDpluginFuncs cdvdFuncs;
extern DEV9pluginFuncs dev9Funcs;
extern USBpluginFuncs usbFuncs;
extern FWpluginFuncs fwFuncs;

// The slots, in the order the loader walks them.
enum PluginSlot : int {
    pluginSlotGS,
    pluginSlotPAD1,
    pluginSlotPAD2,
    pluginSlotSPU2,
    pluginSlotCDVD,
    pluginSlotDEV9,
    pluginSlotUSB,
    pluginSlotFW,
    pluginSlotCount
};

// Library handles per slot; null while the slot is not loaded.
extern void* pluginLib[pluginSlotCount];
// Set when all eight libraries are loaded and initialised.
extern bool pluginsLoaded;
// The window-handle word: GSopen stores its window there, the other opens read it.
extern u32 displayHandle;
// Interrupt tests returned by DEV9irqHandler and USBirqHandler at open (may be null).
extern PluginIrqTest dev9IrqTest;
extern PluginIrqTest usbIrqTest;

// Life cycle; 0 or -1 (after a message) unless void.
int pluginsLoad();
int pluginsInit();
void pluginsShutdown();
int pluginsReset();
int pluginsOpen();
void pluginsClose();
void pluginsRelease();

// The eight loaders; path is the library file. 0 or -1.
int bindGSplugin(const char* path);
int bindPAD1plugin(const char* path);
int bindPAD2plugin(const char* path);
int bindSPU2plugin(const char* path);
int bindCDVDplugin(const char* path);
int bindDEV9plugin(const char* path);
int bindUSBplugin(const char* path);
int bindFWplugin(const char* path);

// Defaults for missing optional exports, with the convention and arguments of
// the exports they stand for.
void KORIM_STDCALL defaultPluginNoop(u32 argument);
s32 KORIM_STDCALL defaultPluginFreeze(s32 mode, FreezeBlock* block);
void KORIM_CDECL defaultGSprintf(s32 number, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns 0; also the init operation of the interpreter back ends.
int returnZero();

// Each export by its own name: a reference to the pointer in its set.
// GS
static constexpr auto& GSinit = gsFuncs.GSinit;
static constexpr auto& GSshutdown = gsFuncs.GSshutdown;
static constexpr auto& GSopen = gsFuncs.GSopen;
static constexpr auto& GSclose = gsFuncs.GSclose;
static constexpr auto& GSgifTransfer1 = gsFuncs.GSgifTransfer1;
static constexpr auto& GSgifTransfer2 = gsFuncs.GSgifTransfer2;
static constexpr auto& GSgifTransfer3 = gsFuncs.GSgifTransfer3;
static constexpr auto& GSwrite8 = gsFuncs.GSwrite8;
static constexpr auto& GSwrite16 = gsFuncs.GSwrite16;
static constexpr auto& GSwrite32 = gsFuncs.GSwrite32;
static constexpr auto& GSwrite64 = gsFuncs.GSwrite64;
static constexpr auto& GSread8 = gsFuncs.GSread8;
static constexpr auto& GSread16 = gsFuncs.GSread16;
static constexpr auto& GSread32 = gsFuncs.GSread32;
static constexpr auto& GSread64 = gsFuncs.GSread64;
static constexpr auto& GSreadFIFO = gsFuncs.GSreadFIFO;
static constexpr auto& GSvsync = gsFuncs.GSvsync;
static constexpr auto& GSkeyEvent = gsFuncs.GSkeyEvent;
static constexpr auto& GSmakeSnapshot = gsFuncs.GSmakeSnapshot;
static constexpr auto& GSirqCallback = gsFuncs.GSirqCallback;
static constexpr auto& GSprintf = gsFuncs.GSprintf;
static constexpr auto& GSsetCSR = gsFuncs.GSsetCSR;
static constexpr auto& GSgetDriverInfo = gsFuncs.GSgetDriverInfo;
static constexpr auto& GSsetWindowInfo = gsFuncs.GSsetWindowInfo;
static constexpr auto& GSfreeze = gsFuncs.GSfreeze;
static constexpr auto& GSconfigure = gsFuncs.GSconfigure;
static constexpr auto& GSabout = gsFuncs.GSabout;
static constexpr auto& GStest = gsFuncs.GStest;
// PAD1
static constexpr auto& PAD1init = pad1Funcs.PADinit;
static constexpr auto& PAD1shutdown = pad1Funcs.PADshutdown;
static constexpr auto& PAD1open = pad1Funcs.PADopen;
static constexpr auto& PAD1close = pad1Funcs.PADclose;
static constexpr auto& PAD1keyEvent = pad1Funcs.PADkeyEvent;
static constexpr auto& PAD1startPoll = pad1Funcs.PADstartPoll;
static constexpr auto& PAD1poll = pad1Funcs.PADpoll;
static constexpr auto& PAD1query = pad1Funcs.PADquery;
static constexpr auto& PAD1gsDriverInfo = pad1Funcs.PADgsDriverInfo;
static constexpr auto& PAD1configure = pad1Funcs.PADconfigure;
static constexpr auto& PAD1about = pad1Funcs.PADabout;
static constexpr auto& PAD1test = pad1Funcs.PADtest;
// PAD2
static constexpr auto& PAD2init = pad2Funcs.PADinit;
static constexpr auto& PAD2shutdown = pad2Funcs.PADshutdown;
static constexpr auto& PAD2open = pad2Funcs.PADopen;
static constexpr auto& PAD2close = pad2Funcs.PADclose;
static constexpr auto& PAD2keyEvent = pad2Funcs.PADkeyEvent;
static constexpr auto& PAD2startPoll = pad2Funcs.PADstartPoll;
static constexpr auto& PAD2poll = pad2Funcs.PADpoll;
static constexpr auto& PAD2query = pad2Funcs.PADquery;
static constexpr auto& PAD2gsDriverInfo = pad2Funcs.PADgsDriverInfo;
static constexpr auto& PAD2configure = pad2Funcs.PADconfigure;
static constexpr auto& PAD2about = pad2Funcs.PADabout;
static constexpr auto& PAD2test = pad2Funcs.PADtest;
// SPU2
static constexpr auto& SPU2init = spu2Funcs.SPU2init;
static constexpr auto& SPU2shutdown = spu2Funcs.SPU2shutdown;
static constexpr auto& SPU2open = spu2Funcs.SPU2open;
static constexpr auto& SPU2close = spu2Funcs.SPU2close;
static constexpr auto& SPU2write = spu2Funcs.SPU2write;
static constexpr auto& SPU2read = spu2Funcs.SPU2read;
static constexpr auto& SPU2readDMA4Mem = spu2Funcs.SPU2readDMA4Mem;
static constexpr auto& SPU2writeDMA4Mem = spu2Funcs.SPU2writeDMA4Mem;
static constexpr auto& SPU2interruptDMA4 = spu2Funcs.SPU2interruptDMA4;
static constexpr auto& SPU2readDMA7Mem = spu2Funcs.SPU2readDMA7Mem;
static constexpr auto& SPU2writeDMA7Mem = spu2Funcs.SPU2writeDMA7Mem;
static constexpr auto& SPU2interruptDMA7 = spu2Funcs.SPU2interruptDMA7;
static constexpr auto& SPU2irqCallback = spu2Funcs.SPU2irqCallback;
static constexpr auto& SPU2freeze = spu2Funcs.SPU2freeze;
static constexpr auto& SPU2configure = spu2Funcs.SPU2configure;
static constexpr auto& SPU2about = spu2Funcs.SPU2about;
static constexpr auto& SPU2test = spu2Funcs.SPU2test;
static constexpr auto& SPU2async = spu2Funcs.SPU2async;
// CDVD
static constexpr auto& CDVDinit = cdvdFuncs.CDVDinit;
static constexpr auto& CDVDshutdown = cdvdFuncs.CDVDshutdown;
static constexpr auto& CDVDopen = cdvdFuncs.CDVDopen;
static constexpr auto& CDVDclose = cdvdFuncs.CDVDclose;
static constexpr auto& CDVDreadTrack = cdvdFuncs.CDVDreadTrack;
static constexpr auto& CDVDgetBuffer = cdvdFuncs.CDVDgetBuffer;
static constexpr auto& CDVDreadSubQ = cdvdFuncs.CDVDreadSubQ;
static constexpr auto& CDVDgetTN = cdvdFuncs.CDVDgetTN;
static constexpr auto& CDVDgetTD = cdvdFuncs.CDVDgetTD;
static constexpr auto& CDVDgetTOC = cdvdFuncs.CDVDgetTOC;
static constexpr auto& CDVDgetDiskType = cdvdFuncs.CDVDgetDiskType;
static constexpr auto& CDVDgetTrayStatus = cdvdFuncs.CDVDgetTrayStatus;
static constexpr auto& CDVDctrlTrayOpen = cdvdFuncs.CDVDctrlTrayOpen;
static constexpr auto& CDVDctrlTrayClose = cdvdFuncs.CDVDctrlTrayClose;
static constexpr auto& CDVDconfigure = cdvdFuncs.CDVDconfigure;
static constexpr auto& CDVDabout = cdvdFuncs.CDVDabout;
static constexpr auto& CDVDtest = cdvdFuncs.CDVDtest;
static constexpr auto& CDVDnewDiskCB = cdvdFuncs.CDVDnewDiskCB;
// DEV9
static constexpr auto& DEV9init = dev9Funcs.DEV9init;
static constexpr auto& DEV9shutdown = dev9Funcs.DEV9shutdown;
static constexpr auto& DEV9open = dev9Funcs.DEV9open;
static constexpr auto& DEV9close = dev9Funcs.DEV9close;
static constexpr auto& DEV9read8 = dev9Funcs.DEV9read8;
static constexpr auto& DEV9read16 = dev9Funcs.DEV9read16;
static constexpr auto& DEV9read32 = dev9Funcs.DEV9read32;
static constexpr auto& DEV9write8 = dev9Funcs.DEV9write8;
static constexpr auto& DEV9write16 = dev9Funcs.DEV9write16;
static constexpr auto& DEV9write32 = dev9Funcs.DEV9write32;
static constexpr auto& DEV9readDMA8Mem = dev9Funcs.DEV9readDMA8Mem;
static constexpr auto& DEV9writeDMA8Mem = dev9Funcs.DEV9writeDMA8Mem;
static constexpr auto& DEV9irqCallback = dev9Funcs.DEV9irqCallback;
static constexpr auto& DEV9irqHandler = dev9Funcs.DEV9irqHandler;
static constexpr auto& DEV9freeze = dev9Funcs.DEV9freeze;
static constexpr auto& DEV9configure = dev9Funcs.DEV9configure;
static constexpr auto& DEV9about = dev9Funcs.DEV9about;
static constexpr auto& DEV9test = dev9Funcs.DEV9test;
// USB
static constexpr auto& USBinit = usbFuncs.USBinit;
static constexpr auto& USBshutdown = usbFuncs.USBshutdown;
static constexpr auto& USBopen = usbFuncs.USBopen;
static constexpr auto& USBclose = usbFuncs.USBclose;
static constexpr auto& USBread8 = usbFuncs.USBread8;
static constexpr auto& USBread16 = usbFuncs.USBread16;
static constexpr auto& USBread32 = usbFuncs.USBread32;
static constexpr auto& USBwrite8 = usbFuncs.USBwrite8;
static constexpr auto& USBwrite16 = usbFuncs.USBwrite16;
static constexpr auto& USBwrite32 = usbFuncs.USBwrite32;
static constexpr auto& USBirqCallback = usbFuncs.USBirqCallback;
static constexpr auto& USBirqHandler = usbFuncs.USBirqHandler;
static constexpr auto& USBsetRAM = usbFuncs.USBsetRAM;
static constexpr auto& USBfreeze = usbFuncs.USBfreeze;
static constexpr auto& USBconfigure = usbFuncs.USBconfigure;
static constexpr auto& USBabout = usbFuncs.USBabout;
static constexpr auto& USBtest = usbFuncs.USBtest;
// FW
static constexpr auto& FWinit = fwFuncs.FWinit;
static constexpr auto& FWshutdown = fwFuncs.FWshutdown;
static constexpr auto& FWopen = fwFuncs.FWopen;
static constexpr auto& FWclose = fwFuncs.FWclose;
static constexpr auto& FWread32 = fwFuncs.FWread32;
static constexpr auto& FWwrite32 = fwFuncs.FWwrite32;
static constexpr auto& FWirqCallback = fwFuncs.FWirqCallback;
static constexpr auto& FWfreeze = fwFuncs.FWfreeze;
static constexpr auto& FWconfigure = fwFuncs.FWconfigure;
static constexpr auto& FWabout = fwFuncs.FWabout;
static constexpr auto& FWtest = fwFuncs.FWtest;
