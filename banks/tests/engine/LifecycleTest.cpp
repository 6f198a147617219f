// An instance's life with the library: the initial preset recalled on open, an open without an
// editor, the shared files saved by the last instance only, colours kept across a restart, and a
// user bank that cannot be saved.
#include "banks/PatchColours.h"
#include "banks/tests/BankTestLibrary.h"
#include "engine/DefaultProgram.h"
#include "engine/ParameterIndex.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/podoWnd.h"

#include "foundation/podoGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Every message box shown while the hook is set, as caption, a bar and text; SetUp clears it.
std::vector<std::string> boxes;
// Stands in for a message box: records it and answers idOk at once, so no test waits on a click.
int32_t recordBox(podoWnd *, const podoStr &caption, const podoStr &text, int32_t)
{
    boxes.push_back(std::string(caption.getNarrow()) + "|" + text.getNarrow());
    return podo::idOk;
}

// Registry selectors for the machine's and the user's values, in the form writeRegistryString and
// readRegistryString take them.
constexpr int32_t kMachine = 0x10000, kUser = 0x10001;

// An instance whose createEditor gives nullptr, so its open meets an editor that never came up.
class NoEditorQuorix : public TestQuorix
{
public:
    TestEditorBase *createEditor() override { return nullptr; }
};

class Lifecycle : public ::testing::Test
{
protected:
    // Each test starts as a first start: no user folder, no boxes recorded, the test library
    // written little-endian with category 12 added, and a registry that names that library's
    // folder.
    void SetUp() override
    {
        std::error_code ignored;
        fs::remove_all(userFolder(), ignored);
        boxes.clear();
        podo::setMessageBoxHook(recordBox);
        ASSERT_TRUE(content.write(lib.setup.folder, banks::kLittleEndianMark));
        // Category 12 with 35 patches "n0".."n34".
        PatchCategory twelve{};
        twelve.number = 12;
        banks::copyNameField(twelve.name, "Many");
        std::vector<PatchRecord> patches(35);
        // All 35 patches point at this one zeroed record of 727 values. It lives only until SetUp
        // returns, which is enough because writePatchFile has written it by then.
        ChannelProgram channel{};
        channel.numValues = 727;
        for (size_t j = 0; j < patches.size(); ++j) {
            banks::copyNameField(patches[j].name, ("n" + std::to_string(j)).c_str());
            patches[j].numChannels = 1;
            patches[j].channels = &channel;
        }
        twelve.patches = patches.data();
        twelve.numPatches = 35;
        ASSERT_TRUE(banks::writePatchFile(lib.setup.folder, twelve, banks::kLittleEndianMark));
        resetRegistry();
    }
    void TearDown() override
    {
        // Path is left empty rather than naming lib's folder, which goes away with the fixture.
        podo::setMessageBoxHook(nullptr);
        resetRegistry("");
    }
    // Forgets every registry value, then names the application folder.
    void resetRegistry(const char *appFolder = nullptr)
    {
        std::error_code ignored;
        // Removing the whole registry folder also drops any Initial Preset an earlier case wrote.
        fs::remove_all(testHome() + "/registry", ignored);
        KestraneVST identity;
        ASSERT_TRUE(identity.writeMachineRegistryString("Path", appFolder ? podoStr(appFolder) : lib.setup.folder));
    }
    static void setPreset(int32_t selector, const char *text)
    {
        KestraneVST identity;
        ASSERT_TRUE(identity.writeRegistryString(selector, "Initial Preset", text));
    }
    // The category number and patch index channel 0's sound came from, or -1/-1.
    static std::pair<int32_t, int32_t> channelZeroSource(TestQuorix &q)
    {
        int32_t category = -1, patch = -1;
        if (!q.getChannelPatchSource(0, &category, &patch))
            return {-1, -1};
        // getChannelPatchSource gives a table index, but a preset string holds the category's
        // number, so the index is turned into a number: 012034 then compares as {12, 34}.
        return {patchCategories[category].number, patch};
    }
    static bool userFileExists(const char *name) { return fs::exists(userFolder() + name); }

    LibraryFolder lib;
    TestLibrary content;
};

} // namespace

