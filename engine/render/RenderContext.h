#pragma once
// What a channel render reads of its instance besides the engine state: the frame's clock, the
// shared configuration and the program's tuning. Taken as plain values once per sub-block, so the
// render reaches nothing of the instance behind it.

#include "engine/ConfigurationBlock.h"

#include <cstdint>

// The melody render's scratch: filter batches too large for a host's audio-thread stack.
struct MelodyScratch;

namespace engine::render {

struct RenderContext {
    float rate = 44100.0f; // the frame's sample rate, 44100 while it has none
    double tempo = 120.0;  // beats per minute, 120 while there is none
    double position = 0.0; // song position in beats at the sub-block's start
    const ConfigurationBlock *configuration = nullptr; // read under engineSharedLock
    MelodyScratch *melodyScratch = nullptr;
    // The program's tuning as frequency ratios by pitch class, from its offsets in cents; the
    // same for every channel of the sub-block, so worked out once for it.
    float tuningRatio[12] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Effects with nothing audible left in them may rest (a test turns it off to hear every
    // sub-block processed).
    bool effectsRest = true;
};

} // namespace engine::render
