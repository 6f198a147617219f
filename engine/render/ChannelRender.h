#pragma once
// The channel renders as free functions over the engine state, the render's own bookkeeping and
// the sub-block's context: what the instance's renderMelodyChannel and renderDrumChannel run.
// Each adds n (1..16) samples into its output pair and, when given, into the send pairs.

#include "engine/EngineState.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderState.h"

#include <cstdint>

namespace engine::render {

// A channel's output pair and its chorus and reverb send pairs (each send pair or null).
struct ChannelBuses {
    float *left, *right;
    float *chorusLeft, *chorusRight;
    float *reverbLeft, *reverbRight;
};

// The LFO's values and depths at a sub-block's two ends.
struct LfoBlock {
    float depthStart, depthEnd, valueStart, valueEnd;
};

// A melody channel's sub-block is cut in two around the arpeggiator's step, which may start
// notes: first the LFO (after the catch-up of a skipped stretch), then, after the step, the
// voices, the insert effects, the output stage and the smoothing.
LfoBlock startMelodyChannel(EngineState &state, const RenderContext &context, int32_t channel, int32_t n);
void renderMelodyVoices(EngineState &state, const RenderContext &context, int32_t channel, const LfoBlock &lfo,
                        const ChannelBuses &buses, int32_t n);

// renderMelodyVoices in two halves, so that the voices of several channels can wait in one filter
// batch: the first queues the channel's voices (their sum lands in sum.buffer at the scratch's next
// flushVoices) and says false where the channel rests instead; the second, after the flush, runs
// the insert effects, the output stage, the instruments kept aside and the smoothing.
struct MelodyVoiceSum {
    float buffer[kMaxSubBlock];
    bool ownVoices;    // the channel's own voices played (not only those of kept instruments)
    uint32_t outgoing; // the kept instruments whose voices play
};
bool queueMelodyVoices(EngineState &state, const RenderContext &context, int32_t channel, const LfoBlock &lfo,
                       int32_t n, MelodyVoiceSum &sum);
void finishMelodyChannel(EngineState &state, const RenderContext &context, int32_t channel, const ChannelBuses &buses,
                         int32_t n, MelodyVoiceSum &sum);
// Moves a skipped melody channel's LFO by the samples it missed.
void catchUpLfo(EngineState &state, const RenderContext &context, int32_t channel);

void renderDrumChannel(EngineState &state, RenderState &renderState, const RenderContext &context, int32_t channel,
                       const ChannelBuses &buses, int32_t n);

// A channel with nothing to render: no voice, no pattern, no insert effect and every value it
// slews at its target. Such a channel is skipped until an event may have changed that.
bool melodyChannelIdle(const EngineState &state, const RenderContext &context, int32_t channel);
bool drumChannelIdle(const EngineState &state, RenderState &renderState, const RenderContext &context,
                     int32_t channel);

} // namespace engine::render