// A preset string is read as one number n: category number n / 1000 and patch n % 1000, with
// trailing text ignored, and a user value wins over the machine one. With no preset, or one naming
// a category past the number table or a negative patch, channel 0 holds patch 0 of category 50.
// Worked: 12007 gives category 12, patch 7.
TEST_F(Lifecycle, OpenRecallsTheInitialPresetTheRegistryNames)
{
    struct Case {
        const char *machine, *user;
        std::pair<int32_t, int32_t> recalled;
    };
    const Case cases[] = {
        {nullptr, nullptr, {50, 0}},
        {"012034", nullptr, {12, 34}},
        {"012034", "050001", {50, 1}},
        {nullptr, "12007 and more", {12, 7}},
        {nullptr, "5000000", {50, 0}}, // category 5000: beyond the number table
        {nullptr, "-5", {50, 0}},      // patch -5
        {"999999999999", nullptr, {50, 0}},
        {nullptr, "none", {-1, -1}},   // no number: category 0, which this library lacks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.machine ? c.machine : "-") << " / " << (c.user ? c.user : "-"));
        // The registry is cleared each pass, so a preset from an earlier case never carries over.
        resetRegistry();
        if (c.machine)
            setPreset(kMachine, c.machine);
        if (c.user)
            setPreset(kUser, c.user);
        TestQuorix q;
        q.openEditor();
        EXPECT_EQ(channelZeroSource(q), c.recalled);
    }
    // None of these strings, however odd, brings up a box.
    EXPECT_TRUE(boxes.empty());
}

// setInitialPreset takes a table index and a patch, and refuses an index past the table or a
// negative patch. It stores the category's number and the patch with three digits each: the index
// of 12 with patch 5 gives 012005. The first instance is closed before the value is read, and a
// new one opens with it.
TEST_F(Lifecycle, InitialPresetIsStoredAsCategoryNumberAndPatch)
{
    {
        TestQuorix q;
        EXPECT_TRUE(q.setInitialPreset(patchCategoryIndex[12], 5));
        EXPECT_FALSE(q.setInitialPreset(numPatchCategories, 5));
        EXPECT_FALSE(q.setInitialPreset(patchCategoryIndex[12], -1));
    }
    KestraneVST identity;
    podoStr text;
    ASSERT_TRUE(identity.readRegistryString(kUser, "Initial Preset", &text));
    EXPECT_EQ(text, podoStr("012005"));
    TestQuorix q;
    q.openEditor();
    EXPECT_EQ(channelZeroSource(q), (std::pair<int32_t, int32_t>{12, 5}));
}

// An editor that fails to come up is a construction failure only where the build has an editor.
#ifdef QUORIX_TEST_EDITOR
TEST_F(Lifecycle, AnOpenWithoutAnEditorStillRecallsThePresetButSavesNothing)
{
    // Stored before the open, so the open has a preset to recall.
    setPreset(kUser, "012003");
    {
        NoEditorQuorix q;
        // Construction writes a colour file when none exists; removing it here lets the end of the
        // test show that the close wrote nothing.
        fs::remove(userFolder() + "Quorix.plc");
        q.dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        // One box, from the editor that did not come up, and no other.
        EXPECT_EQ(boxes, (std::vector<std::string>{"Kestrane Quorix|creator\n\neditor"}));
        EXPECT_TRUE(q.hasConstructionFailed());
        EXPECT_EQ(channelZeroSource(q), (std::pair<int32_t, int32_t>{12, 3})) << "the rest of the open ran";
        EXPECT_EQ(q.getAeffect()->flags & effFlagsHasEditor, 0);
    }
    EXPECT_EQ(patchCategories, nullptr) << "the library is freed all the same";
    for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"})
        EXPECT_FALSE(userFileExists(name)) << name;
}
#endif

// The first instance writes a colour file when there is none. Closing the second saves nothing and
// keeps the shared library; only closing the last saves all three files and frees the tables.
TEST_F(Lifecycle, OnlyTheLastInstanceSavesTheSharedFilesAndFreesTheLibrary)
{
    auto first = std::make_unique<TestQuorix>();
    EXPECT_TRUE(userFileExists("Quorix.plc")) << "no colour file yet: one is written from the library";
    auto second = std::make_unique<TestQuorix>();
    // Removed after both instances are up, so the checks below show which close wrote them.
    for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"})
        fs::remove(userFolder() + name);

    // Kept to show that the second close neither freed nor reloaded the tables.
    PatchCategory *library = patchCategories;
    second.reset();
    EXPECT_EQ(patchCategories, library);
    for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"})
        EXPECT_FALSE(userFileExists(name)) << name;

    first.reset();
    EXPECT_EQ(patchCategories, nullptr);
    EXPECT_EQ(numSampleBanks, 0);
    for (const char *name : {"Quorix.con", "Quorix.atm", "Quorix.plc"})
        EXPECT_TRUE(userFileExists(name)) << name;
}

