// The plug-in loader against the fixture libraries of tests/plugins: checks
// and messages per slot, defaults for missing optional exports, the fixed call
// orders across all eight libraries, what pluginsOpen hands over, stdcall
// stack balance, and recovery from failed loads and opens.
#include "services/plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ee/dmac.h"
#include "ee/hw.h"
#include "services/config.h"
#include "iop/iop.h"
#include "iop/plugin_callbacks.h"
#include "platform/library.h"
#include "services/log.h"
#include "support/files.h"
#include "support/plugin_fixtures.h"
#include "support/sinks.h"
#include "vector/gs_regs.h"

namespace {

using Files = std::array<std::string, pluginSlotCount>;

// Indexed by PluginSlot, like every Files array here.
const Files& completeFiles = FixturePlugins::complete;

// What the tests know of each slot.
struct SlotInfo {
    PluginSlot slot;
    const char* name;          // "GS", "PAD1", ...
    const char* kind;          // the fixture source: fixture_<kind>_<variant>.so
    const char* variantTag;    // the log tag of the kind's variants
    const char* completeTag;   // the log tag of the complete library
    const char* lastRequired;  // the export the norequired variant lacks
    int version;
};

// Indexed by slot, so the rows must keep the order of PluginSlot. Both pad rows share the kind
// "pad": a pad variant logs as PAD whichever slot it sits in, while the complete libraries log as
// PAD1 and PAD2.
const SlotInfo slotInfo[pluginSlotCount] = {
    {pluginSlotGS, "GS", "gs", "GS", "GS", "GSvsync", 6},
    {pluginSlotPAD1, "PAD1", "pad", "PAD", "PAD1", "PADquery", 2},
    {pluginSlotPAD2, "PAD2", "pad", "PAD", "PAD2", "PADquery", 2},
    {pluginSlotSPU2, "SPU2", "spu2", "SPU2", "SPU2", "SPU2irqCallback", 4},
    {pluginSlotCDVD, "CDVD", "cdvd", "CDVD", "CDVD", "CDVDctrlTrayClose", 5},
    {pluginSlotDEV9, "DEV9", "dev9", "DEV9", "DEV9", "DEV9irqHandler", 3},
    {pluginSlotUSB, "USB", "usb", "USB", "USB", "USBsetRAM", 3},
    {pluginSlotFW, "FW", "fw", "FW", "FW", "FWirqCallback", 2},
};

// For example "fixture_gs_minimal.so". Both pad slots give the same name.
std::string variantFile(const SlotInfo& info, const char* variant) {
    return std::string("fixture_") + info.kind + "_" + variant + ".so";
}

// Matches the way the fixture libraries log a pointer: eight lower-case digits with leading zeros.
// The cast keeps 32 bits, which is a whole pointer in the 32-bit build that the stack test's use
// of esp requires.
std::string hex8(const void* pointer) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<u32>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Exports have many different signatures, so they are compared as plain addresses. A null function
// pointer stays null, which the checks for missing exports rely on.
template <class Function>
const void* address(Function function) {
    return reinterpret_cast<const void*>(function);
}

class PluginsTest : public ::testing::Test {
protected:
    // Text printed by the GS plug-in reaches the recording console only while console output is
    // on.
    void SetUp() override { Config.Ps2Out = 1; }

    void configure(const Files& files) { plugins.useAll(files); }

    // The complete set with one slot exchanged, so a failure can only come from that slot.
    static Files filesWith(PluginSlot slot, const std::string& file) {
        Files files = completeFiles;
        files[slot] = file;
        return files;
    }

    static std::string pluginPath(const std::string& file) { return FixturePlugins::path(file); }

    std::vector<std::string> calls() const { return plugins.calls(); }
    // Picks the lines that contain one of the words, anywhere in the line. "loaded" therefore also
    // finds "unloaded", which is why some tests search for " loaded" with a leading blank.
    std::vector<std::string> callsWith(std::initializer_list<const char*> words) const {
        return plugins.callsWith(words);
    }
    void clearLog() const { plugins.clearLog(); }

    // Resolves an export by name in the slot's library, independently of the pointers the loader
    // bound. The slot must be loaded, and libError is asked straight after the lookup because it
    // reports on the latest call.
    void* symbol(PluginSlot slot, const char* name) const {
        void* result = libSymbol(pluginLib[slot], name);
        EXPECT_EQ(libError(), nullptr) << name;
        return result;
    }

    // Prints the first recorded message as the reason when the load fails. An ASSERT in a helper
    // leaves only the helper, so the calling test goes on after a failure.
    void loadAll() {
        ASSERT_EQ(pluginsLoad(), 0) << (messages.texts.empty() ? "" : messages.texts[0]);
        ASSERT_TRUE(pluginsLoaded);
    }

