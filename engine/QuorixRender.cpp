// One host block: the host's events at their sample offsets, interleaved with sub-blocks of at
// most 16 samples that run every switched-on channel, the system chorus and reverb, the master
// gain and the four outputs; meters, LFO displays and the beat indicator at the end.
//
// Runs on the host's audio thread under instanceLock (the frame's) and engineSharedLock held
// shared (taken here), so other instances render at the same time. No allocation and no file
// access: every buffer is a local array of one sub-block.
#include "engine/Quorix.h"

#include "engine/QuorixEditorLink.h"
#include "engine/ParameterIndex.h"
#include "engine/render/VoiceRender.h"
#include "engine/render/Buses.h"
#include "engine/render/ChannelRender.h"
#include "dsp/denormals.h"
#include "dsp/pitchTables.h"
#include "dsp/slewParameter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace engine;
using namespace engine::render;

namespace {

namespace blockTag {
constexpr int32_t OutputMeters = 29172;  // + 0..3: main L, main R, sub L, sub R
constexpr int32_t MainClipped = 29176;
constexpr int32_t SubClipped = 29177;
constexpr int32_t ChannelMeter = 28969;  // + channel
constexpr int32_t LfoDisplay = 28985;    // + 2 x channel, and + 1 for the scaled form
} // namespace blockTag

constexpr int kTailFlushRounds = 5;

// A song position that is not finite becomes 0; a negative one (a host reporting a position
// before the song start) becomes its place within the beat, so the engine's own position
// recovers instead of staying below 0.
double keepPositionInRange(double position)
{
    if (!std::isfinite(position))
        return 0.0;
    if (position < 0.0)
        return position - std::floor(position);
    return position;
}

bool isMidi(const VstEvent *event) { return event && event->type == kVstMidiType; }

uint8_t statusOf(const VstEvent *event) { return static_cast<uint8_t>(reinterpret_cast<const VstMidiEvent *>(event)->midiData[0]); }

uint8_t data1Of(const VstEvent *event) { return static_cast<uint8_t>(reinterpret_cast<const VstMidiEvent *>(event)->midiData[1]); }

} // namespace

void Quorix::onProcessReplacing(float **, float **outputs, int32_t frames) { renderBlock(outputs, frames, true); }

void Quorix::onProcessAccumulating(float **, float **outputs, int32_t frames) { renderBlock(outputs, frames, false); }

void Quorix::dispatchEvent(const VstEvent *event)
{
    if (!event)
        return;
    if (event->type == kVstMidiType) {
        const auto *midi = reinterpret_cast<const VstMidiEvent *>(event);
        const uint8_t status = static_cast<uint8_t>(midi->midiData[0]);
        // Only channel messages: a data byte without status and system messages go nowhere.
        if (status < 0x80 || status >= 0xF0)
            return;
        handleMidiMessage(status & 0x0F, status & 0xF0, static_cast<uint8_t>(midi->midiData[1]),
                          static_cast<uint8_t>(midi->midiData[2]));
    } else if (event->type == kVstSysExType) {
        handleSysEx(reinterpret_cast<const VstMidiSysexEvent *>(event));
    }
}

