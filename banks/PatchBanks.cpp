/*
 * Loads patch categories from ".pth" files into the process-wide tables, hands out record slots
 * for storing patches and writes a category back. readPatchTables lists the files, allocates room
 * for every category with the factory files first, and reads each file through readPatchFile and
 * readPatch. loadPatches then swaps the fresh tables into the globals, and the old ones are freed
 * when the local PatchTables ends. Every record owns its channel and global arrays, released by
 * clearPatch. Storing goes through patchForStore with a PatchStoreRoom, which takes the displaced
 * contents and arrays so they are freed when the room ends.
 */
#include "banks/PatchBanks.h"

#include "foundation/podoFile.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

// The live tables, replaced as a whole only by swapPatchTables. Until a load swaps in a filled
// table, every patchCategoryIndex entry is 0, not kNoIndex.
PatchCategory *patchCategories = nullptr;
int32_t numPatchCategories = 0;
int32_t firstUserCategory = 0;
int32_t patchCategoryIndex[banks::kBankNumberCount] = {};

namespace banks {

namespace {

podoStr storedName(const char (&field)[kNameSize])
{
    // One byte more than the field, all zero, so an unterminated 24-byte name still ends.
    char name[kNameSize + 1] = {};
    std::memcpy(name, field, kNameSize);
    return podoStr(name);
}

void reportDamage(const BankLoadSetup &setup, int index, const char *name, const podoStr &path,
                  const podoStr &what)
{
    // Patch files use their own wording here instead of BankFileTexts.
    setup.log(4, true, formatText("%03d %s : patch file is damaged: ", index, name) + what);
    setup.showError("Patches file is damaged.", path);
}

// Reads count floats of which the record keeps the first `keep`; the rest are read past.
bool readValues(BankReader &reader, float *values, int32_t count, int32_t keep)
{
    // keep never exceeds count at the call sites. For example, 1,800 stored values with 1,789 kept
    // skip 11 values, 44 bytes.
    return reader.f32s(values, static_cast<size_t>(keep)) &&
           reader.skip(static_cast<uint64_t>(count - keep) * 4);
}

// One patch record; false when the load must stop (the patch is then left without channels
// and globals).
bool readPatch(BankReader &reader, const BankLoadSetup &setup, int index, const char *categoryName,
               const podoStr &path, int32_t j, PatchRecord &patch)
{
    int16_t colour = 0, numChannels = 0;
    int32_t payload = 0;
    if (!reader.bytes(patch.name, kNameSize) || !reader.i16(colour) || !reader.i16(numChannels) ||
        !reader.i32(payload)) {
        reportDamage(setup, index, categoryName, path, formatText("(%03d) the file ends in the record", j));
        return false;
    }
    const podoStr patchName = storedName(patch.name);
    const podoStr where = formatText("%03d %s - %03d %s", index, categoryName, j, patchName.getNarrow());
    // Too many channels gets its own box. The byte bound below only guards against counts the file
    // cannot hold.
    if (numChannels > kMaxChannelsPerPatch) {
        setup.log(4, true, where);
        setup.showError("Too many channels in a patch.", path);
        return false;
    }
    // Each channel needs at least kChannelRecordHead bytes, and the global count needs 4 more, so
    // 3 channels need 3 * kChannelRecordHead + 4 bytes left.
    if (numChannels < 0 ||
        static_cast<uint64_t>(numChannels) * kChannelRecordHead + 4 > reader.remaining()) {
        reportDamage(setup, index, categoryName, path,
                     formatText("(%03d) numChannels = %d in %" PRIu64 " bytes", j, numChannels, reader.remaining()));
        return false;
    }
    if (numChannels > 0) {
        // Value-initialized, so channels not reached before a failure hold zeros.
        patch.channels = new (std::nothrow) ChannelProgram[numChannels]();
        if (!patch.channels) {
            setup.log(4, true, where);
            setup.showError("Memory allocation for channels is failed.", path);
            return false;
        }
    }
    // Set before the channels are read, so clearPatch frees the array when a later channel fails.
    patch.numChannels = numChannels;
    for (int16_t c = 0; c < numChannels; ++c) {
        ChannelProgram &channel = patch.channels[c];
        int32_t numValues = 0;
        if (!reader.bytes(channel.name, kNameSize) || !reader.i32(numValues) || numValues < 0 ||
            static_cast<uint64_t>(numValues) * 4 > reader.remaining()) {
            reportDamage(setup, index, categoryName, path,
                         formatText("(%03d) channel %d: numValues = %d", j, c, numValues));
            clearPatch(patch);
            return false;
        }
        // A record holds 1,789 values: more are read past and dropped.
        channel.numValues = std::min(numValues, kChannelProgramValues);
        readValues(reader, channel.values, numValues, channel.numValues);
    }
    int32_t numGlobals = 0;
    // Like numValues, the stored global count must fit in the remaining bytes, even when only part
    // of it is kept.
    if (!reader.i32(numGlobals) || numGlobals < 0 || static_cast<uint64_t>(numGlobals) * 4 > reader.remaining()) {
        reportDamage(setup, index, categoryName, path, formatText("(%03d) numGlobalValues = %d", j, numGlobals));
        clearPatch(patch);
        return false;
    }
    const int32_t kept = std::min(numGlobals, kPatchGlobalValues);
    if (kept > 0) {
        patch.globals = new (std::nothrow) float[kept]();
        if (!patch.globals) {
            setup.log(4, true, where);
            setup.showError("Memory allocation for a patch is failed.", path);
            clearPatch(patch);
            return false;
        }
    }
    patch.numGlobalValues = kept;
    readValues(reader, patch.globals, numGlobals, kept);
    if (numChannels == 1)
        copyNameField(patch.channels[0].name, patch.name);
    bool sequenced = false;
    for (int16_t c = 0; c < numChannels; ++c)
        if (patch.channels[c].numValues > kSeqOnValue && patch.channels[c].values[kSeqOnValue] > 0.5f)
            sequenced = true;
    // 1 for a single, 2 for a combination, plus 2 when any channel's value at kSeqOnValue exceeds
    // 0.5. For example, three channels with one sequenced give 4.
    patch.colour = static_cast<int16_t>((numChannels < 2 ? 1 : 2) + (sequenced ? 2 : 0));
    return true;
}

} // namespace

int16_t factoryCategoryType(int32_t number)
{
    // Ranges by file number: 0–9 and 40–59 give 1, 10–39 give 4, 60–99 give 2, 100–101 give 5,
    // 102–119 give 6, and 120 or more give 3. For example, 45 gives 1.
    if (number < 10)
        return 1;
    if (number < 40)
        return 4;
    if (number < 60)
        return 1;
    if (number < 100)
        return 2;
    if (number < 102)
        return 5;
    if (number < 120)
        return 6;
    return 3;
}

PatchFileResult readPatchFile(BankReader &reader, const BankLoadSetup &setup, int index, const podoStr &path,
                              PatchCategory &category, int32_t &combinations, int32_t &singles)
{
    const char *name = category.name;
    BankHeader header;
    switch (readBankHeader(reader, BankKind::patches, setup.byteOrderMark, header)) {
    case HeaderStatus::wrongId:
        setup.log(4, true, formatText("%03d %s", index, name));
        setup.showError("Patches file ID is not correct.", path);
        return PatchFileResult::abort;
    case HeaderStatus::damaged:
        reportDamage(setup, index, name, path, "the head is cut short");
        return PatchFileResult::abort;
    case HeaderStatus::ok:
        break;
    }
    if (header.swap)
        setup.log(1, false, formatText("[%03d %s] Patch endian doesn't matched.", index, name));
    // Versions 62 and 78 store the category number after the head. A file whose stored number
    // differs from its name's is skipped without loading anything. Versions 1 and 46 go straight
    // to the patch count.
    switch (header.version) {
    case 62:
    case 78: {
        int32_t stored = 0;
        if (!reader.i32(stored)) {
            reportDamage(setup, index, name, path, "the head is cut short");
            return PatchFileResult::abort;
        }
        if (stored != category.number)
            return PatchFileResult::skipped;
        break;
    }
    case 1:
    case 46:
        break;
    default:
        setup.log(4, true, formatText("%03d %s : patch file version not supported. (%d)", index, name, header.version));
        // Skipping an unknown version does not count as damage: the loader goes on and the load
        // can still be whole.
        setup.log(4, true, path); // the line names the file by its place in the list
        return PatchFileResult::skipped;
    }
    int32_t count = 0;
    if (!reader.i32(count) || count < 0) {
        reportDamage(setup, index, name, path, formatText("numPatches = %d", count));
        return PatchFileResult::abort;
    }
    if (count > kMaxPatchesPerCategory) {
        setup.log(4, true, formatText("%03d %s", index, name));
        setup.showError("Too many patches in a category.", path);
        return PatchFileResult::abort;
    }
    // Each patch needs at least kPatchRecordHead bytes plus 4 for its global count, so a count the
    // remaining bytes cannot hold is rejected before any allocation.
    if (static_cast<uint64_t>(count) * (kPatchRecordHead + 4) > reader.remaining()) {
        reportDamage(setup, index, name, path,
                     formatText("numPatches = %d in %" PRIu64 " bytes", count, reader.remaining()));
        return PatchFileResult::abort;
    }
    if (count > 0) {
        category.patches = new (std::nothrow) PatchRecord[count]();
        if (!category.patches) {
            setup.log(4, true, formatText("%03d %s", index, name));
            setup.showError("Memory allocation for patches is failed.", path);
            return PatchFileResult::abort;
        }
    }
    // Set before the records are read, so the caller's freePatchCategory after an abort reaches
    // every record already filled.
    category.numPatches = count;
    category.patchCapacity = count;
    for (int32_t j = 0; j < count; ++j) {
        if (!readPatch(reader, setup, index, name, path, j, category.patches[j]))
            return PatchFileResult::abort;
        // Counts a patch with more than one channel as a combination and any other as a single.
        ++(category.patches[j].numChannels > 1 ? combinations : singles);
    }
    return PatchFileResult::loaded;
}

// Marks every file number as carried by no category until a file claims it.
PatchTables::PatchTables() { std::fill(std::begin(index), std::end(index), kNoIndex); }

PatchTables::~PatchTables()
{
    // After swapPatchTables, this frees the tables the previous load left.
    for (int32_t i = 0; i < count && categories; ++i)
        freePatchCategory(categories[i]);
    delete[] categories;
}

bool readPatchTables(const BankLoadSetup &setup, PatchTables &into)
{
    podoStr stems[kMaxBankFiles];
    const int listed = listBankFiles(setup.folder, ".pth", 0, stems, &setup);
    // Only kMaxFactoryCategories files are loaded. The rest of the kMaxPatchCategories slots stay
    // for user banks.
    const int n = std::min(listed, kMaxFactoryCategories);
    if (listed > n)
        setup.log(3, true, formatText("%s:%s: %d patch files not loaded: the user banks need their room", kMakerWord,
                                      kProductWord, listed - n));
    // Value-initialized, so unused and failed slots are empty categories.
    into.categories = new (std::nothrow) PatchCategory[kMaxPatchCategories]();
    if (!into.categories) {
        setup.showError("Memory allocation for patch list is failed.", "");
        return false;
    }
    // The user banks go after the factory categories.
    into.count = n;
    into.firstUser = n;
    int32_t combinations = 0, singles = 0;
    // A damaged file keeps its slot as an empty category, so the later categories and the first user
    // bank keep their indexes; the next file is read all the same.
    bool whole = true;
    for (int i = 0; i < n; ++i) {
        PatchCategory &category = into.categories[i];
        char name[kNameSize];
        bankFileName(stems[i], name);
        const int32_t number = bankFileNumber(stems[i]);
        const podoStr path = setup.folder + stems[i] + ".pth";
        std::memcpy(category.name, name, sizeof name);
        // A number outside 0–999 keeps the slot's name and number but no index entry and no type.
        if (number < 0 || number >= kBankNumberCount) {
            setup.log(4, true, formatText("%03d %s", i, name));
            setup.showError("Patches file No. is overflow.", path);
            category.number = number;
            whole = false;
            continue;
        }
        category.number = number;
        // When two files carry the same number, the later file in sorted order holds the index
        // entry.
        into.index[number] = i;
        category.type = factoryCategoryType(number);
        podoFile file;
        if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0) {
            setup.log(4, true, formatText("%03d %s", i, name));
            setup.showError("Patches file open error.", path);
            whole = false;
            continue;
        }
        // Reads the file from its start to its size at this point.
        FileBankSource source(file);
        BankReader reader(source);
        int32_t fileCombinations = 0, fileSingles = 0;
        const PatchFileResult result =
            readPatchFile(reader, setup, i, path, category, fileCombinations, fileSingles);
        file.close();
        // An aborted file is emptied but keeps its slot. Its patches count toward neither total.
        if (result == PatchFileResult::abort) {
            freePatchCategory(category);
            whole = false;
            continue;
        }
        combinations += fileCombinations;
        singles += fileSingles;
    }
    setup.log(1, false,
              formatText("%s:%s: Total %d Patches (Combi %d, Single %d)", kMakerWord, kProductWord,
                         combinations + singles, combinations, singles));
    // False when any file had a bad number, failed to open or aborted. Skipped files do not change
    // it.
    return whole;
}