    FixturePlugins plugins;
    TempDir temp;
    RecordingMessages messages;
    RecordingConsole console;
};

using Lines = std::vector<std::string>;

TEST_F(PluginsTest, LoadChecksEachLibraryThenInitialisesInOrder) {
    loadAll();
    EXPECT_TRUE(messages.texts.empty());
    for (void* handle : pluginLib) EXPECT_NE(handle, nullptr);
    // Only the version export is called while checking; the CSR hand-over precedes the inits.
    EXPECT_EQ(calls(), (Lines{
                           "GS loaded",
                           "GS PS2EgetLibVersion2 1",
                           "PAD1 loaded",
                           "PAD1 PS2EgetLibVersion2 2",
                           "PAD2 loaded",
                           "PAD2 PS2EgetLibVersion2 2",
                           "SPU2 loaded",
                           "SPU2 PS2EgetLibVersion2 4",
                           "CDVD loaded",
                           "CDVD PS2EgetLibVersion2 8",
                           "DEV9 loaded",
                           "DEV9 PS2EgetLibVersion2 16",
                           "USB loaded",
                           "USB PS2EgetLibVersion2 32",
                           "FW loaded",
                           "FW PS2EgetLibVersion2 64",
                           "GS GSsetCSR " + hex8(&gsPrivRegs.csr),
                           "GS GSinit",
                           "PAD1 PADinit 1",
                           "PAD2 PADinit 2",
                           "SPU2 SPU2init",
                           "CDVD CDVDinit",
                           "DEV9 DEV9init",
                           "USB USBinit",
                           "FW FWinit",
                       }));
}

// Every pointer of every set is bound, to the export of its own name in its own library.
TEST_F(PluginsTest, CompleteLibrariesBindEveryExport) {
    loadAll();
    // Treats a set as a plain array of pointers and reports true when none is null. This works
    // only while the sets hold nothing but pointers: another kind of member would be read as one.
    auto everyPointerSet = [](const auto& set) {
        const void* pointers[sizeof set / sizeof(void*)];
        std::memcpy(pointers, &set, sizeof set);
        return std::none_of(std::begin(pointers), std::end(pointers), [](const void* p) { return p == nullptr; });
    };
    EXPECT_TRUE(everyPointerSet(gsFuncs));
    EXPECT_TRUE(everyPointerSet(pad1Funcs));
    EXPECT_TRUE(everyPointerSet(pad2Funcs));
    EXPECT_TRUE(everyPointerSet(spu2Funcs));
    EXPECT_TRUE(everyPointerSet(cdvdFuncs));
    EXPECT_TRUE(everyPointerSet(dev9Funcs));
    EXPECT_TRUE(everyPointerSet(usbFuncs));
    EXPECT_TRUE(everyPointerSet(fwFuncs));

    struct Binding {
        const void* bound;
        PluginSlot slot;
        const char* name;
    };
    // A sample from each library. An export bound to the neighbouring pointer passes the null
    // checks above but fails here.
    const Binding bindings[] = {
        {address(GSinit), pluginSlotGS, "GSinit"},
        {address(GSvsync), pluginSlotGS, "GSvsync"},
        {address(GSprintf), pluginSlotGS, "GSprintf"},
        {address(GStest), pluginSlotGS, "GStest"},
        {address(PAD1startPoll), pluginSlotPAD1, "PADstartPoll"},
        {address(PAD2startPoll), pluginSlotPAD2, "PADstartPoll"},
        {address(PAD2gsDriverInfo), pluginSlotPAD2, "PADgsDriverInfo"},
        {address(SPU2interruptDMA7), pluginSlotSPU2, "SPU2interruptDMA7"},
        {address(SPU2async), pluginSlotSPU2, "SPU2async"},
        {address(CDVDgetTD), pluginSlotCDVD, "CDVDgetTD"},
        {address(CDVDnewDiskCB), pluginSlotCDVD, "CDVDnewDiskCB"},
        {address(DEV9writeDMA8Mem), pluginSlotDEV9, "DEV9writeDMA8Mem"},
        {address(USBsetRAM), pluginSlotUSB, "USBsetRAM"},
        {address(FWfreeze), pluginSlotFW, "FWfreeze"},
    };
    for (const Binding& binding : bindings) EXPECT_EQ(binding.bound, symbol(binding.slot, binding.name)) << binding.name;
    // Both pad libraries export the same names, so equal addresses would mean that one library had
    // been bound to both slots.
    EXPECT_NE(address(PAD1startPoll), address(PAD2startPoll));
}

TEST_F(PluginsTest, MissingOptionalExportsGetTheirDefaults) {
    Files files;
    // The minimal variants leave out the optional exports but still load, so whatever is bound to
    // an optional name below comes from the loader.
    for (int slot = 0; slot < pluginSlotCount; ++slot) files[slot] = variantFile(slotInfo[slot], "minimal");
    configure(files);
    loadAll();

    const void* noop = address(defaultPluginNoop);
    const void* freeze = address(defaultPluginFreeze);
    const void* empty = address(emptyFunction);
    const void* zero = address(returnZero);
    struct Default {
        const char* name;
        const void* bound;
        const void* expected;
    };
    // Optional exports fall into two groups. Most get a stand-by function that can be called
    // without a test, but those expected to be nullptr get none, and the loader has to test them
    // before each use.
    const Default defaults[] = {
        {"GSkeyEvent", address(GSkeyEvent), noop},
        {"GSmakeSnapshot", address(GSmakeSnapshot), noop},
        {"GSirqCallback", address(GSirqCallback), noop},
        {"GSprintf", address(GSprintf), address(defaultGSprintf)},
        {"GSsetCSR", address(GSsetCSR), nullptr},
        {"GSgetDriverInfo", address(GSgetDriverInfo), nullptr},
        {"GSsetWindowInfo", address(GSsetWindowInfo), nullptr},
        {"GSfreeze", address(GSfreeze), freeze},
        {"GSconfigure", address(GSconfigure), empty},
        {"GSabout", address(GSabout), empty},
        {"GStest", address(GStest), zero},
        {"PAD1gsDriverInfo", address(PAD1gsDriverInfo), nullptr},
        {"PAD1configure", address(PAD1configure), empty},
        {"PAD1about", address(PAD1about), empty},
        {"PAD1test", address(PAD1test), zero},
        {"PAD2gsDriverInfo", address(PAD2gsDriverInfo), nullptr},
        {"PAD2configure", address(PAD2configure), empty},
        {"PAD2about", address(PAD2about), empty},
        {"PAD2test", address(PAD2test), zero},
        {"SPU2freeze", address(SPU2freeze), freeze},
        {"SPU2configure", address(SPU2configure), empty},
        {"SPU2about", address(SPU2about), empty},
        {"SPU2test", address(SPU2test), zero},
        {"SPU2async", address(SPU2async), nullptr},
        {"CDVDconfigure", address(CDVDconfigure), empty},
        {"CDVDabout", address(CDVDabout), empty},
        {"CDVDtest", address(CDVDtest), zero},
        {"CDVDnewDiskCB", address(CDVDnewDiskCB), nullptr},
        {"DEV9freeze", address(DEV9freeze), freeze},
        {"DEV9configure", address(DEV9configure), empty},
        {"DEV9about", address(DEV9about), empty},
        {"DEV9test", address(DEV9test), zero},
        {"USBfreeze", address(USBfreeze), freeze},
        {"USBconfigure", address(USBconfigure), empty},
        {"USBabout", address(USBabout), empty},
        {"USBtest", address(USBtest), zero},
        {"FWfreeze", address(FWfreeze), freeze},
        {"FWconfigure", address(FWconfigure), empty},
        {"FWabout", address(FWabout), empty},
        {"FWtest", address(FWtest), zero},
    };
    for (const Default& entry : defaults) EXPECT_EQ(entry.bound, entry.expected) << entry.name;

    // The CSR hand-over is skipped.
    EXPECT_TRUE(callsWith({"GSsetCSR"}).empty());

    // The defaults behave as their exports would, and are callable through the sets.
    KeyEvent key = {0x41, keyPress};
    GSkeyEvent(&key);
    GSmakeSnapshot("snap\\");
    GSconfigure();
    EXPECT_EQ(GStest(), 0);
    EXPECT_EQ(USBtest(), 0);
    u8 data[4] = {};
    for (s32 mode : {freezeSize, freezeSave, freezeLoad}) {
        // Starts at 77 so that the 0 found afterwards must have been written by the default. A
        // caller then sees an empty state to save, not a failure.
        FreezeBlock block = {77, data};
        EXPECT_EQ(GSfreeze(mode, &block), 0);
        EXPECT_EQ(block.size, 0);
        block.size = 77;
        EXPECT_EQ(DEV9freeze(mode, &block), 0);
        EXPECT_EQ(block.size, 0);
    }
    // GS text goes to the console as formatted, not formatted a second time.
    GSprintf(5, "vsync %d %s\n", 60, "100%d");
    EXPECT_EQ(console.output, "vsync 60 100%d\n");
}

TEST_F(PluginsTest, OpenWithoutOptionalExportsSkipsWhatIsMissing) {
    Files files = completeFiles;
    files[pluginSlotGS] = "fixture_gs_minimal.so";
    files[pluginSlotCDVD] = "fixture_cdvd_minimal.so";
    configure(files);
    loadAll();
    // The load has already logged its version and init lines, and only those of the open are
    // wanted.
    clearLog();
    ASSERT_EQ(pluginsOpen(), 0);
    // No driver info without GSgetDriverInfo, even though both pads take it;
    // without CDVDnewDiskCB the disc type is still read once.
    EXPECT_TRUE(callsWith({"DriverInfo", "newDiskCB", "GSirqCallback"}).empty());
    EXPECT_EQ(callsWith({"CDVD"}), (Lines{"CDVD CDVDopen", "CDVD CDVDgetDiskType"}));
}

// Each slot refuses a library that is missing, lacks a required export or speaks another interface version.
struct LoadFailure {
    // A plain int, since loadFailures counts through the slots in a loop.
    int slot;
    const char* variant;  // null: a file that does not exist
};

class PluginsLoadFailureTest : public PluginsTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(PluginsLoadFailureTest, ShowsItsMessageAndReleasesWhatWasOpened) {
    const SlotInfo& info = slotInfo[GetParam().slot];
    const char* variant = GetParam().variant;
    // The missing file gets a name that no fixture has, in the same folder as the others.
    std::string file = variant ? variantFile(info, variant) : "nonexistent.so";
    std::string path = pluginPath(file);
    configure(filesWith(info.slot, file));

