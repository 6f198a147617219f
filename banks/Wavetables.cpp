/*
 * Reads every ".wvt" file of a folder into a fresh WavetableTables and swaps it into the three
 * globals, so the old tables are freed with the temporary. readWavetableCategory parses one file
 * through BankReader in this order: header, kind, count, then per record a name, a key-follow
 * byte, a wave count and four int16 values per zone. wavetableCategoryIndex maps a category
 * number, taken from the file name, to its slot in the array. waveLocation, findWavetable and
 * findZone use that map to turn a one-based wave number into a category and position and then into
 * a zone. encodeWavetableCategory writes the same layout back.
 */
#include "banks/Wavetables.h"

#include "foundation/podoFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <utility>

int32_t numWavetableCategories = 0;
WavetableCategory *wavetableCategories = nullptr;
// Indexed by category number and holding the slot in wavetableCategories. It is filled by
// swapWavetableTables from a WavetableTables, whose constructor sets every entry to kNoIndex.
int32_t wavetableCategoryIndex[banks::kBankNumberCount] = {};

namespace banks {

namespace {

// Messages handed to the shared header and damage reports for wavetable files.
constexpr BankFileTexts kWavetableTexts = {
    "Wavetables file ID is not correct : ",
    "Wavetables file ID is not correct.",
    "wavetable file is damaged: ",
    "Wavetables file is damaged.",
    "Wavetable endian doesn't matched.",
    "wavetable file version is not supported.",
    "Wavetables file version is not supported.",
};

void reportDamage(const BankLoadSetup &setup, int index, const char *name, const podoStr &path,
                  const podoStr &what)
{
    reportBankDamage(setup, kWavetableTexts, index, name, path, what);
}

// A stored name as text: at most 24 characters, terminated.
podoStr storedName(const char (&field)[kNameSize])
{
    // The extra zeroed byte ends the text even when the stored field uses all kNameSize
    // characters.
    char name[kNameSize + 1] = {};
    std::memcpy(name, field, kNameSize);
    return podoStr(name);
}

} // namespace

bool readWavetableCategory(BankReader &reader, const BankLoadSetup &setup, int index, const podoStr &path,
                           WavetableCategory &category)
{
    const char *name = category.name;
    // name points at category.name, which readWavetableTables has already set from the file stem.
    if (!readVersionOneHeader(reader, BankKind::wavetables, setup, index, name, path, kWavetableTexts))
        return false;
    int32_t kind = 0, count = 0;
    // A failed read leaves count at whatever was read so far, so the message may show 0.
    if (!reader.i32(kind) || !reader.i32(count) || count < 0) {
        reportDamage(setup, index, name, path, formatText("count = %d", count));
        return false;
    }
    category.kind = kind;
    if (count > kMaxWavetablesPerCategory) {
        reportBankError(setup, index, name, path, "Too many wavetables in a category.",
                        "too many wavetables in a category.");
        return false;
    }
    // Each record takes at least kWavetableRecordHead bytes, so a count the rest of the file
    // cannot hold is refused before anything is allocated. The product is taken in 64 bits so it
    // cannot overflow.
    if (static_cast<uint64_t>(count) * kWavetableRecordHead > reader.remaining()) {
        reportDamage(setup, index, name, path,
                     formatText("count = %d in %" PRIu64 " bytes", count, reader.remaining()));
        return false;
    }
    if (count > 0) {
        // Zero-initialised, so records not yet reached keep null zones and zero numWaves, and
        // freeWavetableCategory can free a partly read category.
        category.wavetables = new (std::nothrow) WavetableRecord[count]();
        if (!category.wavetables) {
            reportBankError(setup, index, name, path, "memory allocation for wavetables is failed.",
                            "Memory allocation for wavetables is failed.");
            return false;
        }
    }
    // Set before the records are read, so after a failure part-way through the caller can free
    // every record allocated so far.
    category.count = count;
    for (int32_t k = 0; k < count; ++k) {
        WavetableRecord &wavetable = category.wavetables[k];
        char stored[kNameSize];
        uint8_t follow = 0;
        int16_t numWaves = 0;
        if (!reader.bytes(stored, sizeof stored) || !reader.u8(follow) || !reader.i16(numWaves)) {
            reportDamage(setup, index, name, path, formatText("(%03d) the file ends in the record", k));
            return false;
        }
        std::memcpy(wavetable.name, stored, sizeof stored);
        // Any nonzero stored byte becomes kKeyFollowSemitone.
        wavetable.keyFollow = follow != 0 ? kKeyFollowSemitone : 0;
        const podoStr waveName = storedName(wavetable.name);
        if (numWaves > kMaxZonesPerWavetable) {
            reportBankError(setup, index, name, path,
                            formatText("(%03d %s) too many waves in wavetables", k, waveName.getNarrow()),
                            "Too many waves in a wavetables.");
            return false;
        }
        // A negative count, or zones that would need more bytes than remain, count as damage. This
        // bounds the zone reads below by what is left in the file.
        if (numWaves < 0 || static_cast<uint64_t>(numWaves) * kZoneSize > reader.remaining()) {
            reportDamage(setup, index, name, path,
                         formatText("(%03d %s) numWaves = %d in %" PRIu64 " bytes", k, waveName.getNarrow(),
                                    numWaves, reader.remaining()));
            return false;
        }
        // A record without waves keeps null zones and stays valid.
        if (numWaves == 0)
            continue;
        // The zones are attached to the record only after all of them are read.
        KeyZone *zones = new (std::nothrow) KeyZone[numWaves]();
        if (!zones) {
            reportBankError(setup, index, name, path,
                            formatText("(%03d %s) memory allocation for waves is failed.", k, waveName.getNarrow()),
                            "Memory allocation for waves is failed.");
            return false;
        }
        // Each zone is four int16 values in the order sampleBank, sample, rootKey, upperKey.
        for (int16_t z = 0; z < numWaves; ++z) {
            KeyZone &zone = zones[z];
            reader.i16(zone.sampleBank);
            reader.i16(zone.sample);
            reader.i16(zone.rootKey);
            reader.i16(zone.upperKey);
            // Note starts index the key-frequency table with it.
            zone.rootKey = std::clamp<int16_t>(zone.rootKey, 0, 127);
        }
        // zones and numWaves are set together, so the free loops always see a matching pointer and
        // count.
        wavetable.zones = zones;
        wavetable.numWaves = numWaves;
    }
    return true;
}

// Numbers that no file carries map to kNoIndex, which the lookups reject.
WavetableTables::WavetableTables() { std::fill(std::begin(index), std::end(index), kNoIndex); }

// After swapWavetableTables this destructor holds, and frees, the tables that were installed
// before.
WavetableTables::~WavetableTables()
{
    for (int32_t i = 0; i < count && categories; ++i)
        freeWavetableCategory(categories[i]);
    delete[] categories;
}

bool readWavetableTables(const BankLoadSetup &setup, WavetableTables &into)
{
    podoStr stems[kMaxBankFiles];
    const int n = listBankFiles(setup.folder, ".wvt", 0, stems, &setup);
    // With no files, categories stays null and count 0.
    if (n > 0) {
        into.categories = new (std::nothrow) WavetableCategory[n]();
        if (!into.categories) {
            setup.showError("Memory allocation for wavetable list is failed.", "");
            return false;
        }
    }
    into.count = n;
    int32_t total = 0, melody = 0, drum = 0;
    // A damaged file stays as an empty category in its place: wave numbers count from the category
    // numbers, so the files after it keep theirs.
    bool whole = true;
    for (int j = 0; j < n; ++j) {
        WavetableCategory &category = into.categories[j];
        // A number outside 0..kBankNumberCount-1 gets no index entry, so its wavetables cannot be
        // reached through the lookups.
        category.number = bankFileNumber(stems[j]);
        if (category.number >= 0 && category.number < kBankNumberCount)
            into.index[category.number] = j;
        bankFileName(stems[j], category.name);
        const podoStr path = setup.folder + stems[j] + ".wvt";
        podoFile file;
        // A file that cannot be opened leaves an empty category in its slot and marks the load
        // incomplete.
        if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0) {
            setup.log(4, true, formatText("Wavetables file open error : %03d %s", j, category.name));
            setup.showError("Wavetables file open error.", path);
            whole = false;
            continue;
        }
        FileBankSource source(file);
        BankReader reader(source);
        const bool complete = readWavetableCategory(reader, setup, j, path, category);
        // The file is closed before the result is checked, on success and on failure alike.
        file.close();
        if (!complete) {
            // Whatever was read is freed, leaving an empty category in place.
            freeWavetableCategory(category);
            whole = false;
            continue;
        }
        total += category.count;
        (category.kind == 0 ? melody : drum) += category.count;
    }
    setup.log(1, false,
              formatText("%s:%s: Total %d Wavetables (Melody %d, Drum %d)", kMakerWord, kProductWord, total, melody,
                         drum));
    // False if any file failed. loadWavetables installs the tables anyway.
    return whole;
}

