/*
 * Runs three modal dialogs that edit global settings: the CPU back end, the advanced switches with
 * the IOP clock, and the trace mask. Each dialog procedure fills its controls from the globals on
 * the init message and then acts on command messages. Edits stay in the controls until OK, which
 * copies them to the globals, calls saveConfig and ends the dialog with 1. The CPU dialog is the
 * exception, since its init can already change Config when the host lacks an instruction set.
 */
#include "frontend/cpu_dialogs.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ee/core.h"
#include "ee/counters.h"
#include "ee/interpreter.h"
#include "services/config.h"
#include "frontend/dialogs.h"
#include "platform/i18n.h"
#include "platform/ui/ui.h"
#include "recompiler/emitter/cpu_detect.h"
#include "services/log.h"

namespace {

// ---- CPU ----

std::string cpuFeatureText(const X86CpuInfo& info) {
    // Pairs a flag, as a pointer to member, with its text, so one loop can test them all. Texts
    // after the first carry their own leading comma: a host with MMX, SSE and SSE2 gives
    // "MMX,SSE,SSE2".
    struct Feature {
        u32 X86CpuInfo::*flag;
        const char* text;
    };
    static const Feature features[] = {
        {&X86CpuInfo::hasMultimediaExtensions, "MMX"},
        {&X86CpuInfo::hasStreamingSIMDExtensions, ",SSE"},
        {&X86CpuInfo::hasStreamingSIMD2Extensions, ",SSE2"},
        {&X86CpuInfo::has3DNOWInstructionExtensions, ",3DNOW"},
        {&X86CpuInfo::has3DNOWInstructionExtensionsExt, ",3DNOW+"},
        {&X86CpuInfo::hasAMD64BitArchitecture, ",x86-64"},
    };
    std::string text;
    for (const Feature& feature : features)
        if (info.*feature.flag) text += feature.text;
    return text;
}

// OK and Cancel of the dialogs whose other texts are their own.
void translateButtons(UiWindow dialog) {
    uiSetText(dialog, uiIdOk, _("OK"));
    uiSetText(dialog, uiIdCancel, _("Cancel"));
}

// Fills the labels and host details, then corrects Config before choosing the radio button. That
// order matters: the button is derived from Config, so checking it earlier could select a choice
// that has just been disabled.
void cpuInit(UiWindow dialog) {
    uiSetCaption(dialog, _("Cpu Config"));
    translateButtons(dialog);
    uiSetText(dialog, cpuIdVendorLabel, _("CPU vendor "));
    uiSetText(dialog, cpuIdFamilyLabel, _("Family"));
    uiSetText(dialog, cpuIdSpeedLabel, _("Cpu Speed"));
    uiSetText(dialog, cpuIdFeaturesLabel, _("Features"));
    uiSetText(dialog, cpuIdVendor, x86CpuInfo.x86Vendor);
    uiSetText(dialog, cpuIdFamily, x86CpuInfo.x86Family);
    char speed[32];
    std::snprintf(speed, sizeof speed, "%d MHZ", static_cast<int>(x86CpuInfo.cpuSpeed));
    uiSetText(dialog, cpuIdSpeed, speed);
    uiSetText(dialog, cpuIdFeatures, cpuFeatureText(x86CpuInfo).c_str());

    // A choice the host cannot run is taken away, and the setting follows at once.
    if (!x86CpuInfo.hasStreamingSIMDExtensions) {
        uiEnable(dialog, cpuIdRecompilerVu, false);
        // Vurec works in reverse: 1 means the recompiler without VuRecs, 0 means with them.
        Config.Vurec = 1;
    }
    if (!x86CpuInfo.hasMultimediaExtensions) {
        uiEnable(dialog, cpuIdRecompiler, false);
        // Any nonzero Cpu means the interpreter, whatever Vurec holds.
        Config.Cpu = 1;
    }

    uiSetText(dialog, cpuIdInterpreter, _("Interpreter -The slowest but the most compatible cpu core"));
    uiSetText(dialog, cpuIdRecompiler, _("Recompiler - Much faster than Intepreter(Needs MMX)"));
    uiSetText(dialog, cpuIdRecompilerVu, _("Recompiler+VuRecs - The fastest setting (Needs SSE,SSE2)"));

    // Cpu is tested first, then Vurec. Cpu 0 with Vurec 1 checks the plain recompiler, Cpu 0 with
    // Vurec 0 checks VuRecs, and Cpu 1 checks the interpreter.
    int checked = Config.Cpu ? cpuIdInterpreter : (Config.Vurec ? cpuIdRecompiler : cpuIdRecompilerVu);
    uiCheckRadio(dialog, cpuIdInterpreter, cpuIdRecompilerVu, checked);
}

void cpuOk(UiWindow dialog) {
    // Must be read before the branches below overwrite Config.Cpu, because the restart depends on
    // whether it changed.
    u32 oldCpu = Config.Cpu;
    if (uiIsChecked(dialog, cpuIdRecompiler)) {
        Config.Cpu = 0;
        Config.Vurec = 1;
    } else if (uiIsChecked(dialog, cpuIdRecompilerVu)) {
        Config.Cpu = 0;
        Config.Vurec = 0;
    } else {
        // Vurec keeps its previous value here, as it has no say while Cpu is 1.
        Config.Cpu = 1;
    }
    // Both processors change back end together; Vurec alone needs no switch.
    if (Config.Cpu != oldCpu) cpuRestartBackends();
    eeCounterSetVideoMode();
    saveConfig();
    uiEndDialog(dialog, 1);
}

// ---- Advanced ----

struct AdvancedBox {
    int id;
    // A pointer to member lets init and OK walk the same table, so a new switch needs just one
    // more row.
    u32 ConfigRecord::*field;
};
// The boxes OK copies into Config (the fast-clock box only steers the clock field).
constexpr AdvancedBox advancedBoxes[] = {
    {advancedIdRegcache, &ConfigRecord::Regcache},
    {advancedIdInterlaceHack, &ConfigRecord::InterlaceHack},
    {advancedIdSafeCounters, &ConfigRecord::SafeCnts},
    {advancedIdFastDvd, &ConfigRecord::FastDVD},
};

constexpr const char* defaultClockText = "36864000";
// Same number as advancedFastPsxClk, as text. The two must change together, or ticking the box
// would write a clock that the field's own handler does not recognise as the fast one.
constexpr const char* fastClockText = "86864000";

void advancedInit(UiWindow dialog) {
    // The check boxes keep their own texts.
    uiSetCaption(dialog, _("Advanced Options"));
    translateButtons(dialog);
    uiSetText(dialog, advancedIdGroup, _("Very Advanced"));
    uiSetText(dialog, advancedIdClockLabel, _("IOP Clock"));
    uiSetText(dialog, advancedIdReset, _("Reset"));
    for (const AdvancedBox& box : advancedBoxes) uiSetCheck(dialog, box.id, Config.*box.field != 0);
    uiSetCheck(dialog, advancedIdFastIopClock, Config.PsxClk == advancedFastPsxClk);
    char clock[16];
    // Printed as signed because advancedParseClock reads the field back as a signed number.
    std::snprintf(clock, sizeof clock, "%d", static_cast<s32>(Config.PsxClk));
    uiSetText(dialog, advancedIdPsxClk, clock);
}

s32 advancedFieldClock(UiWindow dialog) {
    char text[32];
    uiGetText(dialog, advancedIdPsxClk, text, sizeof text);
    return advancedParseClock(text);
}

void advancedOk(UiWindow dialog) {
    for (const AdvancedBox& box : advancedBoxes) Config.*box.field = uiIsChecked(dialog, box.id) ? 1 : 0;
    // The running machine's IOP timing divides by the clock: a value it cannot
    // use (0, negative, or beyond the EE clock) stands for the normal clock now,
    // as it would after the next start.
    s32 clock = advancedFieldClock(dialog);
    // The lower bound is tested first, so the cast to u32 sees positive values only. A field of
    // "0", "-5" or "abc" fails here and yields configDefaultPsxClk.
    bool usable = clock >= 1 && static_cast<u32>(clock) <= configMaxPsxClk;
    Config.PsxClk = usable ? static_cast<u32>(clock) : configDefaultPsxClk;
    saveConfig();
    uiEndDialog(dialog, 1);
}

// Changes the controls alone. Config keeps its values until OK, so Cancel after Reset discards the
// reset.
void advancedReset(UiWindow dialog) {
    for (const AdvancedBox& box : advancedBoxes) uiSetCheck(dialog, box.id, false);
    uiSetCheck(dialog, advancedIdFastIopClock, false);
    uiSetText(dialog, advancedIdPsxClk, defaultClockText);
}

// ---- Logging ----

void loggingInit(UiWindow dialog) {
    // The check boxes keep their own texts.
    uiSetCaption(dialog, _("Logging"));
    uiSetText(dialog, uiIdOk, _("OK"));
    uiSetText(dialog, loggingIdIopGroup, _("IOP"));
    // Bit b belongs to control loggingIdFirstBit + b, so bit 5 is box 1505. The unsigned 1u keeps
    // the shift valid for bit 31.
    for (int bit = 0; bit < 32; ++bit)
        if (varLog & (1u << bit)) uiSetCheck(dialog, loggingIdFirstBit + bit, true);
    uiSetCheck(dialog, loggingIdLog, Log != 0);
}

void loggingOk(UiWindow dialog) {
    // The mask is rebuilt from zero, so a bit survives only if its box reads as checked; nothing
    // is merged from the old varLog.
    u32 mask = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (uiIsChecked(dialog, loggingIdFirstBit + bit)) mask |= 1u << bit;
    varLog = mask;
    Log = uiIsChecked(dialog, loggingIdLog) ? 1 : 0;
    saveConfig();
    uiEndDialog(dialog, 1);
}

}  // namespace