    EXPECT_EQ(pluginsLoad(), -1);

    std::string expected;
    char text[1024];
    if (!variant) {
        // The system's reason follows, the file's path first.
        std::snprintf(text, sizeof text, "Could Not Load %s Plugin '%s': %s: cannot open shared object file: "
                      "No such file or directory", info.name, path.c_str(), path.c_str());
    } else if (std::strcmp(variant, "norequired") == 0) {
        // The text names the first export that could not be found, which slotInfo lists for each
        // kind.
        std::snprintf(text, sizeof text, "%s: Error loading %s: Error Loading Symbol", path.c_str(), info.lastRequired);
    } else if (std::strcmp(variant, "noname") == 0) {
        std::snprintf(text, sizeof text, "%s: Error loading PS2EgetLibName: Error Loading Symbol", path.c_str());
    } else {
        // The variant reports one version below the required one: for GS, which needs 6, the text
        // ends in (5 != 6).
        std::snprintf(text, sizeof text, "Can't load '%s', wrong PS2E version (%x != %x)", path.c_str(),
                      info.version - 1, info.version);
    }
    // Exactly one message: the load stops at the first failure and does not go on to report later
    // slots.
    ASSERT_EQ(messages.texts, (Lines{text}));
    EXPECT_EQ(messages.captions[0], "Korim Msg");

