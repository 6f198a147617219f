#pragma once
// A chain of insert effects in series over one sub-block: run, or resting once nothing it holds
// can still be heard. Serves a melody channel's own two effects and the ones a program change
// hands to the voices still sounding.
//
// A chain rests only as a whole: while no voice feeds it, its output has stayed under
// kInsertRestLevel for kInsertQuietEnough samples and every effect that runs answers canRest().
// A resting effect still takes the clock and its settings every sub-block, then rest in place of
// process, so that it picks up where processing would have left it.

#include "effects/effectFactory.h"
#include "engine/EngineLimits.h"
#include "engine/render/RenderContext.h"

#include <cstdint>

namespace engine::render {

// What the effects are told in a sub-block. mayRest off (a test's render) runs every sub-block.
struct InsertCall {
    float rate;
    double tempo;
    double position; // beats at the sub-block's start
    bool mayRest = true;
    // Effects made at another rate are passed over (a program change's, made before the rate
    // changed), as though switched off.
    bool onlyAtRate = false;
};

// The call of a sub-block that starts at the context's position.
inline InsertCall insertCallOf(const RenderContext &context)
{
    return InsertCall{context.rate, context.tempo, context.position, context.effectsRest};
}

// Samples a chain's output stays under kInsertRestLevel, with no voice feeding it, before it may
// rest: its effects answer for what they hold, this only sees them run once with nothing in.
inline constexpr int32_t kInsertQuietEnough = kMaxSubBlock;

// Whether any effect of the chain runs.
bool insertChainRuns(const InsertEffectSlot *slots, int32_t count, const InsertCall &call);

// Whether the chain may rest in this sub-block: see above. quietSamples is the chain's count.
bool insertChainMayRest(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, int32_t quietSamples,
                        bool voices);

// The chain over n samples (1..kMaxSubBlock) in place on left and right, slot by slot: each
// effect that runs takes setSampleRate, setTempo, setSongPosition and setParameters, then process,
// or rest where the chain may rest (the pair then stays as it came). quietSamples counts the
// samples its output has stayed quiet with no voice (voices: some feed it now). Returns whether
// it rested.
bool runInsertChain(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, float *left, float *right,
                    int32_t n, int32_t &quietSamples, bool voices);

// A chain that rests (insertChainMayRest held when it was last asked) over n samples: the
// calls of runInsertChain with rest(n) for process, to the slots whose bit is set in `which`.
void restInsertChain(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, int32_t n,
                     uint32_t which = ~0u);

// For a chain found resting where its channel's rate, tempo and settings can change no more
// until it is asked again (a block's start or an event): gives each effect that runs its clock
// and settings, and returns a bit per slot whose effect has something to move while it rests.
// The others rest still (restsStill()) and need no call until then.
uint32_t movingInsertEffects(const InsertEffectSlot *slots, int32_t count, const InsertCall &call);

} // namespace engine::render
