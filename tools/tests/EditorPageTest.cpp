// The editor page a host sets through the plug-in's state: the stored page and, for the edit pages, the
// edited channel, without any channel's sound changing.
#include "tools/vsthost/EditorPage.h"

#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using namespace engine;

// A program block whose channels 10 and 12 (9 and 11 counted from 0) play drums, channel 3 edited.
std::vector<uint8_t> blockWithDrumsOn9And11()
{
  std::vector<uint8_t> chunk(kProgramBlockSize, 0);
  const float drums = 1.0f;
  for (int channel : {9, 11})
    std::memcpy(chunk.data() + offsetof(ProgramBlock, values) + parameterIndex(channel, local::Mode) * sizeof(float),
                &drums, sizeof drums);
  const int32_t edited = 3;
  std::memcpy(chunk.data() + offsetof(ProgramBlock, currentChannel), &edited, sizeof edited);
  return chunk;
}

float storedPage(const std::vector<uint8_t>& chunk)
{
  float value;
  std::memcpy(&value, chunk.data() + offsetof(ProgramBlock, values) + master::Page * sizeof(float), sizeof value);
  return value;
}

int32_t editedChannel(const std::vector<uint8_t>& chunk)
{
  int32_t channel;
  std::memcpy(&channel, chunk.data() + offsetof(ProgramBlock, currentChannel), sizeof channel);
  return channel;
}

}  // namespace

TEST(EditorPage, EachPageIsStoredAndTheEditPagesEditAChannelOfTheirMode)
{
  struct Case {
    int page;
    int32_t editedBefore;
    float stored;
    int32_t editedAfter;
  } cases[] = {
      {0, 3, 0.0f, 3},     // mixer
      {1, 3, 0.25f, 3},    // browser
      {2, 9, 0.5f, 9},     // sequencer: the edited channel stays, whatever its mode
      {3, 3, 0.75f, 3},    // melody: the edited channel already plays one
      {3, 9, 0.75f, 0},    // melody from a drum channel: the first melody channel
      {4, 11, 0.75f, 11},  // drum: the edited channel already plays drums
      {4, 3, 0.75f, 9},    // drum from a melody channel: the first drum channel
      {5, 9, 1.0f, 9},     // setup
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> chunk = blockWithDrumsOn9And11();
    std::memcpy(chunk.data() + offsetof(ProgramBlock, currentChannel), &c.editedBefore, sizeof c.editedBefore);
    const std::vector<uint8_t> before = chunk;
    std::string error;
    ASSERT_TRUE(qhost::setEditorPage(chunk, c.page, error)) << c.page << ": " << error;
    EXPECT_EQ(storedPage(chunk), c.stored) << "page " << c.page;
    EXPECT_EQ(editedChannel(chunk), c.editedAfter) << "page " << c.page << " from channel " << c.editedBefore;
    // Nothing else moves: no channel changes its mode or any other value.
    for (size_t i = 0; i < chunk.size(); ++i) {
      const bool page = i >= offsetof(ProgramBlock, values) + master::Page * sizeof(float) &&
                        i < offsetof(ProgramBlock, values) + (master::Page + 1) * sizeof(float);
      const bool edited = i >= offsetof(ProgramBlock, currentChannel) &&
                          i < offsetof(ProgramBlock, currentChannel) + sizeof(int32_t);
      if (!page && !edited) {
        ASSERT_EQ(chunk[i], before[i]) << "page " << c.page << ", byte " << i;
      }
    }
  }
}

TEST(EditorPage, AnEditPageWithoutAChannelOfItsModeOrAForeignStateIsRefusedUntouched)
{
  std::vector<uint8_t> allMelody(kProgramBlockSize, 0);
  std::string error;
  EXPECT_FALSE(qhost::setEditorPage(allMelody, 4, error));
  EXPECT_EQ(error, "no channel plays drums");
  EXPECT_EQ(allMelody, std::vector<uint8_t>(kProgramBlockSize, 0)) << "no channel is made to play drums";

  std::vector<uint8_t> allDrums(kProgramBlockSize, 0);
  const float drums = 1.0f;
  for (int channel = 0; channel < kChannelCount; ++channel)
    std::memcpy(allDrums.data() + offsetof(ProgramBlock, values) + parameterIndex(channel, local::Mode) * sizeof(float),
                &drums, sizeof drums);
  const std::vector<uint8_t> drumsBefore = allDrums;
  EXPECT_FALSE(qhost::setEditorPage(allDrums, 3, error));
  EXPECT_EQ(error, "no channel plays a melody");
  EXPECT_EQ(allDrums, drumsBefore);

  for (size_t size : {size_t(0), size_t(kProgramBlockSize - 1), size_t(kProgramBlockSize + 1)}) {
    std::vector<uint8_t> foreign(size, 0);
    error.clear();
    EXPECT_FALSE(qhost::setEditorPage(foreign, 0, error)) << size << " bytes";
    EXPECT_FALSE(error.empty());
  }
}