void Quorix::renderBlock(float **outputs, int32_t frames, bool replace)
{
    if (!outputs || frames <= 0)
        return;
    EngineReadBlock shared(engineSharedLock());
    ScopedFlushDenormals flush;
    // A chunk load or patch recall of another thread goes in before this block's events.
    takeBlockStartJob();
    // Values may have changed between blocks. The drum keys, many, are compared again when a
    // parameter or an event may have moved them, and a sounding kit's every 16th block whatever
    // changed them (a silent kit's next note is an event).
    renderState.idleStale = true;
    if ((++renderState.idleBlockCount & 15) == 0)
        renderState.drumKeysRecheck = true;
    if (!state.runtime.smoothedSettled)
        engine::settleSmoothedImage(state);
    const float rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;

    if (!getUseHostTempo()) {
        const float tempo = getTempo();
        hostTempo = std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0;
        hostPosition = state.runtime.ownSongPosition;
        hostPlaying = false;
    }
    if (!(hostTempo > 0.0) || !std::isfinite(hostTempo))
        hostTempo = 120.0;
    hostPosition = keepPositionInRange(hostPosition);

    const bool fold = sharedConfiguration().mixSubIntoMain || state.runtime.foldSubOutputs;
    if (fold && replace)
        for (int32_t i = 2; i < 4; ++i)
            if (outputs[i] && isOutputConnected(i))
                std::memset(outputs[i], 0, sizeof(float) * static_cast<size_t>(frames));

    // Meters decay once per block; a peak above full scale marks its pair as clipped.
    EngineRuntime &runtime = state.runtime;
    const float decay = 20.0f * static_cast<float>(frames) / rate;
    for (int32_t i = 0; i < 4; ++i) {
        float &meter = runtime.outputMeters[i];
        if (meter > 1.0f)
            runtime.outputClipped[i / 2] = 1;
        meter -= meter * decay;
        if (meter < 1e-6f)
            meter = 0.0f;
    }
    for (float &meter : runtime.channelMeters) {
        meter -= meter * decay;
        if (meter < 1e-6f)
            meter = 0.0f;
    }

    // Walk the events in order. Marks of what the look-ahead has dispatched are kept here, never
    // in the host's list.
    const VstEvents *events = pendingEvents;
    const int32_t count = events ? std::clamp(events->numEvents, 0, static_cast<int32_t>(eventQueueCapacity)) : 0;
    // The host's list runs past the two entries the record declares.
    VstEvent *const *list = events ? events->events : nullptr;
    std::memset(eventDispatched, 0, static_cast<size_t>(count));
    auto dispatchListed = [&](int32_t j) {
        dispatchEvent(list[j]);
        eventDispatched[j] = 1;
        renderState.idleStale = renderState.drumKeysStale = true;
    };
    int32_t p = 0, rendered = 0;
    for (int32_t e = 0; e <= count; ++e) {
        const VstEvent *event = e < count ? list[e] : nullptr;
        if (e < count) {
            const int32_t at = event ? event->deltaFrames : p;
            if (at >= frames)
                p = frames;
            else if (at >= p)
                p = at;
        } else {
            p = frames;
        }
        if (e < count && eventDispatched[e])
            continue;
        // A bank select or program change at the same instant as a controller of its channel
        // comes first, before the controller and before the audio leading up to it. The scan
        // starts at the controller itself: a bank select listed before its program change keeps
        // its place ahead of it.
        if (isMidi(event) && (statusOf(event) & 0xF0) == 0xB0) {
            const uint8_t channel = statusOf(event) & 0x0F;
            for (int32_t j = e; j < count; ++j) {
                const VstEvent *candidate = list[j];
                if (!candidate || candidate->deltaFrames != p)
                    break;
                if (!isMidi(candidate) || eventDispatched[j])
                    continue;
                const uint8_t status = statusOf(candidate);
                const bool program = status == (0xC0 | channel);
                if (program || (status == (0xB0 | channel) && (data1Of(candidate) & 0xDF) == 0)) {
                    dispatchListed(j);
                    if (program)
                        break;
                }
            }
        }
        while (rendered < p)
            rendered += renderSubBlock(outputs, rendered, p - rendered, replace, fold);
        if (e < count && !eventDispatched[e])
            dispatchListed(e);
    }

    runtime.ownSongPosition = hostPosition;
    postBlockEnd();
}

