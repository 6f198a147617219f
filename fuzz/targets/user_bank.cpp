// User banks (".usr"): any bytes through the bank reader, then the same bytes as the middle
// bank of a user folder, between two sound banks, through the loader.
//
// What must hold: a bank read whole has counts within the table's limits and writes back, its
// colour codes as they came, in either byte order to a file that reads the same; a damaged one
// holds no patches and tells the user once. In the folder the banks around it load as written;
// a bank read whole keeps its file; a damaged one is kept under its backup name, byte for byte,
// and renewed empty under its own number, with a file that reads back as the renewed bank.
#include "banks/UserBanks.h"
#include "engine/FileBackup.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace banks;
using fuzz::CountingReport;

namespace {

// Builds the setup every read here uses. emptyPatch keeps a pointer to the template, so the
// template must outlive the setup; the fixture that holds it is static.
UserBankSetup userSetup(const std::string &folder, CountingReport &report, const EmptyPatchTemplate &empty)
{
    UserBankSetup setup;
    // Assigns through the base reference, so only the BankLoadSetup part is overwritten and the
    // fields set below keep what this function gives them.
    static_cast<BankLoadSetup &>(setup) = fuzz::loadSetup(folder, &report);
    setup.emptyPatch = &empty;
    // A damaged bank's file is moved aside through engine::moveToBackup; checkFolderLoad then
    // expects exactly one file whose name starts with "121 Fuzz.usr." and holds the input
    // unchanged.
    setup.backup = [](const podoStr &path) { return engine::moveToBackup(path); };
    return setup;
}

// Compares names byte for byte, then colour and counts, then each channel's name and values, then
// the globals. Floats are compared by their bits, so 0.0 and -0.0 count as different while two
// NaNs with the same bits count as equal.
bool samePatch(const PatchRecord &a, const PatchRecord &b)
{
    if (std::memcmp(a.name, b.name, kNameSize) != 0 || a.colour != b.colour || a.numChannels != b.numChannels ||
        a.numGlobalValues != b.numGlobalValues)
        return false;
    // Both patches have the same channel count by this point, so walking a's channels stays within
    // b's.
    for (int16_t c = 0; c < a.numChannels; ++c) {
        const ChannelProgram &x = a.channels[c], &y = b.channels[c];
        if (std::memcmp(x.name, y.name, kNameSize) != 0 || x.numValues != y.numValues ||
            std::memcmp(x.values, y.values, sizeof(float) * static_cast<size_t>(x.numValues)) != 0)
            return false;
    }
    return std::memcmp(a.globals, b.globals, sizeof(float) * static_cast<size_t>(a.numGlobalValues)) == 0;
}

// Looks only at the patches; number, name, type and capacity are left to the callers, which check
// number and name themselves.
bool samePatches(const PatchCategory &a, const PatchCategory &b)
{
    if (a.numPatches != b.numPatches)
        return false;
    for (int32_t j = 0; j < a.numPatches; ++j)
        if (!samePatch(a.patches[j], b.patches[j]))
            return false;
    return true;
}

// combinations counts patches with more than one channel and singles counts the rest. For the
// fixture bank, Lead has 1 channel and Split has 2, so combinations is 1 and singles is 1.
void checkLoaded(const PatchCategory &category, int32_t combinations, int32_t singles)
{
    FUZZ_CHECK(category.numPatches >= 1 && category.numPatches <= kMaxPatchesPerCategory);
    FUZZ_CHECK(category.patches && category.patchCapacity >= category.numPatches);
    int32_t combined = 0;
    for (int32_t j = 0; j < category.numPatches; ++j) {
        const PatchRecord &p = category.patches[j];
        FUZZ_CHECK(p.channels && p.numChannels >= 1 && p.numChannels <= kMaxChannelsPerPatch);
        FUZZ_CHECK(p.globals && p.numGlobalValues >= 1 && p.numGlobalValues <= kPatchGlobalValues);
        for (int16_t c = 0; c < p.numChannels; ++c)
            FUZZ_CHECK(p.channels[c].numValues >= 1 && p.channels[c].numValues <= kChannelProgramValues);
        combined += p.numChannels > 1;
    }
    FUZZ_CHECK(combinations == combined && singles == category.numPatches - combined);
}

// The renewed bank: every patch the empty patch, under the bank's own number.
void checkRenewed(const PatchCategory &category, int32_t number, const EmptyPatchTemplate &empty)
{
    FUZZ_CHECK(category.number == number && category.type == 3);
    // A renewed bank fills every slot up to kMaxPatchesPerCategory, each with the empty patch.
    FUZZ_CHECK(category.numPatches == kMaxPatchesPerCategory && category.patches);
    for (int32_t j = 0; j < category.numPatches; ++j) {
        const PatchRecord &p = category.patches[j];
        FUZZ_CHECK(std::strcmp(p.name, "<empty>") == 0 && p.numChannels == 1);
        FUZZ_CHECK(p.channels[0].numValues == kChannelProgramValues);
        // Whole template arrays are compared, which holds because numValues was just checked to be
        // kChannelProgramValues.
        FUZZ_CHECK(std::memcmp(p.channels[0].values, empty.values, sizeof empty.values) == 0);
        FUZZ_CHECK(p.numGlobalValues == kPatchGlobalValues);
        FUZZ_CHECK(std::memcmp(p.globals, empty.globals, sizeof empty.globals) == 0);
    }
}

// Reads one bank from memory, returning patches, counts and result through the arguments. The
// patches it allocates stay with category until freePatchCategory is called.
UserBankResult readBank(const uint8_t *data, size_t size, const UserBankSetup &setup, PatchCategory &category,
                        int32_t &combinations, int32_t &singles)
{
    MemoryBankSource source(data, size);
    BankReader reader(source);
    return readUserBankFile(reader, setup, 1, "fuzz", category, combinations, singles);
}


// Two sound banks written by the writer, and the empty patch the renewals use.
struct Fixture {
    EmptyPatchTemplate empty{};
    std::vector<uint8_t> before, after;
    PatchCategory beforeBank{}, afterBank{};

