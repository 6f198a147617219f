/*
 * Runs a chain of insert-effect slots in series over one sub-block. A slot takes part only when it
 * is switched on, holds an effect, and (if the call sets onlyAtRate) that effect was made at the
 * call's rate. runInsertChain either rests every running effect or processes them slot by slot in
 * place, then updates the chain's quiet-sample count from the output peak. movingInsertEffects
 * yields a slot bit mask of the kind restInsertChain accepts as `which`.
 */
#include "engine/render/InsertChain.h"

#include "engine/render/Buses.h"

#include <algorithm>

namespace engine::render {

namespace {

bool runs(const InsertEffectSlot &slot, const InsertCall &call)
{
    return slot.on && slot.effect && (!call.onlyAtRate || slot.effect->sampleRate == call.rate);
}

void tell(CIFX &effect, const InsertEffectSlot &slot, const InsertCall &call)
{
    effect.setSampleRate(call.rate);
    effect.setTempo(call.tempo);
    effect.setSongPosition(call.position);
    effect.setParameters(slot.params);
}

} // namespace

// Used to tell whether a chain has anything to run at all, e.g. whether a program change's chain
// is still ringing.
bool insertChainRuns(const InsertEffectSlot *slots, int32_t count, const InsertCall &call)
{
    for (int32_t s = 0; s < count; ++s)
        if (runs(slots[s], call))
            return true;
    return false;
}

bool insertChainMayRest(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, int32_t quietSamples,
                        bool voices)
{
    // Any one of these vetoes resting before a slot is asked, so canRest() is only consulted once
    // the chain has been quiet long enough.
    if (!call.mayRest || voices || quietSamples < kInsertQuietEnough)
        return false;
    for (int32_t s = 0; s < count; ++s)
        if (runs(slots[s], call) && !slots[s].effect->canRest())
            return false;
    return true;
}

bool runInsertChain(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, float *left, float *right,
                    int32_t n, int32_t &quietSamples, bool voices)
{
    // On rest the left and right buffers are never touched, and quietSamples keeps its value.
    if (insertChainMayRest(slots, count, call, quietSamples, voices)) {
        restInsertChain(slots, count, call, n);
        return true;
    }
    for (int32_t s = 0; s < count; ++s) {
        if (!runs(slots[s], call))
            continue;
        tell(*slots[s].effect, slots[s], call);
        slots[s].effect->process(left, right, n);
    }
    // A sub-block that some voice feeds never counts as quiet, however low its peak.
    const bool quiet = !voices && peakOf(left, right, n) < kInsertRestLevel;
    // The count is capped before adding, so it never grows past kInsertQuietEnough + n. For
    // example, with a count already at kInsertQuietEnough and n = 64, it stays at
    // kInsertQuietEnough + 64 each quiet sub-block. One loud or voiced sub-block resets it to 0.
    quietSamples = quiet ? std::min(quietSamples, kInsertQuietEnough) + n : 0;
    return false;
}

void restInsertChain(const InsertEffectSlot *slots, int32_t count, const InsertCall &call, int32_t n,
                     uint32_t which)
{
    for (int32_t s = 0; s < count; ++s) {
        // Bit s of `which` selects slot s; the default ~0u selects every slot.
        if (!(which & (1u << s)) || !runs(slots[s], call))
            continue;
        tell(*slots[s].effect, slots[s], call);
        slots[s].effect->rest(n);
    }
}

uint32_t movingInsertEffects(const InsertEffectSlot *slots, int32_t count, const InsertCall &call)
{
    uint32_t moving = 0;
    for (int32_t s = 0; s < count; ++s) {
        if (!runs(slots[s], call))
            continue;
        tell(*slots[s].effect, slots[s], call);
        // Each running effect is given its clock and settings first, so restsStill() answers for
        // the current values.
        if (!slots[s].effect->restsStill())
            moving |= 1u << s;
    }
    return moving;
}

} // namespace engine::render
