/*
 * Loads every sample bank file (.smp) in setup.folder into the global tables sampleBanks,
 * numSampleBanks, sampleBankIndex and sampleFileNames, and later frees, takes and reloads each
 * sample's values. A load reads into a fresh SampleTables and then swaps it with the globals, so
 * the destructor of the fresh object frees what the previous load left. Each bank's values sit in
 * one aligned block per bank, where identical samples share one copy, or, when no block could be
 * had, in one allocation per sample. Once the data has been freed or taken, a single sample or a
 * whole bank is brought back in three steps: locate, which finds what is missing in the tables;
 * read, which does the file work; and publish, which installs the result only if the tables still
 * name the same file.
 */
#include "banks/SampleBanks.h"

#include "banks/Wavetables.h"
#include "foundation/platform/podoPlatformFile.h"
#include "foundation/podoFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

int32_t numSampleBanks = 0;
SampleBank *sampleBanks = nullptr;
// Maps a bank number to its position in sampleBanks. It takes the index of a loaded SampleTables
// when swapSampleTables runs.
int32_t sampleBankIndex[banks::kBankNumberCount] = {};
podoStr sampleFileNames[banks::kMaxBankFiles];
// Returned by findSample for a zone that has no playable data. It is reset at each load.
SampleRecord emptySample = {};

namespace banks {

namespace {

// Sizes past which the free reports a bank or sample as suspicious; nothing else depends on them.
constexpr int32_t kUnusualSampleCount = 526;
constexpr int32_t kUnusualSampleSize = 264960;
// The largest block whose size in bytes cannot overflow; a file that would need more reads into
// an allocation per sample.
constexpr uint64_t kMaxBlockValues = std::numeric_limits<size_t>::max() / 4;

// The reload's reader: one per process, kept open for the next zone of the same bank.
// Two threads may reload at once: the open file is theirs in turn.
struct SampleReloader {
    // Guards file, path and swap.
    std::mutex lock;
    podoFile file;
    // Set only after openForReload has accepted the file's head and version, so an empty path
    // forces the next reload to check the file again.
    podoStr path;
    bool swap = false;
};

SampleReloader &reloader()
{
    // A function-local static, built on the first call; the language makes that first construction
    // thread-safe.
    static SampleReloader instance;
    return instance;
}

constexpr BankFileTexts kSampleTexts = {
    "",
    "Samples file ID is not correct.",
    "samples file is damaged: ",
    "Samples file is damaged.",
    "Sample endian doesn't matched.",
    "samples file version is not supported.",
    "Samples file version is not supported.",
};

void reportDamage(const BankLoadSetup &setup, int index, const char *name, const podoStr &path,
                  const podoStr &what)
{
    reportBankDamage(setup, kSampleTexts, index, name, path, what);
}

// A block of a large page (2 MB on x86-64) or more starts on one, so that the system can back
// it with large pages; a smaller one on a cache line.
constexpr size_t kLargePage = size_t(2) << 20;

std::align_val_t blockAlignment(size_t values)
{
    // freeBlock recomputes the alignment from the value count, so it must be given the same count
    // that was used to allocate. For example, 1,048,576 values are 2 MB and take page alignment,
    // while 1000 values take 64.
    return std::align_val_t{values * sizeof(int16_t) >= kLargePage ? kLargePage : 64};
}

int16_t *allocateBlock(size_t values)
{
    // With nothrow, a failed allocation returns null, and the bank then falls back to one
    // allocation per sample.
    void *const block = ::operator new[](values * sizeof(int16_t), blockAlignment(values), std::nothrow);
    if (block)
        podo::platform::adviseLargePages(block, values * sizeof(int16_t));
    return static_cast<int16_t *>(block);
}

void freeBlock(int16_t *block, size_t values)
{
    // An aligned operator new must be paired with the aligned operator delete at the same
    // alignment.
    if (block)
        ::operator delete[](block, blockAlignment(values));
}

bool inBlock(const SampleBank &bank, const int16_t *data)
{
    // A pointer-range test that tells data inside the bank's block apart from data with its own
    // allocation.
    return bank.block && data >= bank.block && data < bank.block + bank.blockValues;
}

void releaseData(const SampleBank &bank, SampleRecord &record)
{
    // Data inside the block goes with the block. A shared sample points into the block too, so it
    // is never deleted on its own.
    if (!inBlock(bank, record.data))
        delete[] record.data;
    record.data = nullptr;
}

void releaseBlock(SampleBank &bank)
{
    freeBlock(bank.block, bank.blockValues);
    bank.block = nullptr;
    bank.blockValues = 0;
}

// What tells samples apart cheaply: their size, their loop and 64 of their values spread over
// them. Samples with the same key are compared whole.
uint64_t sampleKey(const SampleRecord &record)
{
    constexpr int64_t kProbes = 64;
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(record.size)) << 32) ^
                   static_cast<uint32_t>(record.loopStart);
    for (int64_t i = 0; i < kProbes; ++i) {
        // The probes index 1 to size and never a guard. For size 4, the index 1 + 4*i/64 runs from
        // 1 up to 1 + 252/64 = 4.
        const int16_t value = record.data[1 + static_cast<int64_t>(record.size) * i / kProbes];
        key = (key ^ static_cast<uint16_t>(value)) * 0x100000001b3ull;
    }
    return key;
}

} // namespace