// Colours are set in the tables the way the browser would set them. One is saved by
// writePatchColors and another only when the last instance closes, and a new instance reads both
// back.
TEST_F(Lifecycle, ColoursOfFactoryAndUserPatchesSurviveARestart)
{
    int32_t user = 0;
    {
        TestQuorix q;
        // A table index: the third user bank, whose patch 100 is changed.
        user = firstUserCategory + 2;
        patchCategories[patchCategoryIndex[50]].patches[1].colour = 6; // the browser's change
        patchCategories[user].patches[100].colour = 8;
        EXPECT_TRUE(q.writePatchColors());
        patchCategories[patchCategoryIndex[12]].patches[0].colour = 5; // saved by the last close
    }
    TestQuorix q;
    EXPECT_EQ(+patchCategories[patchCategoryIndex[50]].patches[1].colour, 6);
    // A patch nobody touched keeps the colour it was loaded with.
    EXPECT_EQ(+patchCategories[patchCategoryIndex[50]].patches[0].colour, 1) << "a single, as loaded";
    EXPECT_EQ(+patchCategories[user].patches[100].colour, 8);
    EXPECT_EQ(+patchCategories[patchCategoryIndex[12]].patches[0].colour, 5);
}

// A colour file the start refuses is the user's work all the same: it is kept under a backup name
// before the fresh one is written.
TEST_F(Lifecycle, ARefusedColourFileIsBackedUpBeforeItIsReplaced)
{
    { TestQuorix first; } // makes the user folder and its files
    // Overwritten with text that is not a colour file, so the next start refuses it.
    const std::string colours = userFolder() + "Quorix.plc";
    const std::string damaged = "ORVANEX -Quorix    -not a colour file at all";
    std::ofstream(colours, std::ios::binary | std::ios::trunc) << damaged;
    {
        TestQuorix q;
        // Said in the log the instance writes.
        std::ifstream in(podo::logFilePath.getNarrow(), std::ios::binary);
        std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The path as the system writes it: either separator.
        std::string wanted = colours + " : not read; kept under its backup name";
        // Separators are made alike on both sides, so the match holds whichever one the system
        // wrote.
        std::replace(said.begin(), said.end(), '\\', '/');
        std::replace(wanted.begin(), wanted.end(), '\\', '/');
        EXPECT_NE(said.find(wanted), std::string::npos)
            << podo::logFilePath.getNarrow() << "\n" << said;
    }
    // Exactly one backup is expected, named with the colour file's name followed by a dot and a
    // suffix.
    std::vector<std::string> backups;
    for (const auto &entry : fs::directory_iterator(userFolder()))
        if (entry.path().filename().string().rfind("Quorix.plc.", 0) == 0)
            backups.push_back(entry.path().string());
    ASSERT_EQ(backups.size(), 1u);
    auto contents = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(contents(backups[0]), damaged);
    EXPECT_NE(contents(colours), damaged) << "a fresh file in its place";

    // A start without the file writes one and backs nothing up.
    fs::remove(backups[0]);
    fs::remove(colours);
    { TestQuorix q; }
    EXPECT_TRUE(fs::exists(colours));
    // No file was refused, so no .bak file appears.
    size_t extra = 0;
    for (const auto &entry : fs::directory_iterator(userFolder()))
        extra += entry.path().extension() == ".bak";
    EXPECT_EQ(extra, 0u);
}