s32 advancedParseClock(const char* text) {
    if (!text) return 0;
    // Base 0 takes the base from the prefix, so "0x10" gives 16, "010" gives 8 and "10" gives 10.
    // Parsing stops at the first unfit character: "500x" gives 500. The long long result leaves
    // room to detect values outside 32 bits before narrowing.
    long long value = std::strtoll(text, nullptr, 0);
    // Beyond 32 bits the conversion saturates, as a 32-bit signed conversion would.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<s32>(value);
}

// Returns 1 for a message it handled and 0 otherwise. The dialog itself ends with 1 after OK and 0
// after Cancel.
int cpuDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        cpuInit(dialog);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: cpuOk(dialog); return 1;
    // Settings changed at init for this host stay (unsaved).
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    default: return 0;
    }
}

int advancedDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        advancedInit(dialog);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    switch (uiCommandId(wParam)) {
    case uiIdOk: advancedOk(dialog); return 1;
    case uiIdCancel: uiEndDialog(dialog, 0); return 1;
    case advancedIdReset: advancedReset(dialog); return 1;
    // Box and clock field follow each other. Clearing the box writes the default 36864000, not the
    // number that stood there before the tick.
    case advancedIdFastIopClock:
        uiSetText(dialog, advancedIdPsxClk, uiIsChecked(dialog, advancedIdFastIopClock) ? fastClockText : defaultClockText);
        return 1;
    case advancedIdPsxClk:
        // Compares the parsed number, not the text, so "0x52D7080" ticks the box just as
        // "86864000" does.
        uiSetCheck(dialog, advancedIdFastIopClock, advancedFieldClock(dialog) == static_cast<s32>(advancedFastPsxClk));
        return 1;
    default: return 0;
    }
}

int loggingDlgProc(UiWindow dialog, int message, u32 wParam, s32) {
    if (message == uiMsgInitDialog) {
        loggingInit(dialog);
        return 1;
    }
    if (message != uiMsgCommand) return 0;
    // Only OK ends the dialog: Cancel and the close box are ignored.
    if (uiCommandId(wParam) == uiIdOk) loggingOk(dialog);
    // Every command counts as handled, including those that did nothing.
    return 1;
}
