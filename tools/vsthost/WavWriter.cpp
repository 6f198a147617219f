#include "tools/vsthost/WavWriter.h"

#include "tools/vsthost/platform/HostPlatform.h"

#include "foundation/podoFileWAV.h"
#include "foundation/platform/podoPlatform.h"
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/platform/podoPlatformThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace qhost {

namespace {

std::string errorText(uint32_t code)
{
  if (const char* text = podo::platform::systemErrorText(int(code))) return text;
  return "error " + std::to_string(code);
}

// The sample as a 32-bit integer, full scale and beyond clipped.
int32_t pcm32(float sample)
{
  const double scaled = double(sample) * 2147483648.0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return int32_t(std::lrint(scaled));
}

}  // namespace

int32_t WavWriter::pcm16(float sample) { return pcm32(sample) >> 16; }
int32_t WavWriter::pcm24(float sample) { return pcm32(sample) >> 8; }

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string& path, int sampleRate, SampleFormat format)
{
  discard();
  error_.clear();
  clipped_ = 0;
  format_ = format;
  integer_ = format != SampleFormat::Float32;
  // A hidden name in the destination's own folder, so the final rename never crosses file systems.
  static std::atomic<uint32_t> opened{0};
  size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = folder + "." + name + "." + std::to_string(podo::platform::currentProcessId()) + "-" +
                          std::to_string(opened.fetch_add(1) + 1) + ".part";
  // The writer would make missing folders; a render goes only where the user's folder already is.
  if (!folder.empty() && podo::platform::pathTargetKind(folder) != podo::platform::PathKind::folder) {
    error_ = "no such folder: " + folder;
    return false;
  }
  auto file = std::make_unique<podoFileWAV>();
  if (uint32_t rc = file->open(podoStr(temporary.c_str()), podoFileFlags::write | podoFileFlags::create)) {
    error_ = errorText(rc);
    return false;
  }
  // Ctrl-C or a termination before the render ends must not leave the partial file behind.
  platform::removeIfInterrupted(temporary);
  const int bits = format == SampleFormat::Pcm16 ? 16 : format == SampleFormat::Pcm24 ? 24 : 32;
  if (file->setFormat(sampleRate, bits, 2, integer_ ? 1 : 3) <= 0) {
    error_ = "the format could not be written";
    file->close();
    podo::platform::removeFile(temporary);
    platform::forgetIfInterrupted(temporary);
    return false;
  }
  interleaved_.assign(2 * size_t(bufferFrames), 0.0f);
  bytes_.assign(2 * size_t(bufferFrames) * size_t(bits / 8), 0);
  buffered_ = 0;
  file_ = std::move(file);
  path_ = path;
  temporary_ = temporary;
  return true;
}

bool WavWriter::write(const float* left, const float* right, int32_t frames)
{
  if (!file_) return false;
  while (frames > 0) {
    int32_t n = std::min(frames, bufferFrames - buffered_);
    float* out = interleaved_.data() + 2 * size_t(buffered_);
    for (int32_t i = 0; i < n; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
    if (integer_)
      for (int32_t i = 0; i < 2 * n; ++i) clipped_ += std::fabs(out[i]) > 1.0f;
    buffered_ += n;
    if (buffered_ == bufferFrames && !flush()) return false;
    left += n;
    right += n;
    frames -= n;
  }
  return true;
}

bool WavWriter::flush()
{
  if (!file_) return false;
  const size_t samples = 2 * size_t(buffered_);
  buffered_ = 0;
  if (samples == 0) return true;
  uint8_t* out = bytes_.data();
  size_t bytes = 0;
  switch (format_) {
    case SampleFormat::Float32:
      // Little-endian IEEE floats, as this machine holds them.
      std::memcpy(out, interleaved_.data(), samples * 4);
      bytes = samples * 4;
      break;
    case SampleFormat::Pcm16:
      for (size_t i = 0; i < samples; ++i) {
        const uint32_t v = uint32_t(pcm16(interleaved_[i]));
        out[bytes++] = uint8_t(v);
        out[bytes++] = uint8_t(v >> 8);
      }
      break;
    case SampleFormat::Pcm24:
      for (size_t i = 0; i < samples; ++i) {
        const uint32_t v = uint32_t(pcm24(interleaved_[i]));
        out[bytes++] = uint8_t(v);
        out[bytes++] = uint8_t(v >> 8);
        out[bytes++] = uint8_t(v >> 16);
      }
      break;
  }
  if (file_->accessData(nullptr, out, int64_t(bytes)) != int64_t(bytes)) {
    const uint32_t rc = file_->getError();
    error_ = rc ? errorText(rc) : "the file is full (a WAV file holds at most 4 GB)";
    return false;
  }
  return true;
}

bool WavWriter::close()
{
  if (!file_) return true;
  if (!flush()) {
    discard();
    return false;
  }
  std::unique_ptr<podoFileWAV> file = std::move(file_);
  if (uint32_t rc = file->close(true)) {
    error_ = errorText(rc);
    podo::platform::removeFile(temporary_);
    platform::forgetIfInterrupted(temporary_);
    temporary_.clear();
    return false;
  }
  if (!podo::platform::renamePath(temporary_, path_)) {
    error_ = "the finished file could not be put in place of " + path_;
    podo::platform::removeFile(temporary_);
    platform::forgetIfInterrupted(temporary_);
    temporary_.clear();
    return false;
  }
  platform::forgetIfInterrupted(temporary_);
  temporary_.clear();
  return true;
}

void WavWriter::discard()
{
  if (file_) file_->close();
  file_.reset();
  buffered_ = 0;
  if (!temporary_.empty()) {
    podo::platform::removeFile(temporary_);
    platform::forgetIfInterrupted(temporary_);
  }
  temporary_.clear();
}

}  // namespace qhost