// A wave whose wavetable file is missing plays nothing, yet the user bank and the song saved
// meanwhile are the ones saved with the file: once it is back, the wave sounds again.
TEST_F(Lifecycle, AWaveKeepsItsNumberThroughSavesMadeWhileItsFileIsMissing)
{
    // Channel 0's first oscillator wave parameter.
    const int32_t wave = engine::parameterIndex(0, engine::local::OscWave);
    // Wave number 2 * 128 + 1 = 257, which is category 2, position 1, scaled over 16384 wave
    // numbers.
    const float sines = (2 * 128 + 1) / 16384.0f;
    const std::string bankFile = userFolder() + "120 User 1.usr";
    // Channel 0 recalled from the first user bank's first patch, or from a song, plays a key.
    auto play = [](TestQuorix &q, const std::vector<uint8_t> *song) {
        q.setSampleRate(44100.0f);
        q.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        q.setParameterValue(engine::master::Volume, 0.70710678f);
        q.setParameterValue(engine::master::VoiceLimit, 1.0f);
        // When a song chunk is given it replaces the program; otherwise the first user bank's
        // first patch is recalled.
        if (song)
            q.dispatcher(effSetChunk, 0, intptr_t(song->size()), const_cast<uint8_t *>(song->data()), 0.0f);
        else
            q.recallPatch(0, firstUserCategory, 0);
        std::vector<float> outputs[4];
        float *pointers[4];
        for (int i = 0; i < 4; ++i) {
            outputs[i].assign(4410, 0.0f);
            pointers[i] = outputs[i].data();
        }
        q.processReplacing(nullptr, pointers, 64);
        q.handleMidiMessage(0, 0x90, 60, 100);
        q.processReplacing(nullptr, pointers, 4410);
        return outputs[0];
    };
    // What a save keeps: the song and the user bank.
    auto save = [&](TestQuorix &q) {
        q.setCurrentChannel(0);
        EXPECT_EQ(q.storePatch(firstUserCategory, 0, false), 0);
        EXPECT_TRUE(q.saveUserBanks(firstUserCategory));
        void *data = nullptr;
        const intptr_t size = q.dispatcher(effGetChunk, 0, 0, &data, 0.0f);
        return std::pair{std::vector<uint8_t>(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size),
                         readBytes(bankFile)};
    };
    auto loudest = [](const std::vector<float> &audio) {
        float most = 0.0f;
        for (float sample : audio)
            most = std::max(most, std::fabs(sample));
        return most;
    };

    std::vector<float> heard;
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> withFile, withoutFile;
    {
        TestQuorix q;
        using namespace engine::local;
        // Channel 0 on, mode 0, first oscillator on the sines wave, second oscillator on wave 0.
        for (const auto &[localId, value] : {std::pair{On, 1.0f}, {Mode, 0.0f}, {OscWave, sines}, {OscWave + 1, 0.0f},
                                             {AmpEnvelope + 2, 1.0f}}) // held at full level
            q.setParameterValue(engine::parameterIndex(0, localId), value);
        // Saved before playing, because play recalls this very patch.
        save(q);
        heard = play(q, nullptr);
        withFile = save(q);
    }
    ASSERT_GT(loudest(heard), 0.01f);

    // Category 2's wavetable file; without it, wave 257 leads to nothing.
    const fs::path file = lib.folder.root / "002 Melodic.wvt";
    const std::vector<uint8_t> wavetables = readBytes(file.string());
    fs::remove(file);
    {
        TestQuorix q;
        EXPECT_LT(loudest(play(q, nullptr)), 1e-6f) << "no wave, no sound";
        // The parameter keeps its wave number even though no table answers it, and its text says
        // <empty>.
        EXPECT_EQ(q.getParameterValue(wave), sines);
        podoStr text;
        q.parameterText(wave, sines, text);
        EXPECT_EQ(std::string(text.getNarrow()), "<empty>");
        withoutFile = save(q);
        EXPECT_TRUE(withoutFile.first == withFile.first) << "the song";
        EXPECT_TRUE(withoutFile.second == withFile.second) << "the user bank";
    }

    writeBytes(file.string(), wavetables);
    {
        TestQuorix q;
        // Sample for sample what was heard before the file went away.
        EXPECT_TRUE(play(q, nullptr) == heard) << "the user bank";
    }
    {
        TestQuorix q;
        EXPECT_GT(loudest(play(q, &withoutFile.first)), 0.01f) << "the song";
    }
}

// A directory where the second user bank's file belongs makes that bank's save fail with one box.
// The user path stays as it was, and the next bank and the automation still save.
TEST_F(Lifecycle, AUserBankThatCannotBeSavedLeavesTheUserFolderInPlace)
{
    TestQuorix q;
    const podoStr folder = q.getUserPath();
    const int32_t bank = firstUserCategory + 1;
    const std::string path = userFolder() + "121 User 2.usr";
    fs::remove(path);
    fs::create_directory(path); // nothing can be renamed over it
    EXPECT_FALSE(q.saveUserBanks(bank));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(q.getUserPath(), folder);
    EXPECT_TRUE(q.saveUserBanks(bank + 1));
    EXPECT_TRUE(userFileExists("122 User 3.usr"));
    EXPECT_EQ(q.saveAutomation(), 0);
    EXPECT_TRUE(userFileExists("Quorix.atm"));
    fs::remove(path);
}

// The global default program is zeroed first, and the instance must fill it before it writes empty
// user patches. The first user bank's first patch then holds one channel of its values, plus its
// chorus and reverb globals.
TEST_F(Lifecycle, EmptyUserPatchesOfTheFirstStartHoldTheDefaultProgram)
{
    std::memset(static_cast<void *>(&defaultProgram), 0, sizeof defaultProgram); // as a new process has it
    TestQuorix q;
    ASSERT_TRUE(userFileExists("120 User 1.usr"));
    const PatchRecord &patch = patchCategories[firstUserCategory].patches[0];
    ASSERT_EQ(+patch.numChannels, 1);
    for (int32_t v = 0; v < banks::kChannelProgramValues; ++v)
        ASSERT_EQ(patch.channels[0].values[v], +defaultProgram.values[engine::parameterIndex(0, 17 + v)]) << v;
    for (int32_t g = 0; g < 8; ++g)
        EXPECT_EQ(patch.globals[g], +defaultProgram.values[engine::master::ChorusFirst + g]) << g;
    // Global 8, the tempo slot, is 0.
    EXPECT_EQ(patch.globals[8], 0.0f);
    // A nonzero default volume shows the program was filled, so the checks above did not compare
    // zeros with zeros.
    EXPECT_NE(+defaultProgram.values[engine::parameterIndex(0, engine::local::Volume)], 0.0f);
}