void swapPatchTables(PatchTables &other)
{
    std::swap(patchCategories, other.categories);
    std::swap(numPatchCategories, other.count);
    std::swap(firstUserCategory, other.firstUser);
    // std::swap exchanges the index arrays element by element.
    std::swap(patchCategoryIndex, other.index);
}

bool loadPatches(const BankLoadSetup &setup)
{
    // Whatever a previous load left, user banks included, goes with the fresh tables.
    PatchTables fresh;
    const bool whole = readPatchTables(setup, fresh);
    // The tables are swapped in even when the load was not whole, so a partial load goes live. The
    // previous tables are freed when fresh ends.
    swapPatchTables(fresh);
    return whole;
}

void clearPatch(PatchRecord &patch)
{
    // The pointers are nulled, so calling clearPatch again on the same record frees nothing twice.
    delete[] patch.channels;
    patch.channels = nullptr;
    patch.numChannels = 0;
    delete[] patch.globals;
    patch.globals = nullptr;
    patch.numGlobalValues = 0;
}

void freePatches(const BankLoadSetup &setup)
{
    for (int32_t i = 0; i < numPatchCategories && patchCategories; ++i) {
        PatchCategory &category = patchCategories[i];
        // Counts beyond the limits are only logged at level 2, and the category is freed all the
        // same.
        if (category.numPatches > kMaxPatchesPerCategory)
            setup.log(2, true,
                      formatText("freePatches() - ctg[%d] = %p | numPatches = %d", i, static_cast<void *>(&category),
                                 category.numPatches));
        // A store that failed may have left a record past numPatches: walk the whole table.
        const int32_t records = std::max(category.numPatches, category.patchCapacity);
        for (int32_t j = 0; j < records && category.patches; ++j) {
            PatchRecord &patch = category.patches[j];
            if (patch.numChannels > kMaxChannelsPerPatch || patch.numGlobalValues > kPatchGlobalValues)
                setup.log(2, true,
                          formatText("freePatches() - ctg[%d] pth[%d] = %p | numChs = %d | numVals = %d", i, j,
                                     static_cast<void *>(&patch), patch.numChannels, patch.numGlobalValues));
        }
        freePatchCategory(category);
    }
    delete[] patchCategories;
    patchCategories = nullptr;
    numPatchCategories = 0;
}