int32_t Quorix::renderSubBlock(float **outputs, int32_t offset, int32_t frames, bool replace, bool fold)
{
    MasterState &master = state.target.master;
    const bool chorusOn = master.chorus.on != 0;
    const bool reverbOn = master.reverb.on != 0;
    const double rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
    const double beatsPerSample = hostTempo / rate / 60.0;
    // A system effect whose input and output have been silent for a second has no tail left:
    // it sleeps until a send reaches it again.
    const int32_t quietEnough = renderState.effectsRest ? static_cast<int32_t>(rate) : INT32_MAX;

    const RenderContext context = renderContext();
    if (renderState.idleStale)
        markIdleChannels(context);
    // Every switched-on channel skipped, the system effects asleep, the master gain at rest and
    // no tail flush: nothing would reach the outputs but the denormal guard's noise.
    auto silent = [&] {
        const EngineRuntime &runtime = state.runtime;
        if (runtime.flushEffectTails || state.smoothed.master.volume != master.volume)
            return false;
        if (chorusOn && master.chorus.effect && runtime.chorusQuietSamples < quietEnough)
            return false;
        if (reverbOn && master.reverb.effect && runtime.reverbQuietSamples < quietEnough)
            return false;
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (state.target.channels[c].on && !renderState.channelIdle[c])
                return false;
        return true;
    };
    if (silent()) {
        // Nothing changes that until the next event: the whole stretch at once. The outputs get
        // silence; only the skipped channels' LFOs, the sleeping effects and the song position
        // move on. The resting insert effects and the position move by the sub-blocks they would
        // have moved by: the effects take each one's position.
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (state.target.channels[c].on && (state.play[c].lfoIdleSamples += frames) >= (1 << 24))
                engine::render::catchUpLfo(state, context, c);
        if (chorusOn && master.chorus.effect)
            restSystemEffect(master.chorus, frames);
        if (reverbOn && master.reverb.effect)
            restSystemEffect(master.reverb, frames);
        if (replace)
            for (int32_t i = 0; i < 4; ++i)
                if (outputs[i] && (i < 2 || !fold))
                    std::memset(outputs[i] + offset, 0, sizeof(float) * static_cast<size_t>(frames));
        int32_t moving[kChannelCount];
        int32_t movingCount = 0;
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (state.target.channels[c].on && renderState.insertsMoving[c])
                moving[movingCount++] = c;
        InsertCall call = insertCallOf(context);
        for (int32_t done = 0; done < frames; done += kMaxSubBlock) {
            const int32_t step = std::min(frames - done, static_cast<int32_t>(kMaxSubBlock));
            call.position = hostPosition;
            for (int32_t i = 0; i < movingCount; ++i)
                restInsertChain(state.target.channels[moving[i]].insertEffects, kInsertSlotsPerChannel, call, step,
                                renderState.insertsMoving[moving[i]]);
            hostPosition = keepPositionInRange(hostPosition + step * beatsPerSample);
        }
        return frames;
    }
    const int32_t n = std::min(frames, static_cast<int32_t>(kMaxSubBlock));

    float mainLeft[kMaxSubBlock], mainRight[kMaxSubBlock], subLeft[kMaxSubBlock], subRight[kMaxSubBlock];
    float chorusLeft[kMaxSubBlock], chorusRight[kMaxSubBlock], reverbLeft[kMaxSubBlock], reverbRight[kMaxSubBlock];
    fillNoise(mainLeft, n);
    fillNoise(mainRight, n);
    fillNoise(subLeft, n);
    fillNoise(subRight, n);
    fillNoise(chorusLeft, n);
    fillNoise(chorusRight, n);
    fillNoise(reverbLeft, n);
    fillNoise(reverbRight, n);
    // Where no pattern or arpeggiator can start a note inside the sub-block, the voices of every
    // melody channel wait in one filter batch, so that more of them share a vector; each channel's
    // sum, and all that follows it, is what the channel rendered alone would give.
    bool notesStartInside = false;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelState &channel = state.target.channels[c];
        notesStartInside =
            notesStartInside || (channel.on && (channel.seqOn || (channel.mode == 0 && channel.melody.arpOn)));
    }
    engine::render::MelodyVoiceSum voiceSums[kChannelCount];
    bool queued[kChannelCount] = {};
    if (!notesStartInside) {
        for (int32_t c = 0; c < kChannelCount; ++c) {
            const ChannelState &channel = state.target.channels[c];
            if (!channel.on || renderState.channelIdle[c] || channel.mode != 0)
                continue;
            const engine::render::LfoBlock lfo = engine::render::startMelodyChannel(state, context, c, n);
            queued[c] = engine::render::queueMelodyVoices(state, context, c, lfo, n, voiceSums[c]);
        }
        engine::render::flushVoices(*context.melodyScratch);
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelState &channel = state.target.channels[c];
        if (!channel.on)
            continue;
        if (renderState.channelIdle[c]) {
            if ((state.play[c].lfoIdleSamples += n) >= (1 << 24))
                engine::render::catchUpLfo(state, context, c);
            // A skipped melody channel's insert effects rest (a drum channel's keep it awake).
            if (renderState.insertsMoving[c])
                restInsertChain(channel.insertEffects, kInsertSlotsPerChannel, insertCallOf(context), n,
                                renderState.insertsMoving[c]);
            continue;
        }
        sequencerTick(c, n);
        const bool main = channel.outputBus == 0;
        float *left = main ? mainLeft : subLeft;
        float *right = main ? mainRight : subRight;
        float *cl = main && chorusOn ? chorusLeft : nullptr;
        float *cr = main && chorusOn ? chorusRight : nullptr;
        float *rl = main && reverbOn ? reverbLeft : nullptr;
        float *rr = main && reverbOn ? reverbRight : nullptr;
        const engine::render::ChannelBuses buses{left, right, cl, cr, rl, rr};
        if (channel.mode == 0 && !notesStartInside) {
            if (queued[c])
                engine::render::finishMelodyChannel(state, context, c, buses, n, voiceSums[c]);
        } else if (channel.mode == 0)
            renderMelodyChannel(context, c, buses, n);
        else if (channel.mode == 1)
            renderDrumChannel(context, c, buses, n);

        ChannelPlayState &play = state.play[c];
        for (int32_t i = play.voiceCount - 1; i >= 0; --i) {
            const EnvelopeState &amp = play.voices[i].ampEnv;
            if (amp.state == kEnvRelease && amp.level <= 0.0)
                removeVoice(c, i);
        }

        ChannelState &smoothed = state.smoothed.channels[c];
        slewParameter(&smoothed.volume, channel.volume, n);
        slewParameter(&smoothed.pan, channel.pan, n);
        slewParameter(&smoothed.chorusSend, channel.chorusSend, n);
        slewParameter(&smoothed.reverbSend, channel.reverbSend, n);
        ControllerState &controller = state.controllers[c];
        slewParameter(&controller.volumeCurrent, controller.volumeTarget, n * 127);
        slewParameter(&controller.panCurrent, controller.panTarget, n * 127);
        slewParameter(&controller.expressionCurrent, controller.expressionTarget, n * 127);
    }

    if (chorusOn && master.chorus.effect)
        runSystemEffect(master.chorus, chorusLeft, chorusRight, n, state.runtime.chorusQuietSamples, quietEnough);
    if (reverbOn && master.reverb.effect)
        runSystemEffect(master.reverb, reverbLeft, reverbRight, n, state.runtime.reverbQuietSamples, quietEnough);

    // Master gain: volume squared times 2, ramped across the sub-block.
    const GainRamp masterGain = masterGainRamp(state.smoothed.master.volume, master.volume, n);
    float *meters = state.runtime.outputMeters;

    if (chorusOn) {
        addInto(mainLeft, chorusLeft, n);
        addInto(mainRight, chorusRight, n);
    }
    if (reverbOn) {
        addInto(mainLeft, reverbLeft, n);
        addInto(mainRight, reverbRight, n);
    }
    scaleAndMeter(mainLeft, mainRight, n, masterGain.start, masterGain.step, meters[0], meters[1]);
    scaleAndMeter(subLeft, subRight, n, masterGain.start, masterGain.step, meters[2], meters[3]);

    float *out[4] = {outputs[0], outputs[1], outputs[2], outputs[3]};
    for (int32_t side = 0; side < 2; ++side) {
        float *mainOut = out[side] ? out[side] + offset : nullptr;
        float *subOut = out[side + 2] ? out[side + 2] + offset : nullptr;
        const float *m = side == 0 ? mainLeft : mainRight;
        const float *s = side == 0 ? subLeft : subRight;
        // Each case in a pass of its own, not tested at every frame. A host may hand one buffer for
        // both pairs: the sub pair, written after the main one, is then what it holds, as before.
        if (fold) {
            if (mainOut && replace)
                for (int32_t i = 0; i < n; ++i)
                    mainOut[i] = m[i] + s[i];
            else if (mainOut)
                for (int32_t i = 0; i < n; ++i)
                    mainOut[i] = mainOut[i] + m[i] + s[i];
            continue;
        }
        float *const pair[2] = {mainOut, subOut};
        const float *const mix[2] = {m, s};
        for (int32_t k = 0; k < 2; ++k) {
            float *const to = pair[k];
            const float *const from = mix[k];
            if (to && replace)
                std::memcpy(to, from, sizeof(float) * static_cast<size_t>(n));
            else if (to)
                for (int32_t i = 0; i < n; ++i)
                    to[i] = to[i] + from[i];
        }
    }

    hostPosition = keepPositionInRange(hostPosition + n * beatsPerSample);

    if (state.runtime.flushEffectTails) {
        // Runs the system effects on silence so that their tails empty; the result is dropped.
        float scratchLeft[kMaxSubBlock], scratchRight[kMaxSubBlock];
        for (int round = 0; round < kTailFlushRounds; ++round) {
            for (SystemEffectSlot *slot : {&master.chorus, &master.reverb}) {
                std::memset(scratchLeft, 0, sizeof scratchLeft);
                std::memset(scratchRight, 0, sizeof scratchRight);
                if (slot->effect) {
                    slot->effect->setParameters(slot->params);
                    slot->effect->process(scratchLeft, scratchRight, n);
                }
            }
        }
    }
    return n;
}