    Fixture()
    {
        // Every value lies in 0..1; for example v = 150 gives 150 % 101 = 49, so 0.49.
        for (int32_t v = 0; v < kChannelProgramValues; ++v)
            empty.values[v] = static_cast<float>(v % 101) / 100.0f;
        for (int32_t g = 0; g < kPatchGlobalValues; ++g)
            empty.globals[g] = 0.125f * static_cast<float>(g);
        // Channels 0 and 2 hold 30 values and channel 1 holds the full count. Split uses channels
        // 1 and 2, so its two channels differ in length. Values follow (v*7+c)%13/12; for example
        // v=2, c=1 gives 15%13=2, so 2/12.
        static ChannelProgram channels[3] = {};
        for (int c = 0; c < 3; ++c) {
            channels[c].numValues = c == 1 ? kChannelProgramValues : 30;
            for (int32_t v = 0; v < channels[c].numValues; ++v)
                channels[c].values[v] = static_cast<float>((v * 7 + c) % 13) / 12.0f;
            copyNameField(channels[c].name, c == 0 ? "Lead" : c == 1 ? "Lower" : "Upper");
        }
        // Lead carries only the first three globals, while Split carries the whole array,
        // including the 120 that lies outside 0..1.
        static float globals[kPatchGlobalValues] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 120.0f};
        PatchRecord patches[2] = {};
        copyNameField(patches[0].name, "Lead");
        patches[0].colour = 4;
        patches[0].numChannels = 1;
        patches[0].channels = &channels[0];
        patches[0].numGlobalValues = 3;
        patches[0].globals = globals;
        copyNameField(patches[1].name, "Split");
        patches[1].colour = 8;
        patches[1].numChannels = 2;
        patches[1].channels = &channels[1];
        patches[1].numGlobalValues = kPatchGlobalValues;
        patches[1].globals = globals;
        PatchCategory category{};
        category.numPatches = 2;
        category.patches = patches;
        // before is encoded in the machine's byte order and after in the other, so the folder load
        // has to read both orders.
        const uint8_t mark = machineByteOrderMark();
        before = encodeUserBank(category, mark, &empty);
        after = encodeUserBank(category, mark == kLittleEndianMark ? kBigEndianMark : kLittleEndianMark, &empty);
        CountingReport report;
        const UserBankSetup setup = userSetup("", report, empty);
        int32_t c = 0, s = 0;
        // c and s are overwritten by each read and never checked here.
        if (readBank(before.data(), before.size(), setup, beforeBank, c, s) != UserBankResult::loaded ||
            readBank(after.data(), after.size(), setup, afterBank, c, s) != UserBankResult::loaded)
            fuzz::fail(__FILE__, __LINE__, "fixture banks not readable");
    }
};

