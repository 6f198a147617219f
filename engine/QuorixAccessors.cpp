// Single-field reads and writes of the program and the running state for the editor and the
// other engine parts: each under instanceLock for the one access, none under the shared lock.
#include "engine/Quorix.h"

#include "engine/HostAutomationMap.h"

#include <algorithm>
#include <utility>

using namespace engine;

namespace {

// Indices are accepted only in the half-open range from 0 up to but not including the count, so
// both -1 and kChannelCount itself are rejected; the other four checks below follow the same rule
// against their own limits.
bool isChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }
bool isLane(int32_t lane) { return lane >= 0 && lane < kSequencerLanes; }
bool isStep(int32_t step) { return step >= 0 && step < kSequencerSteps; }
bool isDrumKey(int32_t key) { return key >= 0 && key < kDrumKeys; }
bool isInsertSlot(int32_t slot) { return slot >= 0 && slot < kInsertSlotsPerChannel; }

// A read of one field under the lock; zero where the arguments name no field.
template <typename Read>
auto readUnderLock(podoSyncCritical &lock, bool named, Read read) -> decltype(read())
{
    // When the arguments are out of range, this returns before taking the lock or touching any
    // array, and gives a value-initialized result: 0 for integers, 0.0f for floats.
    if (!named)
        return {};
    // The lambdas deduce their return type by value, so the field is copied while the block still
    // holds the lock and is returned after the lock is released.
    podoSyncCriticalBlock block(&lock);
    return read();
}

} // namespace

// The tempo is stored exactly as given, with no range check.
void Quorix::setTempo(float tempo)
{
    podoSyncCriticalBlock lock(&instanceLock);
    programBlock.tempo = tempo;
}

void Quorix::setUseHostTempo(bool on)
{
    podoSyncCriticalBlock lock(&instanceLock);
    // The flag is stored as the integer 1 or 0, not as a bool.
    programBlock.useHostTempo = on ? 1 : 0;
}

int32_t Quorix::getReturnPage()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return programBlock.returnPage;
}

// No range check is made on the page, unlike the drum slot setter below.
void Quorix::setReturnPage(int32_t page)
{
    podoSyncCriticalBlock lock(&instanceLock);
    programBlock.returnPage = page;
}

int32_t Quorix::getSelectedDrumSlot(int32_t channel)
{
    // This reads the program block, not the running state, so it returns the stored selection.
    return readUnderLock(instanceLock, isChannel(channel), [&] { return programBlock.selectedDrumSlot[channel]; });
}

// If either index is out of range, the call returns without locking and the previous selection is
// kept.
void Quorix::setSelectedDrumSlot(int32_t channel, int32_t key)
{
    if (!isChannel(channel) || !isDrumKey(key))
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    programBlock.selectedDrumSlot[channel] = key;
}

// The master fields are read from state.target, not from the program block.
uint8_t Quorix::getPriorityMode()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return state.target.master.priorityMode;
}

uint8_t Quorix::getInsertEffectsEnabled()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return state.target.master.insertEffectsOn;
}

uint8_t Quorix::getChannelOn(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].on; });
}

int32_t Quorix::getChannelMode(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].mode; });
}

int32_t Quorix::getChannelOutputBus(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].outputBus; });
}

int32_t Quorix::getChannelTranspose(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].transpose; });
}

// The voice count comes from the per-channel play state rather than from target, so it reflects
// what is playing now.
int32_t Quorix::getChannelVoiceCount(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.play[channel].voiceCount; });
}

int32_t Quorix::getInsertEffectType(int32_t channel, int32_t slot)
{
    return readUnderLock(instanceLock, isChannel(channel) && isInsertSlot(slot),
                         [&] { return state.target.channels[channel].insertEffects[slot].type; });
}

int32_t Quorix::getDrumKeyMuteGroup(int32_t channel, int32_t key)
{
    return readUnderLock(instanceLock, isChannel(channel) && isDrumKey(key),
                         [&] { return state.target.channels[channel].drum.drumKeys[key].muteGroup; });
}

uint8_t Quorix::getDrumMidiSelect(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel),
                         [&] { return state.target.channels[channel].drum.midiSelect; });
}