void swapWavetableTables(WavetableTables &other)
{
    // Swapping the index arrays exchanges them element by element.
    std::swap(numWavetableCategories, other.count);
    std::swap(wavetableCategories, other.categories);
    std::swap(wavetableCategoryIndex, other.index);
}

bool loadWavetables(const BankLoadSetup &setup)
{
    // Whatever a previous load left goes with the fresh tables.
    WavetableTables fresh;
    const bool whole = readWavetableTables(setup, fresh);
    // The tables are installed even when not whole; on return, fresh's destructor frees what was
    // installed before.
    swapWavetableTables(fresh);
    return whole;
}

// Before freeing, this logs any category or wavetable whose count exceeds the per-file limit.
// wavetableCategoryIndex is left as it is; lookups then fail because the array is null and the
// count is 0.
void freeWavetables(const BankLoadSetup &setup)
{
    for (int32_t i = 0; i < numWavetableCategories && wavetableCategories; ++i) {
        WavetableCategory &category = wavetableCategories[i];
        if (category.count > kMaxWavetablesPerCategory)
            setup.log(2, true,
                      formatText("freeWavetables() - ctg[%d] = %p | numWvTbls = %d", i, static_cast<void *>(&category),
                                 category.count));
        for (int32_t j = 0; j < category.count && category.wavetables; ++j) {
            WavetableRecord &wavetable = category.wavetables[j];
            if (wavetable.numWaves > kMaxZonesPerWavetable)
                setup.log(2, true,
                          formatText("freeWavetables() - ctg[%d] wvt[%d] = %p | numWaves = %d", i, j,
                                     static_cast<void *>(&wavetable), wavetable.numWaves));
        }
        freeWavetableCategory(category);
    }
    delete[] wavetableCategories;
    wavetableCategories = nullptr;
    numWavetableCategories = 0;
}

