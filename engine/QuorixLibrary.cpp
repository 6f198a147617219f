// The instance's side of the shared sound library: the loads at construction, the free by the
// last instance, the sample reload and the zone lookup of note starts.
#include "engine/Quorix.h"

#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "engine/EngineLimits.h"
#include "engine/ParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set by the host's "free"; the next resume or editor idle of any instance reads the data back.
std::atomic<bool> samplesReleased{false};

// One reload pass over the banks at a time; an idle's pass goes on at the next idle.
struct ReleasedReload {
    std::mutex lock;
    bool open = false;
    int32_t next = 0;
};

ReleasedReload &releasedReload()
{
    static ReleasedReload instance;
    return instance;
}

} // namespace

banks::BankLoadSetup Quorix::bankLoadSetup()
{
    banks::BankLoadSetup setup;
    setup.folder = getPaths().appFolder;
    setup.byteOrderMark = getByteOrderMark();
    setup.report = &banks::processBankReport();
    return setup;
}

namespace {

// The user banks read their files holding no lock a render takes and put their table in place in
// one short step; banks made up to the least number are written the same way.
void loadUserLibrary(Quorix &instrument)
{
    instrument.loadUserBanks();
    if (numPatchCategories - firstUserCategory < banks::kMinUserBanks && instrument.initUserBank(-1))
        instrument.saveUserBanks(-1);
}

// The library's files refer to one another by number: a patch's waves to a wavetables file, a
// wavetable's zones to a samples file, the General MIDI reset and program changes to the patches
// files 0 and 1. A number no file carries is a file missing (or refused): say which, and what
// goes silent for it.
// The wave a patch channel's value names (0 for none), as the oscillators and drum keys read it.
int32_t waveNumberOf(float value) { return static_cast<int32_t>(std::lround(value * banks::kMaxWaveNumber)); }

// Whether `found` holds for the number of a wave the channel plays: its two oscillators', or a kit's
// keys'. Values the channel does not store count as 0.
template <typename Found> bool anyWaveOf(const ChannelProgram &channel, Found found)
{
    auto value = [&](int32_t localId) {
        const int32_t i = localId - engine::kFirstLocalId;
        return i >= 0 && i < channel.numValues ? channel.values[i] : 0.0f;
    };
    const bool drum = value(engine::local::Mode) >= 0.5f;
    for (int32_t k = 0; k < (drum ? engine::kDrumKeys : 2); ++k)
        if (found(waveNumberOf(value(drum ? engine::local::DrumWave + engine::kDrumKeyValues * k
                                          : engine::local::OscWave + k))))
            return true;
    return false;
}

// Whether any patch of the library (factory or user) has a wave whose wavetable reaches a sample with
// data: without one, every note plays silence whatever its program.
bool anyPatchSounds()
{
    for (int32_t c = 0; c < numPatchCategories && patchCategories; ++c) {
        const PatchCategory &category = patchCategories[c];
        for (int32_t p = 0; p < category.numPatches && category.patches; ++p) {
            const PatchRecord &patch = category.patches[p];
            for (int16_t ch = 0; ch < patch.numChannels && patch.channels; ++ch) {
                const bool sounds = anyWaveOf(patch.channels[ch], [](int32_t wave) {
                    WaveLocation location{0, 0};
                    banks::waveLocation(wave, &location);
                    const WavetableRecord *wavetable = banks::findWavetable(location);
                    for (int16_t z = 0; wavetable && wavetable->zones && z < wavetable->numWaves; ++z)
                        if (banks::findSample(wavetable->zones[z]).size > 0)
                            return true;
                    return false;
                });
                if (sounds)
                    return true;
            }
        }
    }
    return false;
}

void reportLibraryGaps(const banks::BankLoadSetup &setup)
{
    const char *folder = setup.folder.getNarrow();
    if (numSampleBanks == 0 && numWavetableCategories == 0 && firstUserCategory == 0) {
        setup.log(3, true, banks::formatText("%s:%s: no sound library in %s: the instrument plays silence",
                                             banks::kMakerWord, banks::kProductWord, folder));
        return;
    }
    // Files there, but none that plays: damaged, cut, or the kinds a sound needs missing.
    if (!anyPatchSounds())
        setup.log(3, true,
                  banks::formatText("%s:%s: no sound library in %s that plays: no patch there reaches a sample (the "
                                    "lines before say which files are missing or damaged): the instrument plays "
                                    "silence",
                                    banks::kMakerWord, banks::kProductWord, folder));
    // Zones per missing samples file number, and the first of them: the file and zone to look at.
    std::vector<int32_t> zones(banks::kBankNumberCount, 0);
    std::vector<std::string> first(banks::kBankNumberCount);
    for (int32_t c = 0; c < numWavetableCategories && wavetableCategories; ++c) {
        const WavetableCategory &category = wavetableCategories[c];
        for (int32_t w = 0; w < category.count && category.wavetables; ++w) {
            const WavetableRecord &wavetable = category.wavetables[w];
            for (int16_t z = 0; z < wavetable.numWaves && wavetable.zones; ++z) {
                const int32_t bank = wavetable.zones[z].sampleBank;
                if (bank < 0 || bank >= banks::kBankNumberCount || sampleBankIndex[bank] != banks::kNoIndex)
                    continue;
                if (zones[bank]++ == 0) {
                    char categoryName[banks::kNameSize + 1] = {}, name[banks::kNameSize + 1] = {};
                    std::memcpy(categoryName, category.name, banks::kNameSize);
                    std::memcpy(name, wavetable.name, banks::kNameSize);
                    first[bank] = banks::formatText("the first in \"%03d %s.wvt\", wavetable %03d %s, zone %d",
                                                    category.number, categoryName, w, name, z)
                                      .getNarrow();
                }
            }
        }
    }
    for (int32_t n = 0; n < banks::kBankNumberCount; ++n)
        if (zones[n] > 0)
            setup.log(4, true,
                      banks::formatText("%s:%s: no samples file \"%03d *.smp\" in %s: %d key zones of the wavetables "
                                        "play nothing (%s)",
                                        banks::kMakerWord, banks::kProductWord, n, folder, zones[n], first[n].c_str()));
    // Factory patches per missing wavetables file number.
    std::vector<int32_t> patches(banks::kWaveCategories, 0);
    for (int32_t c = 0; c < firstUserCategory && patchCategories; ++c) {
        const PatchCategory &category = patchCategories[c];
        for (int32_t p = 0; p < category.numPatches && category.patches; ++p) {
            const PatchRecord &patch = category.patches[p];
            std::vector<bool> counted(banks::kWaveCategories, false);
            for (int16_t ch = 0; ch < patch.numChannels && patch.channels; ++ch)
                anyWaveOf(patch.channels[ch], [&](int32_t wave) {
                    if (wave <= 0 || wave > banks::kMaxWaveNumber)
                        return false;
                    const int32_t number = (wave - 1) / banks::kMaxWavetablesPerCategory;
                    if (wavetableCategoryIndex[number] == banks::kNoIndex && !counted[number]) {
                        counted[number] = true;
                        ++patches[number];
                    }
                    return false;
                });
        }
    }
    for (int32_t n = 0; n < banks::kWaveCategories; ++n)
        if (patches[n] > 0)
            setup.log(4, true,
                      banks::formatText("%s:%s: no wavetables file \"%03d *.wvt\" in %s: the waves of %d patches "
                                        "from it stay silent",
                                        banks::kMakerWord, banks::kProductWord, n, folder, patches[n]));
    // What a General MIDI file reaches through the reset and program changes.
    for (int32_t n : {0, 1}) {
        const int32_t c = patchCategoryIndex[n];
        if (c == banks::kNoIndex || c >= firstUserCategory)
            setup.log(4, true,
                      banks::formatText("%s:%s: no patches file \"%03d *.pth\" in %s: General MIDI programs find no "
                                        "%s there",
                                        banks::kMakerWord, banks::kProductWord, n, folder,
                                        n == 0 ? "melodic sounds" : "drum kits"));
    }
}

} // namespace