    // Nothing stays loaded: every library opened on the way is given back, none initialised.
    EXPECT_FALSE(pluginsLoaded);
    for (void* handle : pluginLib) EXPECT_EQ(handle, nullptr);
    // One pointer checked for the whole set: a pointer left behind would lead into a library that
    // is no longer loaded.
    EXPECT_EQ(gsFuncs.GSinit, nullptr);
    EXPECT_TRUE(callsWith({"init"}).empty());
    Lines loaded = callsWith({" loaded"});
    Lines unloaded = callsWith({" unloaded"});
    EXPECT_EQ(loaded.size(), unloaded.size());
    // Slots are loaded in order, so the count gives away where the load stopped. A faulty CDVD
    // library, slot 4, is the fifth one opened, but if its file is missing only the four before it
    // were.
    EXPECT_EQ(loaded.size(), static_cast<std::size_t>(info.slot + (variant ? 1 : 0)));

    // A second attempt with a sound configuration loads everything anew.
    configure(completeFiles);
    // Otherwise the old message would be taken for the reason if the second load failed.
    messages.texts.clear();
    clearLog();
    loadAll();
    EXPECT_EQ(callsWith({"init"}).size(), 8u);
}

// Three cases for each of the eight slots and one extra for GS, 25 in all.
std::vector<LoadFailure> loadFailures() {
    std::vector<LoadFailure> cases;
    // The cast gives the list one element type: nullptr and string literals alone have none in
    // common to deduce.
    for (int slot = 0; slot < pluginSlotCount; ++slot)
        for (const char* variant : {static_cast<const char*>(nullptr), "norequired", "oldversion"})
            cases.push_back({slot, variant});
    cases.push_back({pluginSlotGS, "noname"});
    return cases;
}

// Names each case by slot and variant, such as GS_missing. Test names must be unique and may hold
// only letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(EachSlot, PluginsLoadFailureTest, ::testing::ValuesIn(loadFailures()),
                         [](const ::testing::TestParamInfo<LoadFailure>& param) {
                             return std::string(slotInfo[param.param.slot].name) + "_" +
                                    (param.param.variant ? param.param.variant : "missing");
                         });

class PluginsSlotTest : public PluginsTest, public ::testing::WithParamInterface<int> {
protected:
    // Valid only inside a parameterised test, since it reads the current slot from GetParam.
    const SlotInfo& info() const { return slotInfo[GetParam()]; }
};

std::string slotName(const ::testing::TestParamInfo<int>& param) { return slotInfo[param.param].name; }

// A failing init stops the sequence with its message; the load then shuts
// the initialised plug-ins down, latest first, and gives all libraries back.
TEST_P(PluginsSlotTest, FailingInitStopsTheLoad) {
    configure(filesWith(info().slot, variantFile(info(), "initfail")));
    EXPECT_EQ(pluginsLoad(), -1);
    // The name and the text are joined without a blank, so for GS the message reads "GSinit error:
    // -7".
    EXPECT_EQ(messages.texts, (Lines{std::string(info().name) + "init error: -7"}));

    const char* initLines[pluginSlotCount] = {"GS GSinit",     "PAD1 PADinit 1", "PAD2 PADinit 2", "SPU2 SPU2init",
                                              "CDVD CDVDinit", "DEV9 DEV9init",  "USB USBinit",    "FW FWinit"};
    const char* shutdownLines[pluginSlotCount] = {"GS GSshutdown",     "PAD1 PADshutdown", "PAD2 PADshutdown",
                                                  "SPU2 SPU2shutdown", "CDVD CDVDshutdown", "DEV9 DEV9shutdown",
                                                  "USB USBshutdown",   "FW FWshutdown"};
    Lines expected;
    // Includes the failing slot, whose init was called and logged before it returned its error.
    for (int slot = 0; slot <= GetParam(); ++slot) expected.push_back(initLines[slot]);
    std::string failing = std::string(info().completeTag) + " ";
    // The failing library is a variant and logs its kind's tag: "PAD1 PADinit 1" becomes "PAD
    // PADinit 1". For the other kinds both tags are equal and nothing changes.
    expected.back().replace(0, failing.size(), std::string(info().variantTag) + " ");
    // Begins one below the failing slot, which never became ready and gets no shutdown. For SPU2
    // the order is PAD2, PAD1, GS.
    for (int slot = GetParam() - 1; slot >= 0; --slot) expected.push_back(shutdownLines[slot]);
    EXPECT_EQ(callsWith({"init", "shutdown"}), expected);

    EXPECT_FALSE(pluginsLoaded);
    for (void* handle : pluginLib) EXPECT_EQ(handle, nullptr);
    // All eight, although the inits stopped early: every library is loaded and checked before the
    // first init runs.
    EXPECT_EQ(callsWith({" unloaded"}).size(), 8u);
}

