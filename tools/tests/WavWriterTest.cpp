// The host's WAV writer: integer samples are those the renders of earlier releases held, read back
// by an independent reader.
#include "tools/tests/TestSupport.h"
#include "tools/vsthost/WavWriter.h"

#include "foundation/platform/podoPlatformShell.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

TEST(WavWriter, IntegerSamplesRoundAsTheEarlierRendersDid)
{
  struct Case {
    float value;
    int pcm16, pcm24;
  };
  // Rounded as the 32-bit value, then its top bits: a half step below rounds down in both widths.
  const Case cases[] = {
      {1.5f / 32768, 1, 384},       {-0.5f / 32768, -1, -128}, {-2.5f / 32768, -3, -640},
      {0.3f, 9830, 2516582},        {-0.3f, -9831, -2516583},  {2.5f / 8388608, 0, 2},
      {-2.5f / 8388608, -1, -3},    {1.0f, 32767, 8388607},    {1.5f, 32767, 8388607},
      {-1.0f, -32768, -8388608},    {-1.5f, -32768, -8388608}, {0.0f, 0, 0},
  };
  std::vector<float> left;
  for (const Case& c : cases) left.push_back(c.value);
  qtest::TempDir dir;
  for (auto [format, bits] : {std::pair{qhost::SampleFormat::Pcm16, 16}, std::pair{qhost::SampleFormat::Pcm24, 24}}) {
    SCOPED_TRACE(bits);
    const std::string path = dir / ("edge" + std::to_string(bits) + ".wav");
    qhost::WavWriter writer;
    ASSERT_TRUE(writer.open(path, 44100, format)) << writer.error();
    ASSERT_TRUE(writer.write(left.data(), left.data(), int32_t(left.size())));
    ASSERT_TRUE(writer.close()) << writer.error();
    EXPECT_EQ(writer.clippedSamples(), 4);  // 1.5 and -1.5, both channels

    const qtest::Wav wav = qtest::readWav(path);
    ASSERT_TRUE(wav.ok);
    ASSERT_EQ(wav.left.size(), left.size());
    const float scale = float(1 << (bits - 1));
    for (size_t i = 0; i < left.size(); ++i) {
      const int expected = bits == 16 ? cases[i].pcm16 : cases[i].pcm24;
      EXPECT_EQ(int(wav.left[i] * scale), expected) << cases[i].value;
      EXPECT_EQ(int(wav.right[i] * scale), expected) << cases[i].value;
    }
  }
}

// The partial file beside the output carries more than its name: a name as long as the folder takes
// still renders, and its shortened partial name never ends inside a character.
TEST(WavWriter, RendersToANameAsLongAsTheFolderTakes)
{
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";
  const std::string names[] = {"mix.wav", std::string(251, 'm') + ".wav", "a" + accented, accented};
  const float frames[4] = {0.25f, -0.25f, 0.5f, -0.5f};
  qtest::TempDir dir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    qhost::WavWriter writer;
    ASSERT_TRUE(writer.open(dir / name, 44100, qhost::SampleFormat::Float32)) << writer.error();
    const std::string partial = writer.temporaryPath().substr(writer.temporaryPath().rfind('/') + 1);
    EXPECT_LE(partial.size(), 255u);
    size_t kept = 0;
    while (kept < name.size() && kept + 1 < partial.size() && partial[kept + 1] == name[kept]) ++kept;
    EXPECT_TRUE(kept == name.size() || (uint8_t(name[kept]) & 0xC0) != 0x80) << partial;
    ASSERT_TRUE(writer.write(frames, frames, 4));
    ASSERT_TRUE(writer.close()) << writer.error();
    EXPECT_EQ(qtest::readWav(dir / name).left.size(), 4u);
    // The foundation's calls, which take the names as UTF-8 on every system.
    EXPECT_TRUE(podo::platform::removeFile(dir / name));
    std::vector<std::string> left;
    EXPECT_TRUE(podo::platform::listFolder(dir.path(), left) && left.empty());
  }
}

#ifndef _WIN32
// A file system that takes no byte (a full disk, here a file size limit of nothing) lets the partial
// file be made but not its head written: the refused open leaves no empty hidden file behind.
TEST(WavWriter, AnOpenTheDiskRefusesLeavesNothingBehind)
{
  qtest::TempDir dir;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  qhost::WavWriter writer;
  const bool opened = writer.open(dir / "mix.wav", 44100, qhost::SampleFormat::Float32);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(opened);
  EXPECT_EQ(writer.error().rfind("no file can be made in the folder ", 0), 0u) << writer.error();
  std::vector<std::string> left;
  EXPECT_TRUE(podo::platform::listFolder(dir.path(), left));
  EXPECT_EQ(left, std::vector<std::string>{});
}
#endif

}  // namespace