void Quorix::renderMelodyChannel(int32_t channel, float *left, float *right, int32_t n, float *chorusLeft,
                                 float *chorusRight, float *reverbLeft, float *reverbRight)
{
    renderMelodyChannel(renderContext(), channel,
                        ChannelBuses{left, right, chorusLeft, chorusRight, reverbLeft, reverbRight}, n);
}

void Quorix::renderMelodyChannel(const RenderContext &context, int32_t channel, const ChannelBuses &buses, int32_t n)
{
    if (channel < 0 || channel >= kChannelCount || n <= 0)
        return;
    n = std::min(n, static_cast<int32_t>(kMaxSubBlock));
    // The LFO, then the arpeggiator's step (which may start notes), then the voices.
    const LfoBlock lfo = startMelodyChannel(state, context, channel, n);
    arpeggiatorStep(channel, n);
    renderMelodyVoices(state, context, channel, lfo, buses, n);
}

void Quorix::renderDrumChannel(int32_t channel, float *left, float *right, int32_t n, float *chorusLeft,
                               float *chorusRight, float *reverbLeft, float *reverbRight)
{
    renderDrumChannel(renderContext(), channel,
                      ChannelBuses{left, right, chorusLeft, chorusRight, reverbLeft, reverbRight}, n);
}

void Quorix::renderDrumChannel(const RenderContext &context, int32_t channel, const ChannelBuses &buses, int32_t n)
{
    if (channel < 0 || channel >= kChannelCount || n <= 0 || !buses.left || !buses.right)
        return;
    n = std::min(n, static_cast<int32_t>(kMaxSubBlock));
    engine::render::renderDrumChannel(state, renderState, context, channel, buses, n);
}