// Only oscillator 0 or 1 is accepted. A null location does nothing and takes no lock, and an
// out-of-range index writes a value-initialized WaveLocation.
void Quorix::getOscillatorWave(int32_t channel, int32_t oscillator, WaveLocation *location)
{
    if (location)
        *location = readUnderLock(instanceLock, isChannel(channel) && oscillator >= 0 && oscillator <= 1,
                                  [&] { return state.target.channels[channel].melody.oscillators[oscillator].wave; });
}

// As with the oscillator wave, a null location is skipped and bad indices write a
// value-initialized WaveLocation.
void Quorix::getDrumKeyWave(int32_t channel, int32_t key, WaveLocation *location)
{
    if (location)
        *location = readUnderLock(instanceLock, isChannel(channel) && isDrumKey(key),
                                  [&] { return state.target.channels[channel].drum.drumKeys[key].wave; });
}

// Meters go back to 1.0f and clip flags to 0, and both arrays are reset within one hold of the
// lock.
void Quorix::resetOutputClips()
{
    podoSyncCriticalBlock lock(&instanceLock);
    std::fill(std::begin(state.runtime.outputMeters), std::end(state.runtime.outputMeters), 1.0f);
    std::fill(std::begin(state.runtime.outputClipped), std::end(state.runtime.outputClipped), uint8_t{0});
}

uint8_t Quorix::getSeqOn(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].seqOn; });
}

int32_t Quorix::getSeqPart(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].seqPart; });
}

uint8_t Quorix::getSeqTriplet(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].seqTriplet; });
}

int32_t Quorix::getSeqLength(int32_t channel)
{
    return readUnderLock(instanceLock, isChannel(channel), [&] { return state.target.channels[channel].seqLength; });
}

uint8_t Quorix::getLaneOn(int32_t channel, int32_t lane)
{
    return readUnderLock(instanceLock, isChannel(channel) && isLane(lane),
                         [&] { return state.target.channels[channel].lanes[lane].on; });
}

int32_t Quorix::getLaneBase(int32_t channel, int32_t lane)
{
    return readUnderLock(instanceLock, isChannel(channel) && isLane(lane),
                         [&] { return state.target.channels[channel].lanes[lane].base; });
}

// All three indices must pass. For example, step equal to kSequencerSteps yields note 0.
int32_t Quorix::getStepNote(int32_t channel, int32_t lane, int32_t step)
{
    return readUnderLock(instanceLock, isChannel(channel) && isLane(lane) && isStep(step),
                         [&] { return state.target.channels[channel].lanes[lane].steps[step].note; });
}

// Any out-of-range index returns a velocity of 0.0f.
float Quorix::getStepVelocity(int32_t channel, int32_t lane, int32_t step)
{
    return readUnderLock(instanceLock, isChannel(channel) && isLane(lane) && isStep(step),
                         [&] { return state.target.channels[channel].lanes[lane].steps[step].velocity; });
}

// Each output pointer is checked on its own, so a caller may ask for just one value. A bad channel
// still writes 0 to both outputs.
void Quorix::getStoredPatchSource(int32_t channel, int32_t *categoryNumber, int32_t *patchIndex)
{
    // The pair is built under the lock and unpacked after it is released.
    const auto [number, patch] = readUnderLock(instanceLock, isChannel(channel), [&] {
        // Packed fields: copied, never bound to a reference.
        const int32_t storedNumber = programBlock.channels[channel].sourceCategory;
        const int32_t storedPatch = programBlock.channels[channel].sourcePatch;
        return std::pair<int32_t, int32_t>(storedNumber, storedPatch);
    });
    if (categoryNumber)
        *categoryNumber = number;
    if (patchIndex)
        *patchIndex = patch;
}

// The value returned is the runtime patternsRunning field.
uint8_t Quorix::getVoicesActive()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return state.runtime.patternsRunning;
}

uint8_t Quorix::getFoldSubOutputs()
{
    podoSyncCriticalBlock lock(&instanceLock);
    return state.runtime.foldSubOutputs;
}

// No lock is taken here. The host slot is first mapped to a parameter by parameterOfHostSlot, and
// decodeParameter then fills the three outputs from the value.
void Quorix::decodeHostParameter(int32_t slot, float value, float *asFloat, int32_t *asInteger, bool *asBoolean)
{
    decodeParameter(parameterOfHostSlot(slot), value, asFloat, asInteger, asBoolean);
}
