// What the tests' audio threads do: blocks of 64 frames into four outputs, as a host renders.
#pragma once

#include "engine/Quorix.h"

#include <vector>

namespace qtest {

inline intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

class AudioBlocks
{
public:
    AudioBlocks() = default;
    AudioBlocks(const AudioBlocks &) = delete;
    AudioBlocks &operator=(const AudioBlocks &) = delete;

    // One block with the event at its start.
    void render(Quorix &instance, VstMidiEvent event)
    {
        list.head.numEvents = 1;
        list.head.events[0] = reinterpret_cast<VstEvent *>(&event);
        instance.dispatcher(effProcessEvents, 0, 0, &list.head, 0.0f);
        instance.processReplacing(nullptr, outputs, 64);
    }

private:
    std::vector<float> buffers = std::vector<float>(4 * 64);
    float *outputs[4] = {&buffers[0], &buffers[64], &buffers[128], &buffers[192]};
    struct {
        VstEvents head;
        VstEvent *more[1];
    } list{};
};

} // namespace qtest