bool isPlayableSample(int32_t rate, int32_t loopStart, int32_t size)
{
    // A loop start equal to the size is allowed.
    return size >= 1 && rate >= 1 && loopStart >= 0 && loopStart <= size;
}

} // namespace banks

namespace {

// Reads the record's size samples into data (size + 3 values) and sets the guards.
bool readSampleValues(SampleRecord &record, banks::BankReader &reader, int16_t *data)
{
    const int32_t size = record.size;
    podo::platform::prepareBuffer(data, (static_cast<size_t>(size) + 3) * sizeof(int16_t));
    // The values go into data[1..size], which leaves data[0] free for the leading guard.
    if (!reader.i16s(data + 1, static_cast<size_t>(size)))
        return false;
    data[0] = data[1];
    // The two trailing guards copy data[loopStart] and data[loopStart+1]. For size 4 and loopStart
    // 2, data holds 7 values, data[5] = data[2] and data[6] = data[3]. When loopStart equals size,
    // the second copy reads the guard set just before it.
    data[size + 1] = data[record.loopStart];
    data[size + 2] = data[record.loopStart + 1];
    // record.data is set only when every value was read.
    record.data = data;
    return true;
}

} // namespace

bool readSampleData(SampleRecord &record, banks::BankReader &reader)
{
    // Cleared first, so every failure leaves the record without data.
    record.data = nullptr;
    const int32_t size = record.size;
    // Applies the same limits as isPlayableSample except for the rate, which is not checked here.
    if (size < 1 || record.loopStart < 0 || record.loopStart > size)
        return false;
    int16_t *data = new (std::nothrow) int16_t[static_cast<size_t>(size) + 3];
    if (!data)
        return false;
    if (!readSampleValues(record, reader, data)) {
        record.data = nullptr;
        delete[] data;
        return false;
    }
    return true;
}

// Reads from wherever the file stands now, with the given byte order.
bool readSampleData(SampleRecord &record, bool swap, podoFile &file)
{
    banks::FileBankSource source(file);
    banks::BankReader reader(source);
    reader.setSwap(swap);
    return readSampleData(record, reader);
}

