#pragma once
// A channel's volume, expression and pan controllers over one sub-block, as the melody and the
// drum renders both apply them: each at its current value when the configuration lets it act
// (else at its reset value), moving toward its target by the sub-block's end.

#include "dsp/slewParameter.h"
#include "engine/ConfigurationBlock.h"
#include "engine/EngineState.h"
#include "engine/render/VoiceRender.h"

#include <cstdint>

namespace engine::render {

struct ChannelGain {
    // 0..127 at the sub-block's start and end; pan 64 is the centre.
    float volume0, expression0, pan0;
    float volume1, expression1, pan1;

    // The channel's gain for its own volume (0..1) at the start and at the end: volume squared
    // times 2 with the controllers' gain.
    float gainAtStart(float volume) const { return volume * volume * 2.0f * controllerGain(volume0, expression0); }
    float gainAtEnd(float volume) const { return volume * volume * 2.0f * controllerGain(volume1, expression1); }
};

inline ChannelGain channelGainOf(const ConfigurationBlock &configuration, const ControllerState &controller, int32_t n)
{
    float vol = configuration.volumeOn ? controller.volumeCurrent : 100.0f;
    float expr = configuration.expressionOn ? controller.expressionCurrent : 127.0f;
    float pc = configuration.panOn ? controller.panCurrent : 64.0f;
    const float vol0 = vol, expr0 = expr, pc0 = pc;
    if (configuration.volumeOn)
        slewParameter(&vol, controller.volumeTarget, n * 127);
    if (configuration.expressionOn)
        slewParameter(&expr, controller.expressionTarget, n * 127);
    if (configuration.panOn)
        slewParameter(&pc, controller.panTarget, n * 127);
    return ChannelGain{vol0, expr0, pc0, vol, expr, pc};
}

} // namespace engine::render