void Quorix::catchUpLfo(int32_t channel) { engine::render::catchUpLfo(state, renderContext(), channel); }

engine::render::RenderContext Quorix::renderContext() const
{
    engine::render::RenderContext context;
    context.rate = frameSampleRate > 0.0f ? frameSampleRate : 44100.0f;
    context.tempo = hostTempo > 0.0 ? hostTempo : 120.0;
    context.position = hostPosition;
    context.configuration = &sharedConfiguration();
    context.melodyScratch = renderState.melodyScratch.get();
    // The packed block's offsets sit at unaligned addresses: each is read as a plain value.
    for (int32_t p = 0; p < 12; ++p)
        context.tuningRatio[p] = centOffsetRatio(programBlock.tuning.offsets[p]);
    context.effectsRest = renderState.effectsRest;
    return context;
}

void Quorix::markIdleChannels(const RenderContext &context)
{
    renderState.idleStale = false;
    for (int32_t c = 0; c < kChannelCount; ++c)
        if (renderState.drumKeysStale || (renderState.drumKeysRecheck && state.play[c].voiceCount != 0))
            renderState.drumKeysSettled[c] = 0;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelState &channel = state.target.channels[c];
        const ControllerState &controller = state.controllers[c];
        // The render moves these whether or not the configuration lets them act.
        const bool controllersSettled = controller.volumeCurrent == controller.volumeTarget &&
                                        controller.panCurrent == controller.panTarget &&
                                        controller.expressionCurrent == controller.expressionTarget;
        renderState.channelIdle[c] =
            channel.on && controllersSettled &&
            (channel.mode == 0 ? melodyChannelIdle(state, context, c)
                               : channel.mode == 1 && drumChannelIdle(state, renderState, context, c));
        // Until the next marking no setting, tempo or rate changes: a resting effect with nothing
        // to move needs no call.
        renderState.insertsMoving[c] = 0;
        if (renderState.channelIdle[c] && channel.mode == 0 && insertsActive(channel, state.target.master))
            renderState.insertsMoving[c] = static_cast<uint8_t>(
                movingInsertEffects(channel.insertEffects, kInsertSlotsPerChannel, insertCallOf(context)));
    }
    renderState.drumKeysStale = renderState.drumKeysRecheck = false;
}