void freePatchCategory(PatchCategory &category)
{
    // A store that failed may have left a record past numPatches: walk the whole table.
    const int32_t records = std::max(category.numPatches, category.patchCapacity);
    // The records beyond numPatches, up to capacity, are cleared as well.
    for (int32_t j = 0; j < records && category.patches; ++j)
        clearPatch(category.patches[j]);
    delete[] category.patches;
    category.patches = nullptr;
    category.numPatches = 0;
    category.patchCapacity = 0;
}

// With a room local to this call, the displaced contents and any old array are freed on return.
PatchRecord *patchForStore(PatchCategory &category, int32_t patchIndex, bool *appended)
{
    PatchStoreRoom room;
    return patchForStore(category, patchIndex, appended, room);
}

PatchStoreRoom::~PatchStoreRoom()
{
    // Frees the contents a replaced record gave up, then the table the room holds: either a
    // prepared table left unused or the array a grown category gave up.
    clearPatch(replaced);
    delete[] table;
}

int32_t patchTableGrowth(const PatchCategory &category, int32_t patchIndex)
{
    // An index inside the table means the record is replaced in place and no table is needed.
    if (patchIndex >= 0 && patchIndex < category.numPatches && category.patches)
        return 0;
    const int32_t at = std::max(category.numPatches, 0);
    // No growth when the category is full or a slot below capacity is free.
    if (at >= kMaxPatchesPerCategory || (at < category.patchCapacity && category.patches))
        return 0;
    // Doubles the capacity, needing at least at + 1 and never passing kMaxPatchesPerCategory. For
    // example, 8 patches in 8 slots give 16, and an empty category gives 1.
    return std::min(kMaxPatchesPerCategory, std::max(at + 1, category.patchCapacity * 2));
}

