// Helpers shared by the host's tests: temporary folders, running programs, reading WAV files.
#pragma once

#include "foundation/tests/portable/PortableRun.h"
#include "foundation/tests/portable/PortableTest.h"

#if __has_include(<sndfile.h>)
// libsndfile, an independent reader, where the system has it; elsewhere the foundation's reader.
#include <sndfile.h>
// Selects the libsndfile branch of readWav below.
#define QUORIX_TEST_SNDFILE 1
#else
#include "foundation/podoFileWAV.h"
#endif

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  // makeTempFolder may give an empty path; the destructor then removes nothing.
  TempDir() : path_(qtestos::makeTempFolder()) {}
  ~TempDir()
  {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Joins with '/', so dir / "a.wav" gives path_ + "/a.wav".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

struct RunResult {
  // Stays at -1 unless the run reports an exit code.
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const std::string& path)
{
  // Binary mode returns the bytes with no line-ending translation.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> readLines(const std::string& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path);
  // getline drops each '\n'. A file that cannot be opened gives an empty vector.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a program with arguments (no shell), capturing its output; extra "NAME=value" entries are added
// to the environment; a non-empty folder becomes the program's working folder.
inline RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     const std::string& folder = {})
{
  const qtestos::RunOutput o = qtestos::runProgram(args, env, folder);
  return RunResult{o.exitCode, o.out, o.err};
}

// The same, ended by force after `seconds` (qtestos::runProgram's limit).
inline RunResult runWithin(double seconds, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {})
{
  const qtestos::RunOutput o = qtestos::runProgram(args, env, {}, seconds);
  return RunResult{o.exitCode, o.out, o.err};
}

// The sample formats a render may have.
enum class WavFormat { other, pcm16, pcm24, float32 };

struct Wav {
  // ok is set only at the end, after every sample has been read and split into channels.
  bool ok = false;
  int rate = 0;
  int channels = 0;
  WavFormat format = WavFormat::other;
  // Each vector holds one float per frame. For mono input, both get the single channel.
  std::vector<float> left, right;
};

inline Wav readWav(const std::string& path)
{
  Wav w;
  std::vector<float> data;
#ifdef QUORIX_TEST_SNDFILE
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return w;
  w.rate = info.samplerate;
  w.channels = info.channels;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  // The sample format is named only for WAV containers; any other container stays other.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
    w.format = subtype == SF_FORMAT_PCM_16 ? WavFormat::pcm16 : subtype == SF_FORMAT_PCM_24 ? WavFormat::pcm24
               : subtype == SF_FORMAT_FLOAT ? WavFormat::float32 : WavFormat::other;
  // libsndfile returns frames interleaved, so the buffer holds frames × channels floats.
  data.resize(size_t(info.frames) * size_t(info.channels));
  sf_count_t got = sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  // A short read returns with ok still false.
  if (got != info.frames) return w;
#else
  podoFileWAV file;
  if (file.open(podoStr(path.c_str()), podoFileFlags::read) != 0) return w;
  int32_t rate = 0, bits = 0, channels = 0, tag = 0;
  if (file.getFormat(&rate, &bits, &channels, &tag) <= 0 || channels < 1) return w;
  w.rate = rate;
  w.channels = channels;
  // Tag 1 is integer PCM and tag 3 is IEEE float. Any other tag or width is unsupported and ends
  // the read at the next line.
  w.format = tag == 1 && bits == 16 ? WavFormat::pcm16 : tag == 1 && bits == 24 ? WavFormat::pcm24
             : tag == 3 && bits == 32 ? WavFormat::float32 : WavFormat::other;
  if (w.format == WavFormat::other) return w;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  // Reads the data in 64 KiB pieces until accessData returns 0 or less.
  for (int64_t n; (n = file.accessData(nullptr, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  // Bytes per sample, for example 3 for 24-bit.
  const size_t width = size_t(bits / 8);
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    if (w.format == WavFormat::float32) {
      float v;
      std::memcpy(&v, &bytes[at], 4);
      data.push_back(v);
    } else {
      int32_t v = 0;
      // Assembles each sample little-endian, lowest byte first.
      for (size_t k = 0; k < width; ++k) v |= int32_t(bytes[at + k]) << (8 * k);
      // Shifting up, then arithmetically down, sign-extends the value. For example, 24-bit
      // 0xFFFFFF becomes 0xFFFFFF00 and then -1.
      v = int32_t(uint32_t(v) << (32 - bits)) >> (32 - bits);
      // Divides by 2^(bits−1). For 16-bit, -32768 maps to -1.0 and 32767 to just below 1.
      data.push_back(float(v) / float(1 << (bits - 1)));
    }
  }
#endif
  // A trailing partial frame is dropped.
  const size_t frames = data.size() / size_t(w.channels);
  for (size_t i = 0; i < frames; ++i) {
    w.left.push_back(data[i * size_t(w.channels)]);
    // The right channel is channel 1 when there are two or more channels; channels past the second
    // are ignored.
    w.right.push_back(data[i * size_t(w.channels) + (w.channels > 1 ? 1 : 0)]);
  }
  w.ok = true;
  return w;
}

}  // namespace qtest
