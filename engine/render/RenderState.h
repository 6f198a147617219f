#pragma once
// The render's own bookkeeping between sub-blocks: which channels it skips, what it last found of
// the drum keys, and its scratch memory. Nothing of it is part of the program or of what a
// listener hears; it only spares the render work whose result it already knows.

#include "engine/EngineLimits.h"
#include "engine/render/RenderContext.h"

#include <cstdint>
#include <memory>

struct MelodyScratchRelease {
    void operator()(MelodyScratch *scratch) const;
};

namespace engine::render {

MelodyScratch *newMelodyScratch();

struct RenderState {
    // Per channel: nothing to render, so the sub-block skips it. Written by markIdleChannels,
    // read by renderSubBlock.
    uint8_t channelIdle[kChannelCount] = {};
    // Per skipped melody channel: a bit per insert slot whose effect rests with something to move,
    // so that the sub-blocks rest it; those that rest still go without calls until channelIdle is
    // found again. Written by markIdleChannels (which gives them all their settings), read by
    // renderSubBlock.
    uint8_t insertsMoving[kChannelCount] = {};
    // channelIdle is to be found again: set by renderBlock at each block start and after each
    // event it dispatches, cleared by markIdleChannels, which renderSubBlock runs when it is set.
    bool idleStale = true;
    // Per drum channel: every key's slewed values at their targets, as last compared. Written by
    // the drum render's idle check and key slew, cleared by markIdleChannels; read by both.
    uint8_t drumKeysSettled[kChannelCount] = {};
    // A parameter, a program load or an event may have moved the drum keys: set by them and by
    // renderBlock, cleared by markIdleChannels; while set the drum render compares every key.
    bool drumKeysStale = true;
    // The sounding kits' keys are compared again whatever may have moved them: set by renderBlock
    // every 16th block, read and cleared by markIdleChannels.
    bool drumKeysRecheck = false;
    // Blocks rendered, counting toward drumKeysRecheck; renderBlock's alone.
    uint32_t idleBlockCount = 0;
    // Effects may rest once nothing audible is left in them: the insert effects of a melody
    // channel and the system effects. Tests turn it off to hear every sub-block processed; the
    // render only reads it.
    bool effectsRest = true;
    // The melody render's filter batches, made with the instance; the melody render reaches them
    // through RenderContext.
    std::unique_ptr<MelodyScratch, MelodyScratchRelease> melodyScratch{newMelodyScratch()};
};

} // namespace engine::render