// A failing open shows its message and closes, latest first, what it had
// opened; the next attempt opens every plug-in exactly once.
TEST_P(PluginsSlotTest, FailedOpenClosesWhatItOpenedAndRecovers) {
    configure(filesWith(info().slot, variantFile(info(), "openfail")));
    loadAll();
    clearLog();

    EXPECT_EQ(pluginsOpen(), -1);
    EXPECT_EQ(messages.texts, (Lines{std::string("Error Opening ") + info().name + " Plugin"}));

    // The open order, with each plug-in's open and close lines.
    struct Step {
        PluginSlot slot;
        const char* open;
        const char* close;
    };
    // Opening does not follow the slot numbers: CDVD comes first, ahead of GS and the pads. Each
    // slot appears exactly once, which the search for the failing one below depends on.
    const Step order[] = {
        {pluginSlotCDVD, "CDVD CDVDopen", "CDVD CDVDclose"}, {pluginSlotGS, "GS GSopen", "GS GSclose"},
        {pluginSlotPAD1, "PAD1 PADopen", "PAD1 PADclose"},   {pluginSlotPAD2, "PAD2 PADopen", "PAD2 PADclose"},
        {pluginSlotSPU2, "SPU2 SPU2open", "SPU2 SPU2close"}, {pluginSlotDEV9, "DEV9 DEV9open", "DEV9 DEV9close"},
        {pluginSlotUSB, "USB USBopen", "USB USBclose"},      {pluginSlotFW, "FW FWopen", "FW FWclose"},
    };
    // Gives a line the variant's tag when its plug-in is the one under test, since that library
    // logs under its kind's name.
    auto tagged = [&](const Step& step, const char* line) {
        std::string text = line;
        if (step.slot == info().slot) text.replace(0, std::strlen(info().completeTag), info().variantTag);
        return text;
    };
    Lines expected;
    int failedAt = 0;
    while (order[failedAt].slot != info().slot) ++failedAt;
    for (int i = 0; i <= failedAt; ++i) expected.push_back(tagged(order[i], order[i].open));
    // The failing plug-in is not closed, only those before it. If SPU2 fails, PAD2, PAD1, GS and
    // CDVD are closed in that order.
    for (int i = failedAt - 1; i >= 0; --i) expected.push_back(tagged(order[i], order[i].close));
    Lines seen = callsWith({"open", "close"});
    // Cuts a line at its second blank, so "GS GSopen" remains without its arguments. A line with
    // only one blank is kept whole, because the search then returns npos.
    for (std::string& line : seen) line = line.substr(0, line.find(' ', line.find(' ') + 1));
    EXPECT_EQ(seen, expected);

    // The retry succeeds; afterwards each plug-in is open exactly once.
    messages.texts.clear();
    // The variant refuses only its first open, so the same loaded libraries can be tried again
    // without a new load.
    EXPECT_EQ(pluginsOpen(), 0);
    EXPECT_TRUE(messages.texts.empty());
    for (const Step& step : order) {
        Lines lines = calls();
        auto count = [&](const char* what) {
            // Matches the start of the line only, since most open lines go on with arguments.
            std::string prefix = tagged(step, what);
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
        // The plug-in whose first open failed was opened once, by the retry.
        EXPECT_EQ(count(step.open) - count(step.close), step.slot == info().slot ? 2 : 1) << step.open;
    }
}

// Runs each PluginsSlotTest once for every slot, named after the slot.
INSTANTIATE_TEST_SUITE_P(EachSlot, PluginsSlotTest, ::testing::Range(0, static_cast<int>(pluginSlotCount)), slotName);

TEST_F(PluginsTest, OpenHandsOverCallbacksAndTheDisplayHandle) {
    loadAll();
    clearLog();
    ASSERT_EQ(pluginsOpen(), 0);
    EXPECT_TRUE(messages.texts.empty());

    // Plug-ins receive the address of displayHandle, not its value. The value they log beside it
    // is already the one the GS plug-in stored, so GS has to be opened before them.
    const std::string handle = hex8(&displayHandle);
    const std::string shown = "00c0ffee";  // what the fixture GS stored
    // The order within a plug-in matters as well: callbacks and the IOP memory are handed over
    // before its open, so it may use them from the start. The driver info is fetched after GSopen
    // and passed to both pads before they open.
    Lines expected = {
        "CDVD CDVDnewDiskCB " + hex8(address(cdvdNewDiskCallback)),
        "CDVD CDVDopen",
        "CDVD CDVDgetDiskType",
        "GS GSirqCallback " + hex8(address(gsIrqRequest)),
        "GS GSopen " + handle + " KORIM",
        "GS GSgetDriverInfo DRIVER",
        "PAD1 PADgsDriverInfo DRIVER 1112131415161718191a1b1c",
        "PAD2 PADgsDriverInfo DRIVER 1112131415161718191a1b1c",
        "PAD1 PADopen " + handle + " " + shown,
        "PAD2 PADopen " + handle + " " + shown,
        "SPU2 SPU2irqCallback " + hex8(address(spu2IrqRequest)),
        "SPU2 SPU2open " + handle + " " + shown,
        "DEV9 DEV9irqCallback " + hex8(address(dev9IrqRequest)),
        "DEV9 DEV9irqHandler",
        "DEV9 DEV9open " + handle + " " + shown,
        "USB USBirqCallback " + hex8(address(usbIrqRequest)),
        "USB USBirqHandler",
        "USB USBsetRAM " + hex8(iopRam),
        "USB USBopen " + handle + " " + shown,
        "FW FWirqCallback " + hex8(address(fwIrqRequest)),
        "FW FWopen " + handle + " " + shown,
    };
    // The driver-info block's address is the loader's own; it must be one and the same for all three.
    Lines seen = calls();
    // Has to hold before seen[5] is read, and stops the test if a line is missing or extra.
    ASSERT_EQ(seen.size(), expected.size());
    // The GSgetDriverInfo line is the sixth. The address logged there is then expected in all
    // three driver-info lines, so a separate copy for one of the pads would fail.
    std::string driver = seen[5].substr(std::string("GS GSgetDriverInfo ").size());
    for (std::string& line : expected)
        if (auto at = line.find("DRIVER"); at != std::string::npos) line.replace(at, 6, driver);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(displayHandle, 0x00C0FFEEu);

    // The interrupt tests come from the DEV9 and USB plug-ins.
    using Getter = void* (*)();
    // Calls a fixture export that takes nothing and returns a pointer, such as the callback the
    // library was given.
    auto get = [&](PluginSlot slot, const char* name) { return reinterpret_cast<Getter>(symbol(slot, name))(); };
    EXPECT_EQ(address(dev9IrqTest), get(pluginSlotDEV9, "fixtureIrqTest"));
    // These two pointers are filled by the open, from what each plug-in's irqHandler export
    // returned, and not by the load.
    EXPECT_EQ(address(usbIrqTest), get(pluginSlotUSB, "fixtureIrqTest"));
    EXPECT_EQ(dev9IrqTest(), 1);

    // Each plug-in kept the callback it was given, and can fire it.
    struct Kept {
        PluginSlot slot;
        const void* callback;
    };
    const Kept kept[] = {
        {pluginSlotGS, address(gsIrqRequest)},     {pluginSlotSPU2, address(spu2IrqRequest)},
        {pluginSlotCDVD, address(cdvdNewDiskCallback)}, {pluginSlotDEV9, address(dev9IrqRequest)},
        {pluginSlotUSB, address(usbIrqRequest)},   {pluginSlotFW, address(fwIrqRequest)},
    };
    using Fire = void (*)(u32);
    // The GS interrupt raises INTC line 0 in the EE register page.
    ASSERT_EQ(eeHwInit(), 0);
    eeHwReset();
    for (const Kept& entry : kept) {
        EXPECT_EQ(get(entry.slot, "fixtureCallback"), entry.callback) << slotInfo[entry.slot].name;
        // Every callback is fired from inside its library through one signature with a single
        // number, as the fixtures export it.
        reinterpret_cast<Fire>(symbol(entry.slot, "fixtureFire"))(100);
    }
    // Read after all six callbacks have fired, so the equality also shows that none of the others
    // raised an INTC line.
    EXPECT_EQ(eeHwReg32(INTC_STAT), 1u << intcLineGs);
    eeHwShutdown();
    // The new-disc callback asks for the disc type again.
    EXPECT_EQ(callsWith({"CDVDgetDiskType"}).size(), 2u);
}

TEST_F(PluginsTest, OpenBeforeLoadFailsQuietly) {
    // There is no library behind the function pointers yet, so the open has to give up before it
    // calls through one of them.
    EXPECT_EQ(pluginsOpen(), -1);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(calls().empty());
    // Closing, resetting and releasing without libraries do nothing either.
    pluginsClose();
    EXPECT_EQ(pluginsReset(), -1);
    pluginsRelease();
    EXPECT_TRUE(calls().empty());
}

TEST_F(PluginsTest, CloseResetAndReleaseRunInTheirOrders) {
    loadAll();
    ASSERT_EQ(pluginsOpen(), 0);

    clearLog();
    pluginsClose();
    // Not the reverse of opening, unlike the clean-up after a failed open: CDVD goes first, the
    // pads follow SPU2, and GS, whose display the others were given, goes last.
    EXPECT_EQ(calls(), (Lines{"CDVD CDVDclose", "DEV9 DEV9close", "USB USBclose", "FW FWclose", "SPU2 SPU2close",
                              "PAD1 PADclose", "PAD2 PADclose", "GS GSclose"}));

    clearLog();
    EXPECT_EQ(pluginsReset(), 0);
    // A reset keeps the libraries in place: all are shut down in slot order and then initialised
    // as after a load, with the CSR address handed to GS again before its init. No version is
    // asked for a second time.
    EXPECT_EQ(calls(), (Lines{"GS GSshutdown", "PAD1 PADshutdown", "PAD2 PADshutdown", "SPU2 SPU2shutdown",
                              "CDVD CDVDshutdown", "DEV9 DEV9shutdown", "USB USBshutdown", "FW FWshutdown",
                              "GS GSsetCSR " + hex8(&gsPrivRegs.csr), "GS GSinit", "PAD1 PADinit 1", "PAD2 PADinit 2",
                              "SPU2 SPU2init", "CDVD CDVDinit", "DEV9 DEV9init", "USB USBinit", "FW FWinit"}));

    clearLog();
    pluginsRelease();
    // All plug-ins are shut down before the first library is unloaded, so no shutdown runs while
    // another library is already gone.
    EXPECT_EQ(calls(), (Lines{"GS GSshutdown", "PAD1 PADshutdown", "PAD2 PADshutdown", "SPU2 SPU2shutdown",
                              "CDVD CDVDshutdown", "DEV9 DEV9shutdown", "USB USBshutdown", "FW FWshutdown",
                              "GS unloaded", "PAD1 unloaded", "PAD2 unloaded", "SPU2 unloaded", "CDVD unloaded",
                              "DEV9 unloaded", "USB unloaded", "FW unloaded"}));
    EXPECT_FALSE(pluginsLoaded);
    for (void* handle : pluginLib) EXPECT_EQ(handle, nullptr);
    // The bound pointers must be cleared along with the handles, and so must dev9IrqTest, which
    // came from the plug-in and would point into unloaded code.
    EXPECT_EQ(address(GSvsync), nullptr);
    EXPECT_EQ(address(PAD2poll), nullptr);
    EXPECT_EQ(address(dev9IrqTest), nullptr);

    // A second release does nothing.
    clearLog();
    pluginsRelease();
    EXPECT_TRUE(calls().empty());
}

TEST_F(PluginsTest, LoadingAgainReleasesTheEarlierLoadFirst) {
    loadAll();
    clearLog();
    loadAll();
    Lines seen = callsWith({"init", "shutdown", "loaded"});
    // Four groups of eight lines: shutdowns, unloads, loads and inits. They start at 0, 8, 16 and
    // 24, and checking their ends is enough to fix the order. "loaded" selects both the unload and
    // the load lines.
    ASSERT_EQ(seen.size(), 8u * 4);
    EXPECT_EQ(seen[0], "GS GSshutdown");
    EXPECT_EQ(seen[7], "FW FWshutdown");
    EXPECT_EQ(seen[8], "GS unloaded");
    EXPECT_EQ(seen[16], "GS loaded");
    EXPECT_EQ(seen[24], "GS GSinit");
    EXPECT_EQ(seen[31], "FW FWinit");
}

TEST_F(PluginsTest, OneLibraryServesBothPadSlots) {
    Files files = completeFiles;
    files[pluginSlotPAD2] = "fixture_pad1.so";
    configure(files);
    loadAll();
    // The system's loader gives the same handle when one file is opened twice and only counts the
    // opens, so each slot must still release its own.
    EXPECT_EQ(pluginLib[pluginSlotPAD1], pluginLib[pluginSlotPAD2]);
    // Both lines carry the tag PAD1 because one library logged them. The argument alone tells it
    // which pad is meant.
    EXPECT_EQ(callsWith({"PADinit"}), (Lines{"PAD1 PADinit 1", "PAD1 PADinit 2"}));
    clearLog();
    pluginsRelease();
    // Unloaded once, when the second slot lets go.
    EXPECT_EQ(callsWith({"PAD1 unloaded"}).size(), 1u);
}

// A stdcall export removes its own arguments: thousands of calls of
// many-argument exports leave the stack pointer where it was, and the
// arguments and 64-bit results arrive intact.
TEST_F(PluginsTest, StdcallExportsKeepTheStackBalanced) {
    loadAll();
    unsetenv("KORIM_FIXTURE_LOG");  // keep the loop quick
    cdvdTD track = {};
    u64 sum = 0;
    u32 sectors = 0;
    // At one point of a loop body a sound caller has the same stack pointer
    // on every pass; a convention mismatch would move it by the arguments'
    // size on each pass.
    u32 first = 0, last = 0;
    for (u32 i = 0; i < 5000; ++i) {
        // The addresses cycle through 256 places of 8 bytes, and each value is read back before
        // its place is used again.
        const u32 gsAddress = 0x12000000 + (i & 0xFF) * 8;
        GSwrite64(gsAddress, (u64(i) << 32) | (i ^ 0x55AA));
        sum += GSread64(gsAddress);
        SPU2write(0x1F900000 + (i & 0x3F) * 2, static_cast<u16>(i));
        sum += SPU2read(0x1F900000 + (i & 0x3F) * 2);
        DEV9write32(0x10000000 + (i & 0xF) * 4, i * 3);
        sum += DEV9read32(0x10000000 + (i & 0xF) * 4);
        // Adds 1 for each call that returns 0, so the total equals the number of passes only if
        // all succeeded.
        sectors += CDVDreadTrack(i, 3) == 0;
        CDVDgetTD(static_cast<u8>(i), &track);
        sum += PAD1poll(static_cast<u8>(i));
        // Copies the x86 stack pointer at a fixed point of the loop. It is volatile so that the
        // compiler reads it on every pass instead of reusing an earlier value.
        asm volatile("mov %%esp, %0" : "=r"(last));
        if (i == 0) first = last;
    }
    EXPECT_EQ(first, last);

    // Computed without the plug-ins. Pass 1 adds 0x1000055AB for GS, 1 for SPU2, 3 for DEV9 and 2
    // for the pad, whose answer is i + 1 in eight bits and so returns to 0 at i = 255.
    u64 expected = 0;
    for (u32 i = 0; i < 5000; ++i)
        expected += ((u64(i) << 32) | (i ^ 0x55AA)) + static_cast<u16>(i) + i * 3 + static_cast<u8>(i + 1);
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(sectors, 5000u);
    // The buffer starts with the low byte of the last track read: 4999 is 0x1387, which leaves
    // 0x87.
    EXPECT_EQ(CDVDgetBuffer()[0], static_cast<u8>(4999));
}

TEST_F(PluginsTest, ExportsReceiveTheirArguments) {
    loadAll();
    clearLog();
    GSprintf(5, "%s-%d", "frame", 7);
    PAD1startPoll(1);
    PAD2startPoll(2);
    // A fixture export that puts a key event into this library, which the next PAD1keyEvent then
    // returns.
    void (*push)(u32, u32) = reinterpret_cast<void (*)(u32, u32)>(symbol(pluginSlotPAD1, "fixturePushKey"));
    push(0x1B, keyPress);
    KeyEvent* event = PAD1keyEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->key, 0x1Bu);
    EXPECT_EQ(event->event, keyPress);
    GSkeyEvent(event);
    // An event is handed out once. The other pad never sees it, since each library keeps its own.
    EXPECT_EQ(PAD1keyEvent(), nullptr);
    EXPECT_EQ(PAD2keyEvent(), nullptr);
    GSmakeSnapshot("snap\\");
    u128 fifo = {};
    GSreadFIFO(&fifo);
    // The first and last bytes together show that all 16 were filled.
    EXPECT_EQ(fifo.UC[0], 0xF0);
    EXPECT_EQ(fifo.UC[15], 0xFF);
    // PADkeyEvent appears once although it was called three times: the fixture logs it only when
    // there is an event to return.
    EXPECT_EQ(calls(), (Lines{"GS GSprintf 5 frame-7", "PAD1 PADstartPoll 1", "PAD2 PADstartPoll 2",
                              "PAD1 PADkeyEvent 1b 1", "GS GSkeyEvent 1b 1", "GS GSmakeSnapshot snap\\",
                              "GS GSreadFIFO " + hex8(&fifo)}));
}