// Each record's zones are freed, then the record array. Fields are reset so a second call finds
// nothing to free.
void freeWavetableCategory(WavetableCategory &category)
{
    for (int32_t j = 0; j < category.count && category.wavetables; ++j) {
        delete[] category.wavetables[j].zones;
        category.wavetables[j].zones = nullptr;
        category.wavetables[j].numWaves = 0;
    }
    delete[] category.wavetables;
    category.wavetables = nullptr;
    category.count = 0;
}

// Wave numbers are one-based and run through the categories in blocks of
// kMaxWavetablesPerCategory. Wave 1 gives category 0, position 0, index 1. Wave
// kMaxWavetablesPerCategory+1 gives category 1, position 0.
void waveLocation(int32_t waveNumber, WaveLocation *location)
{
    if (!location)
        return;
    *location = WaveLocation{0, 0};
    if (waveNumber <= 0 || waveNumber > kMaxWaveNumber || !wavetableCategories)
        return;
    const int32_t categoryNumber = (waveNumber - 1) / kMaxWavetablesPerCategory;
    const int32_t position = (waveNumber - 1) % kMaxWavetablesPerCategory;
    if (categoryNumber >= kWaveCategories)
        return;
    const int32_t c = wavetableCategoryIndex[categoryNumber];
    if (c < 0 || c >= numWavetableCategories)
        return;
    const WavetableCategory &category = wavetableCategories[c];
    if (position >= category.count)
        return;
    // The stored category is the file's number, not its slot in the array, so findWavetable maps
    // it back through wavetableCategoryIndex.
    location->category = static_cast<int16_t>(category.number);
    location->index = static_cast<int16_t>(position + 1);
}

const WavetableRecord *findWavetable(const WaveLocation &location)
{
    if (location.index <= 0 || location.category < 0 || location.category >= kBankNumberCount ||
        !wavetableCategories)
        return nullptr;
    const int32_t c = wavetableCategoryIndex[location.category];
    if (c < 0 || c >= numWavetableCategories)
        return nullptr;
    const WavetableCategory &category = wavetableCategories[c];
    if (!category.wavetables || location.index > category.count)
        return nullptr;
    // index is one-based.
    return &category.wavetables[location.index - 1];
}

const KeyZone *findZone(const WaveLocation &location, int32_t key)
{
    const WavetableRecord *wavetable = findWavetable(location);
    if (!wavetable || !wavetable->zones)
        return nullptr;
    // Zones are searched in file order and the first whose upperKey reaches the key wins. With
    // upper keys 59 and 127, key 60 finds the second zone; a key above every upperKey finds none.
    for (int16_t z = 0; z < wavetable->numWaves; ++z)
        if (wavetable->zones[z].upperKey >= key)
            return &wavetable->zones[z];
    return nullptr;
}

// Writes version 1 in the layout readWavetableCategory reads, with drum giving kind 1 and any
// other value kind 0.
std::vector<uint8_t> encodeWavetableCategory(bool drum, const WavetableSource *wavetables, int32_t count,
                                             uint8_t byteOrderMark)
{
    BankWriter out(byteOrderMark);
    out.header(BankKind::wavetables, 1);
    out.i32(drum ? 1 : 0);
    out.i32(count);
    for (int32_t k = 0; k < count; ++k) {
        const WavetableSource &w = wavetables[k];
        out.name(w.name);
        // Any nonzero keyFollow is stored as kKeyFollowSemitone, matching what the reader makes of
        // the byte.
        out.u8(w.keyFollow != 0 ? kKeyFollowSemitone : 0);
        out.i16(w.numWaves);
        for (int16_t z = 0; z < w.numWaves; ++z) {
            out.i16(w.zones[z].sampleBank);
            out.i16(w.zones[z].sample);
            out.i16(w.zones[z].rootKey);
            out.i16(w.zones[z].upperKey);
        }
    }
    return out.data();
}

bool writeWavetableCategory(const podoStr &folder, int32_t number, const char *name, bool drum,
                            const WavetableSource *wavetables, int32_t count, uint8_t byteOrderMark)
{
    // The path is built from folder, number and name with the ".wvt" extension, and writeBankFile
    // writes the encoded image there.
    return writeBankFile(bankFilePath(folder, number, name, ".wvt"),
                         encodeWavetableCategory(drum, wavetables, count, byteOrderMark));
}

} // namespace banks