void checkFolderLoad(const Fixture &fx, const uint8_t *data, size_t size, const PatchCategory &fromMemory, bool loaded)
{
    // Each run gets a fresh folder, so backups from earlier inputs cannot be counted.
    const std::string folder = fuzz::freshFolder("user");
    fuzz::writeFile(folder + "120 Before.usr", fx.before);
    fuzz::writeFile(folder + "121 Fuzz.usr", data, size);
    fuzz::writeFile(folder + "122 After.usr", fx.after);
    CountingReport report;
    const UserBankSetup setup = userSetup(folder, report, fx.empty);
    // Clears the categories left by earlier reads, so after the load exactly the three banks here
    // exist, starting at index 0.
    freePatches(setup);
    FUZZ_CHECK(loadUserBanks(setup));
    // The memory read and the folder load have to agree: a box appears exactly when the memory
    // read failed, and only once.
    FUZZ_CHECK(report.boxes == (loaded ? 0 : 1));
    FUZZ_CHECK(firstUserCategory == 0 && numPatchCategories == 3);
    const PatchCategory &first = patchCategories[0], &middle = patchCategories[1], &last = patchCategories[2];
    FUZZ_CHECK(first.number == 120 && std::strcmp(first.name, "Before") == 0 && samePatches(first, fx.beforeBank));
    FUZZ_CHECK(last.number == 122 && std::strcmp(last.name, "After") == 0 && samePatches(last, fx.afterBank));
    // patchCategoryIndex maps a bank number to its position, and the damaged middle bank still
    // keeps position 1.
    FUZZ_CHECK(patchCategoryIndex[120] == 0 && patchCategoryIndex[121] == 1 && patchCategoryIndex[122] == 2);
    FUZZ_CHECK(fuzz::readFile(folder + "120 Before.usr") == fx.before);
    FUZZ_CHECK(fuzz::readFile(folder + "122 After.usr") == fx.after);

    const std::vector<uint8_t> input(data, data + size);
    int backups = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Any name that extends the bank's file name counts as a backup, whatever follows the dot.
        if (name.rfind("121 Fuzz.usr.", 0) == 0) {
            ++backups;
            FUZZ_CHECK(fuzz::readFile(entry.path().string()) == input);
        }
    }
    // A bank read whole keeps its file exactly as written, with no backup made.
    if (loaded) {
        FUZZ_CHECK(middle.number == 121 && std::strcmp(middle.name, "Fuzz") == 0);
        FUZZ_CHECK(samePatches(middle, fromMemory));
        FUZZ_CHECK(backups == 0 && fuzz::readFile(folder + "121 Fuzz.usr") == input);
    } else {
        checkRenewed(middle, 121, fx.empty);
        FUZZ_CHECK(backups == 1 && !std::filesystem::exists(folder + "121 Fuzz.usr"));
        // The renewed file is found through bankFilePath under the middle bank's name, then read
        // back and compared with the renewed bank in memory.
        const std::vector<uint8_t> renewed = fuzz::readFile(std::string(bankFilePath(podoStr(folder.c_str()), 121,
                                                                                  middle.name, ".usr").getNarrow()));
        PatchCategory again{};
        int32_t c = 0, s = 0;
        FUZZ_CHECK(readBank(renewed.data(), renewed.size(), setup, again, c, s) == UserBankResult::loaded);
        FUZZ_CHECK(samePatches(again, middle));
        freePatchCategory(again);
    }
    // Releases the folder's categories before the next input.
    freePatches(setup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::temporaryHome();
    // Built once for the process; its encoded banks and template are shared by every input.
    static const Fixture fixture;
    CountingReport report;
    const UserBankSetup setup = userSetup("", report, fixture.empty);
    PatchCategory category{};
    category.number = 121;
    copyNameField(category.name, "Fuzz");
    int32_t combinations = 0, singles = 0;
    const UserBankResult result = readBank(data, size, setup, category, combinations, singles);
    // No input may drive the reader to report out of memory.
    FUZZ_CHECK(result != UserBankResult::outOfMemory);
    const bool loaded = result == UserBankResult::loaded;
    if (loaded) {
        FUZZ_CHECK(report.boxes == 0);
        checkLoaded(category, combinations, singles);
        // Round trip: the bank read from the input is encoded in both byte orders, and each
        // encoding must read back as the same patches.
        for (uint8_t mark : {kLittleEndianMark, kBigEndianMark}) {
            const std::vector<uint8_t> bytes = encodeUserBank(category, mark, &fixture.empty);
            PatchCategory again{};
            int32_t c = 0, s = 0;
            FUZZ_CHECK(readBank(bytes.data(), bytes.size(), setup, again, c, s) == UserBankResult::loaded);
            FUZZ_CHECK(samePatches(category, again));
            freePatchCategory(again);
        }
    } else {
        FUZZ_CHECK(report.boxes == 1);
        // A failed read leaves no patches behind in category.
        FUZZ_CHECK(category.patches == nullptr && category.numPatches == 0);
    }
    // category is handed over as the memory result before it is freed below.
    checkFolderLoad(fixture, data, size, category, loaded);
    freePatchCategory(category);
    return 0;
}