void Quorix::loadSharedBanks()
{
    podoSyncCriticalBlock process(&processLock());
    if (getInstanceCount() > 1)
        return;
    // The files are read holding no lock a render takes. This instance may be playing: its voices
    // point into the sample data, so they go in the step that puts the new library in place, and
    // the old one is freed once the render can no longer reach it.
    struct FreshLibrary {
        banks::SampleTables samples;
        banks::WavetableTables wavetables;
        banks::PatchTables patches;
    };
    auto fresh = std::make_unique<FreshLibrary>();
    const banks::BankLoadSetup setup = bankLoadSetup();
    banks::readSampleTables(setup, fresh->samples);
    banks::readWavetableTables(setup, fresh->wavetables);
    banks::readPatchTables(setup, fresh->patches);
    {
        podoSyncCriticalBlock lock(&instanceLock);
        EngineWriteBlock shared(engineSharedLock());
        resetChannel(-1, 1);
        banks::swapSampleTables(fresh->samples);
        banks::swapWavetableTables(fresh->wavetables);
        banks::swapPatchTables(fresh->patches);
    }
    banks::closeSampleReloader();
    fresh.reset();
    loadUserLibrary(*this);
    reportLibraryGaps(setup);
}

void Quorix::loadSharedLibrary()
{
    // Each loader empties its tables first; a failed load leaves what it read usable.
    loadSampleBanks();
    loadWavetables();
    loadPatches();
    loadUserLibrary(*this);
    reportLibraryGaps(bankLoadSetup());
}

