#include "tools/vsthost/EditorPage.h"

#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"

#include <cstddef>
#include <cstring>

namespace qhost {

namespace {

// The block's floats sit at odd offsets: they are read and written through bytes.
float valueAt(const std::vector<uint8_t>& chunk, int index)
{
  float value;
  std::memcpy(&value, chunk.data() + offsetof(ProgramBlock, values) + size_t(index) * sizeof(float), sizeof value);
  return value;
}

void setValueAt(std::vector<uint8_t>& chunk, int index, float value)
{
  std::memcpy(chunk.data() + offsetof(ProgramBlock, values) + size_t(index) * sizeof(float), &value, sizeof value);
}

int32_t editedChannel(const std::vector<uint8_t>& chunk)
{
  int32_t channel;
  std::memcpy(&channel, chunk.data() + offsetof(ProgramBlock, currentChannel), sizeof channel);
  return channel >= 0 && channel < engine::kChannelCount ? channel : 0;
}

// 0 melody, 1 drum: the stored mode's own range is 0..1.
int modeOf(const std::vector<uint8_t>& chunk, int channel)
{
  return valueAt(chunk, engine::parameterIndex(channel, engine::local::Mode)) >= 0.5f ? 1 : 0;
}

}  // namespace

bool setEditorPage(std::vector<uint8_t>& chunk, int page, std::string& error)
{
  if (chunk.size() != size_t(engine::kProgramBlockSize)) {
    error = "the plug-in's state is not one whose editor page this host knows";
    return false;
  }
  if (page < 0 || page > 5) {
    error = "no such editor page";
    return false;
  }
  if (page == 3 || page == 4) {
    const int mode = page == 4 ? 1 : 0;
    int32_t channel = editedChannel(chunk);
    if (modeOf(chunk, channel) != mode) {
      channel = -1;
      for (int32_t c = 0; c < engine::kChannelCount && channel < 0; ++c)
        if (modeOf(chunk, c) == mode) channel = c;
    }
    if (channel < 0) {
      error = page == 4 ? "no channel plays drums" : "no channel plays a melody";
      return false;
    }
    std::memcpy(chunk.data() + offsetof(ProgramBlock, currentChannel), &channel, sizeof channel);
  }
  // One stored page for both edit pages: the edited channel's mode tells them apart.
  setValueAt(chunk, engine::master::Page, float(page <= 3 ? page : page - 1) * 0.25f);
  return true;
}

bool showEditorPage(AEffect* effect, int page, std::string& error)
{
  void* data = nullptr;
  const intptr_t size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
  if (!data || size <= 0) {
    error = "the plug-in gives no state to set its editor page in";
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> chunk(bytes, bytes + size);
  if (!setEditorPage(chunk, page, error)) return false;
  if (effect->dispatcher(effect, effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f) != 1) {
    error = "the plug-in did not take its state back with the editor page";
    return false;
  }
  return true;
}

}  // namespace qhost