TEST_F(PluginsTest, FreezeVariantsAnswerTheirSizeAndResult) {
    Files files = completeFiles;
    files[pluginSlotGS] = "fixture_gs_freeze.so";
    files[pluginSlotSPU2] = "fixture_spu2_freezefail.so";
    configure(files);
    loadAll();
    // A state is saved in two steps: the first call has no buffer and only asks for the size, then
    // the caller provides that many bytes for saving and loading.
    FreezeBlock block = {0, nullptr};
    EXPECT_EQ(GSfreeze(freezeSize, &block), 0);
    ASSERT_EQ(block.size, 1234);
    std::vector<u8> data(block.size);
    block.data = data.data();
    EXPECT_EQ(GSfreeze(freezeSave, &block), 0);
    EXPECT_EQ(GSfreeze(freezeLoad, &block), 0);
    EXPECT_EQ(callsWith({"GSfreeze 0"}), (Lines{"GS GSfreeze 0 1234 same"}));
    FreezeBlock spu2 = {0, nullptr};
    // The size is filled in even though the call fails, so a caller has to go by the result and
    // not by the size.
    EXPECT_EQ(SPU2freeze(freezeSize, &spu2), -1);
    EXPECT_EQ(spu2.size, 16);
}

// The joined path is held whole, and a configuration text without its
// terminator is read no further than its field.
TEST_F(PluginsTest, LongAndUnterminatedNamesAreHandledSafely) {
    std::string folder = temp.path() + "/" + std::string(100, 'd') + "/";
    std::snprintf(Config.PluginsDir, sizeof Config.PluginsDir, "%s", folder.c_str());
    // Fills the field to its last byte, leaving no terminator. A plain string read would run on
    // into whatever follows in Config.
    std::memset(Config.GS, 'g', sizeof Config.GS);
    EXPECT_EQ(pluginsLoad(), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    std::string path = folder + std::string(sizeof Config.GS, 'g');
    // Makes sure the case is worth testing: the joined path has to be longer than a 256-byte
    // buffer could hold with its terminator.
    ASSERT_GT(path.size(), 255u);
    const std::string prefix = "Could Not Load GS Plugin '" + path + "': ";
    // Only the beginning is compared, because the rest is the system's own wording.
    EXPECT_EQ(messages.texts[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(messages.texts[0].size(), prefix.size()) << "the system's reason follows";
}

// An empty plug-in folder is the working folder: a bare file name never
// makes the loader search the system's libraries.
TEST_F(PluginsTest, AnEmptyFolderIsTheWorkingFolder) {
    configure(completeFiles);
    const std::string gs = pluginPath(completeFiles[pluginSlotGS]);
    // The folder part of a fixture's path becomes the working folder, so the bare file names in
    // the configuration can be found there.
    ScopedWorkingDir fixtures(gs.substr(0, gs.rfind('/')));
    Config.PluginsDir[0] = '\0';
    loadAll();
    // Lets go of the libraries while their folder is still current, so the second half starts with
    // nothing loaded.
    pluginsRelease();

    // A library the process already has, found on the system's path but not here.
    ScopedWorkingDir empty(temp.path());
    // The system's loader searches its own folders for a name without a slash, and would succeed
    // with this one. A failure therefore shows that the name was tied to the working folder, which
    // is now empty of libraries.
    std::snprintf(Config.GS, sizeof Config.GS, "%s", "libc.so.6");
    EXPECT_EQ(pluginsLoad(), -1);
    ASSERT_EQ(messages.texts.size(), 1u);
    // The message shows the bare name as configured. Only its start is compared, since the
    // system's reason follows.
    EXPECT_EQ(messages.texts[0].rfind("Could Not Load GS Plugin 'libc.so.6': ", 0), 0u) << messages.texts[0];
}

}  // namespace