void Quorix::postBlockEnd()
{
    // A closed editor drops every post: the catch-up and the posts would cost each block for
    // nothing (a skipped channel's LFO catches up when it plays again).
    if (!instrumentEditor || !instrumentEditor->hasWindow())
        return;
    // The LFO displays of skipped channels keep moving.
    for (int32_t c = 0; c < kChannelCount; ++c)
        if (state.play[c].lfoIdleSamples > 0)
            catchUpLfo(c);
    const EngineRuntime &runtime = state.runtime;
    for (int32_t i = 0; i < 4; ++i)
        postEditorFloat(blockTag::OutputMeters + i, std::sqrt(runtime.outputMeters[i]));
    postEditorFloat(blockTag::MainClipped, runtime.outputClipped[0] ? 1.0f : 0.0f);
    postEditorFloat(blockTag::SubClipped, runtime.outputClipped[1] ? 1.0f : 0.0f);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        postEditorFloat(blockTag::ChannelMeter + c, std::sqrt(runtime.channelMeters[c]));
        if (state.target.channels[c].mode == 0) {
            const ChannelPlayState &play = state.play[c];
            postEditorFloat(blockTag::LfoDisplay + 2 * c, std::clamp(0.5f * play.lfoDisplay + 0.5f, 0.0f, 1.0f));
            postEditorFloat(blockTag::LfoDisplay + 2 * c + 1, std::clamp(0.5f * play.lfoDisplayScaled + 0.5f, 0.0f, 1.0f));
        }
    }
    float beat = 0.0f;
    if (hostPlaying || runtime.patternsRunning) {
        // The host's position may be anything; far out of range it shows no beat rather than overflow.
        const double half = std::isfinite(hostPosition) ? std::clamp(hostPosition * 2.0, -9.0e15, 9.0e15) : 0.0;
        const int64_t q = static_cast<int64_t>(std::trunc(half));
        const int64_t bar = 2 * std::max<int64_t>(hostTimeSignature[0], 1);
        beat = q % bar == 0 ? 1.0f : (q % 2 == 0 ? 0.67f : 0.0f);
    }
    postEditorFloat(tag::BeatIndicator, beat);
}
