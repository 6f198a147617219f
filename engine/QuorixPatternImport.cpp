/*
 * Loads a pattern from a MIDI file into one lane of a channel's target state, under the instance
 * lock.
 */
#include "engine/PatternMidiImport.h"
#include "engine/Quorix.h"

int32_t Quorix::importPatternMidiFile(const podoStr &path, int32_t channel, int32_t lane)
{
    // A channel outside 0..kChannelCount-1 returns 1 before the lock is taken.
    if (channel < 0 || channel >= engine::kChannelCount)
        return 1;
    // No block renders while the steps change.
    podoSyncCriticalBlock lock(&instanceLock);
    return importPatternMidi(path, state.target.channels[channel], lane);
}
