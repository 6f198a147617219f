// One instance of the plug-in loaded in our host and played block by block, as the play tests
// hear it.
#pragma once

#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "tools/vsthost/VstPlugin.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace playtest {

constexpr int32_t kBlock = 256;

// One instance, resumed at a rate; MIDI messages sent reach it at the start of the next block.
class Instrument
{
public:
  explicit Instrument(double rate) : rate(rate)
  {
    loaded = plugin.load(QUORIX_PLUGIN);
    if (!loaded) return;
    plugin.setSampleRate(rate);
    plugin.setBlockSize(kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
  }
  ~Instrument()
  {
    if (loaded) plugin.dispatch(effMainsChanged, 0, 0);
  }

  void send(int status, int data1, int data2 = 0)
  {
    pending.push_back(VstMidiEvent{kVstMidiType, sizeof(VstMidiEvent), 0, 0, 0, 0,
                                   {char(status), char(data1), char(data2), 0}, 0, 0, 0, 0});
  }

  // A System Exclusive message, sent before the MIDI messages of the same block.
  void sendSysex(const std::vector<uint8_t> &bytes)
  {
    dump.assign(bytes.begin(), bytes.end());
    sysex = VstMidiSysexEvent{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.dumpBytes = int32_t(dump.size());
    sysex.sysexDump = dump.data();
    sysexPending = true;
  }

  // The mono sum of the main pair over `seconds`; the side signal (half the difference) too
  // when asked for.
  std::vector<float> play(double seconds, std::vector<float> *side = nullptr)
  {
    std::vector<float> out(size_t(seconds * rate));
    if (side) side->assign(out.size(), 0.0f);
    std::vector<float> left(kBlock), right(kBlock), subLeft(kBlock), subRight(kBlock);
    for (size_t done = 0; done < out.size(); done += kBlock) {
      if (!pending.empty() || sysexPending) {
        const size_t count = pending.size() + (sysexPending ? 1 : 0);
        std::vector<char> listBytes(sizeof(VstEvents) + count * sizeof(VstEvent *));
        auto *list = reinterpret_cast<VstEvents *>(listBytes.data());
        list->numEvents = int32_t(count);
        size_t at = 0;
        if (sysexPending) list->events[at++] = reinterpret_cast<VstEvent *>(&sysex);
        for (size_t i = 0; i < pending.size(); ++i) list->events[at++] = reinterpret_cast<VstEvent *>(&pending[i]);
        plugin.dispatch(effProcessEvents, 0, 0, list);
        pending.clear();
        sysexPending = false;
      }
      const int32_t n = int32_t(std::min<size_t>(kBlock, out.size() - done));
      float *outputs[4] = {left.data(), right.data(), subLeft.data(), subRight.data()};
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      plugin.effect()->processReplacing(plugin.effect(), nullptr, outputs, n);
      for (int32_t i = 0; i < n; ++i) out[done + i] = 0.5f * (left[i] + right[i]);
      if (side)
        for (int32_t i = 0; i < n; ++i) (*side)[done + i] = 0.5f * (left[i] - right[i]);
    }
    return out;
  }

  // A dry note on channel 1 (or the drum channel): held for `held` seconds, then released.
  std::vector<float> note(int channel, int key, double held = 0.5, double after = 0.1, int velocity = 100)
  {
    send(0xB0 | channel, 91, 0);
    send(0xB0 | channel, 93, 0);
    return noteAsSet(channel, key, held, after, nullptr, velocity);
  }

  // A note with the channel's sends as they are.
  std::vector<float> noteAsSet(int channel, int key, double held = 0.5, double after = 0.1,
                               std::vector<float> *side = nullptr, int velocity = 100)
  {
    send(0x90 | channel, key, velocity);
    std::vector<float> sound = play(held, side);
    send(0x80 | channel, key, 0);
    std::vector<float> tailSide;
    std::vector<float> tail = play(after, side ? &tailSide : nullptr);
    sound.insert(sound.end(), tail.begin(), tail.end());
    if (side) side->insert(side->end(), tailSide.begin(), tailSide.end());
    send(0xB0 | channel, 120, 0);
    play(0.05);
    return sound;
  }

  // Every channel's insert effects on or off (the global switch), as a dry comparison wants them.
  // Through the program chunk: the host's parameters are only the slots automation assigns.
  void insertEffects(bool on)
  {
    void *data = nullptr;
    if (plugin.dispatch(effGetChunk, 0, 0, &data) != intptr_t(sizeof(ProgramBlock)) || !data) return;
    auto block = std::make_unique<ProgramBlock>(*static_cast<const ProgramBlock *>(data));
    block->values[engine::master::InsertEffectsOn] = on ? 1.0f : 0.0f;
    plugin.dispatch(effSetChunk, 0, intptr_t(sizeof(ProgramBlock)), block.get());
  }

  // A channel parameter as the program chunk holds it.
  float parameter(int channel, int localId)
  {
    void *data = nullptr;
    if (plugin.dispatch(effGetChunk, 0, 0, &data) != intptr_t(sizeof(ProgramBlock)) || !data) return -1.0f;
    return static_cast<const ProgramBlock *>(data)->values[engine::parameterIndex(channel, localId)];
  }

  qhost::VstPlugin plugin;
  bool loaded = false;
  double rate;
  std::vector<VstMidiEvent> pending;
  std::vector<char> dump;
  VstMidiSysexEvent sysex{};
  bool sysexPending = false;
};

} // namespace playtest