bool makePatchStoreRoom(int32_t capacity, PatchStoreRoom &room)
{
    delete[] room.table;
    // Value-initialized, so slots beyond the copied records start empty. A capacity of zero or
    // less gives no table and counts as success.
    room.table = capacity > 0 ? new (std::nothrow) PatchRecord[capacity]() : nullptr;
    room.capacity = room.table ? capacity : 0;
    return room.table || capacity <= 0;
}

PatchRecord *patchForStore(PatchCategory &category, int32_t patchIndex, bool *appended, PatchStoreRoom &room)
{
    // The record keeps its name and colour. Only its channels and globals move into room.replaced,
    // so the caller fills the same slot.
    if (appended)
        *appended = false;
    if (patchIndex >= 0 && patchIndex < category.numPatches && category.patches) {
        PatchRecord &patch = category.patches[patchIndex];
        // The old contents go to the room, freed after the lock.
        clearPatch(room.replaced);
        room.replaced.channels = patch.channels;
        room.replaced.numChannels = patch.numChannels;
        room.replaced.globals = patch.globals;
        room.replaced.numGlobalValues = patch.numGlobalValues;
        patch.channels = nullptr;
        patch.numChannels = 0;
        patch.globals = nullptr;
        patch.numGlobalValues = 0;
        return &patch;
    }
    // Any index outside the table appends at numPatches. numPatches is not raised here, so the
    // caller counts the appended record.
    const int32_t at = std::max(category.numPatches, 0);
    if (at >= kMaxPatchesPerCategory)
        return nullptr;
    if (const int32_t capacity = patchTableGrowth(category, patchIndex)) {
        // The category grew since the room was made: a table of its own.
        if (room.capacity < capacity && !makePatchStoreRoom(capacity, room))
            return nullptr;
        PatchRecord *grown = room.table;
        if (category.patches)
            std::memcpy(static_cast<void *>(grown), category.patches,
                        sizeof(PatchRecord) * static_cast<size_t>(std::min(category.patchCapacity, room.capacity)));
        room.table = category.patches; // the records moved: only the old array is freed
        category.patches = grown;
        category.patchCapacity = room.capacity;
        room.capacity = 0;
    }
    // The slot beyond numPatches may still hold what a failed store left there.
    clearPatch(category.patches[at]);
    if (appended)
        *appended = true;
    return &category.patches[at];
}