bool Quorix::loadSampleBanks()
{
    podoSyncCriticalBlock lock(&instanceLock);
    EngineWriteBlock shared(engineSharedLock());
    return banks::loadSampleBanks(bankLoadSetup());
}

bool Quorix::loadWavetables() { return banks::loadWavetables(bankLoadSetup()); }

bool Quorix::loadPatches() { return banks::loadPatches(bankLoadSetup()); }

void Quorix::freePatches() { banks::freePatches(bankLoadSetup()); }

void Quorix::freeWavetables() { banks::freeWavetables(bankLoadSetup()); }

void Quorix::freeSamples(bool freeTables)
{
    if (freeTables) {
        podoSyncCriticalBlock lock(&instanceLock);
        EngineWriteBlock shared(engineSharedLock());
        banks::freeSamples(true, bankLoadSetup());
        banks::closeSampleReloader();
        samplesReleased.store(false);
        return;
    }
    // The host's "free" while renders may run: the data leaves its records in one short step and
    // is freed after it, as taken goes.
    banks::TakenSampleData taken;
    {
        EngineReadBlock shared(engineSharedLock());
        taken.reserve(size_t(banks::heldSampleData()));
    }
    {
        // The renders read the records under the shared lock alone: the instance lock is not needed.
        EngineWriteBlock shared(engineSharedLock());
        banks::takeSampleData(taken);
        samplesReleased.store(true);
    }
}

void Quorix::reloadReleasedSamples(int32_t bankLimit)
{
    ReleasedReload &r = releasedReload();
    std::unique_lock<std::mutex> hold(r.lock, std::defer_lock);
    if (bankLimit > 0) {
        if (!hold.try_lock())
            return;
    } else {
        hold.lock();
    }
    if (!r.open) {
        if (!samplesReleased.exchange(false))
            return;
        r.open = true;
        r.next = 0;
    }
    // Each bank's file is read holding no lock a render takes; its data goes in at one short
    // exclusive step. A "free" meanwhile marks the library again for the next pass.
    const banks::BankLoadSetup setup = bankLoadSetup();
    int32_t read = 0;
    while (r.open && (bankLimit <= 0 || read < bankLimit)) {
        banks::BankReload reload;
        {
            EngineReadBlock shared(engineSharedLock());
            if (r.next >= numSampleBanks) {
                r.open = false;
                break;
            }
            if (!banks::locateBankReload(r.next++, setup, reload))
                continue;
        }
        ++read;
        banks::readBankReload(reload, setup);
        EngineWriteBlock exclusive(engineSharedLock());
        banks::publishBankReload(reload);
    }
}

// The render reads sample data holding the shared lock: a reload reads the file holding no lock
// and takes the shared lock exclusively only to put the data into its record.
bool Quorix::reloadSample(const KeyZone &zone)
{
    const banks::BankLoadSetup setup = bankLoadSetup();
    banks::SampleReload reload;
    {
        EngineReadBlock shared(engineSharedLock());
        if (!banks::locateSampleReload(zone, setup, reload))
            return banks::findSample(zone).data != nullptr;
    }
    if (!banks::readSampleReload(reload, setup))
        return false;
    EngineWriteBlock shared(engineSharedLock());
    banks::publishSampleReload(reload);
    return true;
}

bool Quorix::reloadWavetableSamples(const WaveLocation &location)
{
    std::vector<KeyZone> zones;
    {
        EngineReadBlock shared(engineSharedLock());
        const WavetableRecord *wavetable = banks::findWavetable(location);
        if (wavetable && wavetable->zones)
            zones.assign(wavetable->zones, wavetable->zones + std::max<int32_t>(wavetable->numWaves, 0));
    }
    for (const KeyZone &zone : zones)
        reloadSample(zone);
    return true;
}

const KeyZone *Quorix::findZone(const WaveLocation &location, int32_t key) { return banks::findZone(location, key); }