namespace banks {

// looped and oneShot are added to and never reset, so they can total over many banks. A bank with
// count 0 keeps samples null.
bool readSampleBank(BankReader &reader, const BankLoadSetup &setup, int index, const podoStr &path,
                    SampleBank &bank, int32_t &looped, int32_t &oneShot)
{
    const char *name = bank.name;
    if (!readVersionOneHeader(reader, BankKind::samples, setup, index, name, path, kSampleTexts))
        return false;
    int32_t count = 0;
    if (!reader.i32(count) || count < 0) {
        reportDamage(setup, index, name, path, formatText("numSamples = %d", count));
        return false;
    }
    // This limit also bounds the keys array below, which is indexed by k < count.
    if (count > kMaxSamplesPerBank) {
        reportBankError(setup, index, name, path, "too many samples in a bank.", "Too many samples in a bank.");
        return false;
    }
    // A count the file cannot hold is found out at the first record that is not there: the
    // records before it are whole and are kept.
    if (count > 0) {
        // The records are value-initialised, so a refused or unplayable record stays empty, with
        // null data and size 0.
        bank.samples = new (std::nothrow) SampleRecord[count]();
        if (!bank.samples) {
            reportBankError(setup, index, name, path, "memmory allocation for samples is failed.",
                            "Memory allocation for samples is failed.");
            return false;
        }
    }
    // numSamples holds the count from the file even when later records are refused; those records
    // stay empty.
    bank.numSamples = count;
    // The data goes into the bank's block, which the bytes left in the file bound (with three
    // guards a sample); without one (no memory in one piece) each sample has its own allocation.
    const uint64_t bound = reader.remaining() / 2 + 3 * static_cast<uint64_t>(count);
    if (count > 0 && bound <= kMaxBlockValues) {
        bank.block = allocateBlock(static_cast<size_t>(bound));
        // blockValues stays 0 when the allocation fails, and inBlock is then false for every
        // record.
        bank.blockValues = bank.block ? static_cast<size_t>(bound) : 0;
    }
    // The values of the block handed out so far.
    size_t used = 0;
    uint64_t keys[kMaxSamplesPerBank] = {};
    // A sample the same as one before it (values and loop; the rate may differ) takes its copy.
    auto shareEarlier = [&](int32_t k) {
        SampleRecord &record = bank.samples[k];
        keys[k] = sampleKey(record);
        const size_t values = static_cast<size_t>(record.size) + 3;
        for (int32_t j = 0; j < k; ++j) {
            const SampleRecord &earlier = bank.samples[j];
            // Only an earlier sample inside the block may be shared, which keeps releaseData from
            // deleting a shared pointer. Unplayable earlier records have null data and never
            // match.
            if (keys[j] == keys[k] && inBlock(bank, earlier.data) && earlier.size == record.size &&
                earlier.loopStart == record.loopStart &&
                std::memcmp(earlier.data, record.data, values * sizeof(int16_t)) == 0) {
                // The copy just read at block+used is abandoned. used is not advanced, so the next
                // sample overwrites it.
                record.data = earlier.data;
                return true;
            }
        }
        return false;
    };
    // A damaged record hides where the records after it lie: those are refused, the samples
    // before it stay playable.
    int32_t kept = 0;
    // kept counts the samples stored so far, including shared ones.
    auto refuseFrom = [&](int32_t k, const podoStr &what) {
        reportDamage(setup, index, name, path,
                     what + formatText("; samples %03d..%03d refused, %d kept", k, count - 1, kept));
        return false;
    };
    for (int32_t k = 0; k < count; ++k) {
        int32_t rate = 0, loopStart = 0, byteSize = 0;
        if (!reader.i32(rate) || !reader.i32(loopStart) || !reader.i32(byteSize))
            return refuseFrom(k, formatText("(%03d) the file ends in the record", k));
        // An odd byte size leaves its last byte to the next record.
        const int32_t size = byteSize / 2;
        // The check uses size*2 and not byteSize. For a byte size of 7, 6 bytes must remain.
        if (byteSize < 0 || static_cast<uint64_t>(size) * 2 > reader.remaining())
            return refuseFrom(k, formatText("(%03d) byte size = %d in %" PRIu64 " bytes", k, byteSize,
                                            reader.remaining()));
        // These counts are taken before the playability check, so unplayable records are counted
        // as well.
        if (loopStart != 0)
            ++looped;
        else
            ++oneShot;
        if (!isPlayableSample(rate, loopStart, size)) {
            // Its bytes are there: step over them, and leave the sample empty so no voice plays it.
            setup.log(3, true,
                      bankLinePrefix(index, name) +
                          formatText("(%03d) sample is not playable (rate %d, loop %d, size %d)", k, rate, loopStart, size));
            setup.log(3, true, path); // the line names the file by its place in the list
            // The check above has already shown the bytes are there, so the result of the skip is
            // not tested.
            reader.skip(static_cast<uint64_t>(size) * 2);
            continue;
        }
        SampleRecord &record = bank.samples[k];
        record.rate = rate;
        record.loopStart = loopStart;
        record.size = size;
        const size_t values = static_cast<size_t>(size) + 3;
        // Checks that the rest of the block can hold this sample. Otherwise the sample gets its
        // own allocation.
        if (bank.block && bank.blockValues - used >= values) {
            if (!readSampleValues(record, reader, bank.block + used)) {
                record = SampleRecord{};
                return refuseFrom(k, formatText("(%03d) the file ends in the data", k));
            }
            if (!shareEarlier(k))
                used += values;
        } else if (!readSampleData(record, reader)) {
            record = SampleRecord{};
            reportBankError(setup, index, name, path, formatText("(%03d) memory allocation for a wave is failed.", k),
                            "Memory allocation for a wave is failed.");
            return false;
        }
        ++kept;
    }
    return true;
}

SampleTables::SampleTables() { std::fill(std::begin(index), std::end(index), kNoIndex); }

SampleTables::~SampleTables()
{
    // After swapSampleTables, these are the banks of the previous load.
    for (int32_t i = 0; i < count && banks; ++i)
        freeSampleBank(banks[i]);
    delete[] banks;
}

bool readSampleTables(const BankLoadSetup &setup, SampleTables &into)
{
    const int n = listBankFiles(setup.folder, ".smp", 0, into.stems, &setup);
    if (n > 0) {
        into.banks = new (std::nothrow) SampleBank[n]();
        if (!into.banks) {
            setup.showError("Memory allocation for sample list is failed.", "");
            return false;
        }
    }
    into.count = n;
    int32_t total = 0, looped = 0, oneShot = 0;
    // A damaged file keeps its place (with what it held whole), so the banks after it keep their indexes.
    bool whole = true;
    for (int j = 0; j < n; ++j) {
        SampleBank &bank = into.banks[j];
        bank.number = bankFileNumber(into.stems[j]);
        // A number outside the range gets no index entry, but its bank is still read. When two
        // files give the same number, the later file takes the entry.
        if (bank.number >= 0 && bank.number < kBankNumberCount)
            into.index[bank.number] = j;
        bankFileName(into.stems[j], bank.name);
        const podoStr path = setup.folder + into.stems[j] + ".smp";
        podoFile file;
        if (file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0) {
            setup.showError("Samples file open error.", path);
            whole = false;
            continue;
        }
        FileBankSource source(file);
        BankReader reader(source);
        // A bank read in part keeps the samples read whole.
        whole = readSampleBank(reader, setup, j, path, bank, looped, oneShot) && whole;
        file.close();
        // This counts every record from the file, including empty ones.
        total += bank.numSamples;
    }
    setup.log(1, false,
              formatText("%s:%s: Total %d Samples (Loop %d, 1shot %d)", kMakerWord, kProductWord, total, looped, oneShot));
    return whole;
}

void swapSampleTables(SampleTables &other)
{
    // The globals take the fresh tables, and other takes the old ones so its destructor frees
    // them.
    std::swap(numSampleBanks, other.count);
    std::swap(sampleBanks, other.banks);
    std::swap(sampleBankIndex, other.index);
    for (int i = 0; i < kMaxBankFiles; ++i)
        sampleFileNames[i].swap(other.stems[i]);
}

bool loadSampleBanks(const BankLoadSetup &setup)
{
    // Whatever a previous load left goes with the fresh tables.
    SampleTables fresh;
    const bool whole = readSampleTables(setup, fresh);
    swapSampleTables(fresh);
    // The reader may still hold a file whose index has now changed. Closing it makes the next
    // reload open the file and check it again.
    closeSampleReloader();
    emptySample = SampleRecord{};
    return whole;
}

// When freeTables is false, the records keep their rate and loop with size 0 and null data. That
// null data is what locateSampleReload and locateBankReload look for.
void freeSamples(bool freeTables, const BankLoadSetup &setup)
{
    for (int32_t i = 0; i < numSampleBanks && sampleBanks; ++i) {
        SampleBank &bank = sampleBanks[i];
        if (bank.numSamples > kUnusualSampleCount)
            setup.log(2, true,
                      formatText("freeSamples() -   bank[%d] = %p | numSamples = %d", i, static_cast<void *>(&bank),
                           bank.numSamples));
        for (int32_t j = 0; j < bank.numSamples && bank.samples; ++j) {
            SampleRecord &record = bank.samples[j];
            if (record.size > kUnusualSampleSize)
                setup.log(2, true,
                          formatText("freeSamples() -   bank[%d] smp[%d] = %p | size = %d", i, j,
                               static_cast<void *>(&record), record.size));
            // Block data is released with the block below, and only records with their own
            // allocation are deleted here.
            releaseData(bank, record);
            record.size = 0;
        }
        releaseBlock(bank);
        if (freeTables) {
            delete[] bank.samples;
            bank.samples = nullptr;
            bank.numSamples = 0;
        }
    }
    if (freeTables) {
        delete[] sampleBanks;
        sampleBanks = nullptr;
        numSampleBanks = 0;
    }
}

TakenSampleData::~TakenSampleData()
{
    // The data moved in by takeSampleData is owned here and freed when this object is destroyed.
    for (int16_t *data : samples)
        delete[] data;
    for (const auto &[block, values] : blocks)
        freeBlock(block, values);
}

void TakenSampleData::reserve(size_t count)
{
    samples.reserve(count);
    blocks.reserve(count);
}

int32_t heldSampleData()
{
    // Counts one for each bank with a block, plus one for each record that has its own allocation.
    // For example, a bank with a block and 3 such records gives 4.
    int32_t held = 0;
    for (int32_t i = 0; i < numSampleBanks && sampleBanks; ++i) {
        const SampleBank &bank = sampleBanks[i];
        held += bank.block ? 1 : 0;
        for (int32_t j = 0; j < bank.numSamples && bank.samples; ++j)
            held += bank.samples[j].data && !inBlock(bank, bank.samples[j].data) ? 1 : 0;
    }
    return held;
}

void takeSampleData(TakenSampleData &taken)
{
    for (int32_t i = 0; i < numSampleBanks && sampleBanks; ++i) {
        SampleBank &bank = sampleBanks[i];
        for (int32_t j = 0; j < bank.numSamples && bank.samples; ++j) {
            SampleRecord &record = bank.samples[j];
            // A pointer into the block is not listed here; the whole block is listed once below.
            if (record.data && !inBlock(bank, record.data))
                taken.samples.push_back(record.data);
            record.data = nullptr;
            // The records keep their rate and loop, so they can be reloaded later.
            record.size = 0;
        }
        if (bank.block)
            taken.blocks.emplace_back(bank.block, bank.blockValues);
        bank.block = nullptr;
        bank.blockValues = 0;
    }
}

void freeSampleBank(SampleBank &bank)
{
    // The records are deleted along with their data, unlike freeSamples with freeTables false.
    for (int32_t j = 0; j < bank.numSamples && bank.samples; ++j)
        releaseData(bank, bank.samples[j]);
    releaseBlock(bank);
    delete[] bank.samples;
    bank.samples = nullptr;
    bank.numSamples = 0;
}

namespace {

// The record a zone names in the tables, or null.
SampleRecord *zoneRecord(const KeyZone &zone, int32_t *bankIndex = nullptr)
{
    if (zone.sampleBank < 0 || zone.sampleBank >= kBankNumberCount || !sampleBanks)
        return nullptr;
    // The zone holds a bank number, and sampleBankIndex turns it into a position in sampleBanks.
    const int32_t b = sampleBankIndex[zone.sampleBank];
    if (b < 0 || b >= numSampleBanks)
        return nullptr;
    SampleBank &bank = sampleBanks[b];
    if (!bank.samples || zone.sample < 0 || zone.sample >= bank.numSamples)
        return nullptr;
    if (bankIndex)
        *bankIndex = b;
    return &bank.samples[zone.sample];
}

// Opens and checks the bank file for the reloader; false (reader closed, path forgotten, so the
// next call checks again) when it cannot be used.
// Caller holds the reloader's lock.
bool openForReload(const podoStr &path, int32_t b, const char *name, const BankLoadSetup &setup)
{
    SampleReloader &r = reloader();
    // The file is closed and the path cleared before opening, so a failure leaves no stale state
    // behind.
    r.file.close();
    r.path.clear();
    if (r.file.open(path, podoFileFlags::read | podoFileFlags::fileOnly) != 0) {
        setup.showError("Samples file open error.", path);
        return false;
    }
    FileBankSource source(r.file);
    BankReader reader(source);
    BankHeader header;
    const HeaderStatus status = readBankHeader(reader, BankKind::samples, setup.byteOrderMark, header);
    if (status == HeaderStatus::wrongId) {
        reportBankError(setup, b, name, path, "samples file ID is not corret.", "Samples file ID is not correct.");
    } else if (status == HeaderStatus::damaged) {
        reportDamage(setup, b, name, path, "the head is cut short");
    } else {
        if (header.swap)
            setup.log(1, false, bankLinePrefix(b, name) + "Sample endian doesn't matched.");
        // The path and byte order are kept only for version 1.
        if (header.version == 1) {
            r.path = path;
            r.swap = header.swap;
            return true;
        }
        reportBankError(setup, b, name, path, "samples file version is not supported.",
                        "Samples file version is not supported.");
    }
    r.file.close();
    return false;
}

} // namespace

const SampleRecord &findSample(const KeyZone &zone)
{
    const SampleRecord *record = zoneRecord(zone);
    // Gives a reference in every case: a missing record, null data or a size below 1 all give
    // emptySample.
    if (!record || !record->data || record->size < 1)
        return emptySample;
    return *record;
}

bool locateSampleReload(const KeyZone &zone, const BankLoadSetup &setup, SampleReload &reload)
{
    int32_t b = 0;
    SampleRecord *record = zoneRecord(zone, &b);
    // Returns false both for an unknown zone and for a sample that already has data. reloadSample
    // tells the two apart by calling zoneRecord first.
    if (!record || record->data)
        return false;
    reload.bank = b;
    reload.sample = zone.sample;
    // The stem is copied so that publish can tell whether the same file still sits at this index.
    reload.stem = sampleFileNames[b];
    reload.path = setup.folder + sampleFileNames[b] + ".smp";
    // The name is copied so the read can run without looking at the tables.
    reload.name = sampleBanks[b].name;
    return true;
}

bool readSampleReload(SampleReload &reload, const BankLoadSetup &setup)
{
    const int32_t b = reload.bank;
    const podoStr &path = reload.path;
    const char *name = reload.name.getNarrow();
    SampleReloader &r = reloader();
    std::lock_guard<std::mutex> hold(r.lock);
    // The file is reopened only for a different path or a closed file, so reloads from one bank in
    // a row share one open file.
    if ((r.path != path || !r.file.isOpen()) && !openForReload(path, b, name, setup))
        return false;
    // Another reload may have left the file anywhere, so each reload starts again just after the
    // head.
    r.file.seek(kHeaderSize, 0);
    FileBankSource source(r.file);
    BankReader reader(source);
    reader.setSwap(r.swap);
    // The sizes in the table may have been released: walk the records' own heads.
    int32_t count = 0;
    if (!reader.i32(count) || count <= reload.sample) {
        reportDamage(setup, b, name, path, formatText("numSamples = %d, sample %d asked", count, reload.sample));
        return false;
    }
    int32_t rate = 0, loopStart = 0, byteSize = 0;
    // Reads each head up to the wanted one and skips the data of the earlier ones. For sample 2,
    // that means head 0, skip, head 1, skip, head 2, which leaves the reader at sample 2's values.
    for (int32_t i = 0; i <= reload.sample; ++i) {
        if (!reader.i32(rate) || !reader.i32(loopStart) || !reader.i32(byteSize) || byteSize < 0 ||
            static_cast<uint64_t>(byteSize / 2) * 2 > reader.remaining()) {
            reportDamage(setup, b, name, path, formatText("(%03d) byte size = %d", i, byteSize));
            return false;
        }
        if (i < reload.sample)
            reader.skip(static_cast<uint64_t>(byteSize / 2) * 2);
    }
    const int32_t size = byteSize / 2;
    // An unplayable sample fails without a report.
    if (!isPlayableSample(rate, loopStart, size))
        return false;
    SampleRecord fresh{rate, loopStart, size, nullptr};
    if (!readSampleData(fresh, reader)) {
        reportBankError(setup, b, name, path,
                        formatText("(%03d) memory allocation for a wave is failed.", reload.sample),
                        "Memory allocation for a wave is failed.");
        return false;
    }
    // Any data from an earlier read into this reload is released before it is replaced.
    delete[] reload.record.data;
    reload.record = fresh;
    return true;
}

void publishSampleReload(SampleReload &reload)
{
    // A library loaded meanwhile may have put another file at this index, or the sample back.
    const int32_t b = reload.bank;
    // A matching stem shows that the same file is still at this index.
    if (!reload.record.data || !sampleBanks || b < 0 || b >= numSampleBanks ||
        sampleFileNames[b] != reload.stem)
        return;
    SampleBank &bank = sampleBanks[b];
    // When the table already has data for this sample, nothing is installed.
    if (!bank.samples || reload.sample < 0 || reload.sample >= bank.numSamples || bank.samples[reload.sample].data)
        return;
    bank.samples[reload.sample] = reload.record;
    // Ownership has moved to the table, so the reload no longer holds the data.
    reload.record.data = nullptr;
}

bool reloadSample(const KeyZone &zone, const BankLoadSetup &setup)
{
    if (!zoneRecord(zone))
        return false;
    SampleReload reload;
    if (!locateSampleReload(zone, setup, reload))
        return true; // present already
    if (!readSampleReload(reload, setup))
        return false;
    publishSampleReload(reload);
    return true;
}

BankReload::~BankReload()
{
    // Frees whatever was read but not installed; publishBankReload clears the data of each record
    // it installs.
    for (SampleRecord &record : records)
        delete[] record.data;
}

bool locateBankReload(int32_t b, const BankLoadSetup &setup, BankReload &reload)
{
    if (!sampleBanks || b < 0 || b >= numSampleBanks || !sampleBanks[b].samples)
        return false;
    const SampleBank &bank = sampleBanks[b];
    reload.bank = b;
    reload.stem = sampleFileNames[b];
    reload.path = setup.folder + sampleFileNames[b] + ".smp";
    reload.name = bank.name;
    // A size of -1 marks a record whose data is missing and is wanted from the file.
    reload.records.assign(static_cast<size_t>(bank.numSamples), SampleRecord{});
    bool any = false;
    for (int32_t j = 0; j < bank.numSamples; ++j)
        if (!bank.samples[j].data) {
            reload.records[j].size = -1; // wanted
            any = true;
        }
    // Returns false when no record is missing, or when the bank is not loaded.
    return any;
}

bool readBankReload(BankReload &reload, const BankLoadSetup &setup)
{
    const int32_t b = reload.bank;
    const char *name = reload.name.getNarrow();
    podoFile file;
    if (file.open(reload.path, podoFileFlags::read | podoFileFlags::fileOnly) != 0) {
        setup.showError("Samples file open error.", reload.path);
        return false;
    }
    FileBankSource source(file);
    BankReader reader(source);
    BankHeader header;
    const HeaderStatus status = readBankHeader(reader, BankKind::samples, setup.byteOrderMark, header);
    if (status != HeaderStatus::ok || header.version != 1) {
        reportDamage(setup, b, name, reload.path, "the head is not a samples file's");
        return false;
    }
    int32_t count = 0;
    if (!reader.i32(count) || count < 0) {
        reportDamage(setup, b, name, reload.path, formatText("numSamples = %d", count));
        return false;
    }
    // Records beyond the shorter of the file and the table are not read.
    const int32_t wanted = std::min<int32_t>(count, static_cast<int32_t>(reload.records.size()));
    for (int32_t k = 0; k < wanted; ++k) {
        int32_t rate = 0, loopStart = 0, byteSize = 0;
        if (!reader.i32(rate) || !reader.i32(loopStart) || !reader.i32(byteSize) || byteSize < 0 ||
            static_cast<uint64_t>(byteSize / 2) * 2 > reader.remaining()) {
            reportDamage(setup, b, name, reload.path, formatText("(%03d) byte size = %d", k, byteSize));
            return false;
        }
        const int32_t size = byteSize / 2;
        SampleRecord &record = reload.records[k];
        const bool asked = record.size == -1;
        // The mark is cleared, so a record that is not filled ends up with size 0 and null data.
        record.size = 0;
        if (!asked || !isPlayableSample(rate, loopStart, size)) {
            // The head check above has shown these bytes are there.
            reader.skip(static_cast<uint64_t>(size) * 2);
            continue;
        }
        SampleRecord fresh{rate, loopStart, size, nullptr};
        if (!readSampleData(fresh, reader)) {
            reportBankError(setup, b, name, reload.path,
                            formatText("(%03d) memory allocation for a wave is failed.", k),
                            "Memory allocation for a wave is failed.");
            return false;
        }
        record = fresh;
    }
    // Clears the marks of records the file does not reach.
    for (int32_t k = wanted; k < static_cast<int32_t>(reload.records.size()); ++k)
        reload.records[k].size = 0;
    return true;
}

void publishBankReload(BankReload &reload)
{
    // A library loaded meanwhile may have put another file at this index, or samples back.
    const int32_t b = reload.bank;
    if (!sampleBanks || b < 0 || b >= numSampleBanks || sampleFileNames[b] != reload.stem || !sampleBanks[b].samples)
        return;
    SampleBank &bank = sampleBanks[b];
    const int32_t count = std::min<int32_t>(bank.numSamples, static_cast<int32_t>(reload.records.size()));
    for (int32_t j = 0; j < count; ++j) {
        SampleRecord &record = reload.records[j];
        // Skips a record that got no data, and a sample the table has already filled.
        if (!record.data || bank.samples[j].data)
            continue;
        bank.samples[j] = record;
        record.data = nullptr;
    }
}

bool reloadWavetableSamples(const WaveLocation &location, const BankLoadSetup &setup)
{
    const WavetableRecord *wavetable = findWavetable(location);
    if (!wavetable)
        return true;
    // The result of each reload is ignored, and the function returns true even when there is no
    // wavetable.
    for (int16_t z = 0; z < wavetable->numWaves && wavetable->zones; ++z)
        reloadSample(wavetable->zones[z], setup);
    return true;
}

void closeSampleReloader()
{
    SampleReloader &r = reloader();
    std::lock_guard<std::mutex> hold(r.lock);
    r.file.close();
    r.path.clear();
}

std::vector<uint8_t> encodeSampleBank(const SampleSource *samples, int32_t count, uint8_t byteOrderMark)
{
    BankWriter out(byteOrderMark);
    out.header(BankKind::samples, 1);
    out.i32(count);
    for (int32_t k = 0; k < count; ++k) {
        const SampleSource &s = samples[k];
        out.i32(s.rate);
        out.i32(s.loopStart);
        // The head stores a byte count, which is twice the value count. Only the values are
        // written; the guards are not.
        out.i32(s.size * 2);
        for (int32_t i = 0; i < s.size; ++i)
            out.i16(s.values[i]);
    }
    return out.data();
}

bool writeSampleBank(const podoStr &folder, int32_t number, const char *name, const SampleSource *samples,
                     int32_t count, uint8_t byteOrderMark)
{
    // bankFilePath builds the name from the folder, the number, the name and the extension.
    return writeBankFile(bankFilePath(folder, number, name, ".smp"),
                         encodeSampleBank(samples, count, byteOrderMark));
}

} // namespace banks