const PatchRecord *patchForRecall(int32_t categoryIndex, int32_t patchIndex, int32_t *clampedIndex)
{
    if (!patchCategories || categoryIndex < 0 || categoryIndex >= numPatchCategories || patchIndex < 0)
        return nullptr;
    const PatchCategory &category = patchCategories[categoryIndex];
    if (category.numPatches <= 0 || !category.patches)
        return nullptr;
    // An index past the end gives the last patch. For example, with 5 patches, index 9 gives index
    // 4, reported through clampedIndex.
    const int32_t index = std::min(patchIndex, category.numPatches - 1);
    if (clampedIndex)
        *clampedIndex = index;
    return &category.patches[index];
}

float patchTempo(const PatchRecord &patch)
{
    if (patch.numGlobalValues < kPatchGlobalValues || !patch.globals)
        return 0.0f;
    // The tempo is the last of a full set of globals. A shorter set, a value that is not finite,
    // or a value of zero or less gives 0.
    const float tempo = patch.globals[kPatchGlobalValues - 1];
    return std::isfinite(tempo) && tempo > 0.0f ? tempo : 0.0f;
}

std::vector<uint8_t> encodePatchFile(const PatchCategory &category, uint8_t byteOrderMark)
{
    BankWriter out(byteOrderMark);
    // Version 78 with the category number after the head, which is the branch of readPatchFile
    // that checks the number.
    out.header(BankKind::patches, 78);
    out.i32(category.number);
    // A null table writes no patches, and a null array writes no channels or globals, so the
    // written counts always match the records that follow.
    const int32_t count = category.patches ? std::max(category.numPatches, 0) : 0;
    out.i32(count);
    for (int32_t j = 0; j < count; ++j) {
        const PatchRecord &patch = category.patches[j];
        const int32_t channels = patch.channels ? std::max<int32_t>(patch.numChannels, 0) : 0;
        const int32_t globals = patch.globals ? std::max(patch.numGlobalValues, 0) : 0;
        // 4 bytes for the global count plus 4 per global, and kChannelRecordHead plus 4 per value
        // for each channel. For example, one channel with 10 values and 3 globals give 56 +
        // kChannelRecordHead.
        int32_t payload = 4 + 4 * globals;
        for (int32_t c = 0; c < channels; ++c)
            payload += kChannelRecordHead + 4 * patch.channels[c].numValues;
        // The patch name is written raw, while channel names go through BankWriter::name, which
        // pads them with NUL.
        out.bytes(patch.name, kNameSize);
        out.i16(patch.colour);
        out.i16(static_cast<int16_t>(channels));
        out.i32(payload);
        for (int32_t c = 0; c < channels; ++c) {
            const ChannelProgram &channel = patch.channels[c];
            out.name(channel.name);
            out.i32(channel.numValues);
            for (int32_t v = 0; v < channel.numValues; ++v)
                out.f32(channel.values[v]);
        }
        out.i32(globals);
        for (int32_t g = 0; g < globals; ++g)
            out.f32(patch.globals[g]);
    }
    return out.data();
}

bool writePatchFile(const podoStr &folder, const PatchCategory &category, uint8_t byteOrderMark)
{
    // The file name comes from the category's number and name, e.g. 7 and "Bass" give "007
    // Bass.pth". An existing file differing only in case is the one replaced.
    return writeBankFile(bankFilePath(folder, category.number, category.name, ".pth"),
                         encodePatchFile(category, byteOrderMark));
}

} // namespace banks
