#include "tools/vsthost/WavWriter.h"

#include "tools/vsthost/platform/HostPlatform.h"

#include "foundation/podoFileWAV.h"
#include "foundation/podoShell.h"
#include "foundation/podoThread.h"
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

// Why no file can be written at path, in words; empty when one can.
std::string fileRefusal(const std::string& path)
{
  using podo::platform::PathKind;
  if (path.empty()) return "the output has no name";
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The writers would make missing folders; a file goes only where the user's folder already is.
  if (!folder.empty() && podo::platform::pathTargetKind(folder) != PathKind::folder)
    return "no such folder: " + folder;
  if (name.empty() || name == "." || name == "..") return "the output names a folder, not a file";
  if (std::string tooLong = platform::nameLengthRefusal(folder, name); !tooLong.empty()) return tooLong;
  const PathKind target = podo::platform::pathTargetKind(path);
  if (target == PathKind::folder) return "it is a folder; name a file in it";
  if (target == PathKind::file && podo::platform::isReadOnly(path)) return "the file is read-only";
  return {};
}

namespace {

// The file a render to path replaces: a link to a regular file is followed, link after link, as the
// plug-in's saves follow it (the link stays and names the new file); any other name is itself. Empty,
// with why, for a link this cannot follow.
std::string renderedFile(const std::string& path, std::string& why)
{
  using podo::platform::PathKind;
  if (podo::platform::pathKind(path) != PathKind::link) return path;
  std::string file;
  if (podo::platform::linkedFile(path, file) != 0 || file == path) {
    // Windows: the rename would put the render in the link's place.
    why = "it is a link; name the file itself, as the link would be replaced by the render";
    return {};
  }
  if (podo::platform::pathKind(file) != PathKind::file) {
    why = "it is a link that leads to no file (" + file + "); name the file itself";
    return {};
  }
  return file;
}

}  // namespace

// Why the render cannot go to path, in words; empty when it can. The output is written whole beside
// the file and put in place at the end, so it must be a new name or a regular file that may be replaced
// (through a link to one).
std::string WavWriter::refusal(const std::string& path)
{
  using podo::platform::PathKind;
  if (path.empty()) return fileRefusal(path);
  std::string why;
  const std::string file = renderedFile(path, why);
  if (file.empty()) return why;
  if (why = fileRefusal(file); !why.empty()) return why;
  if (podo::platform::pathTargetKind(file) == PathKind::other)
    return "it is a device, a pipe or a socket; a render is written to a file of its own and cannot be streamed";
  return {};
}

// A partial name carries the mark of where its process number was counted (podo::processMark), and a
// sweep judges only the files marked as its own; others are left, even when their number names no
// process here. (Not by the file's age: a slow render or another machine's clock would make that a guess.)
std::string WavWriter::partialName(const std::string& name, int64_t process, uint32_t count)
{
  const std::string tail = "." + podo::processMark() + "." + std::to_string(process) + "-" + std::to_string(count) + ".part";
  // Within the 255 bytes a file name may have, so that any name the folder takes may be rendered to: the
  // name is cut short (never inside a character) where it and the mark would not fit.
  size_t kept = std::min(name.size(), maxNameBytes - 1 - tail.size());
  while (kept > 0 && kept < name.size() && (uint8_t(name[kept]) & 0xC0) == 0x80) --kept;
  return "." + name.substr(0, kept) + tail;
}

// The partial files (".NAME.MARK.PID-N.part") of renders into this folder, counted here, whose process
// is gone: killed before it could remove its own.
void WavWriter::removeStalePartialFiles(const std::string& folder)
{
  std::vector<std::string> names;
  if (!podo::platform::listFolder(folder.empty() ? std::string(".") : folder, names)) return;
  for (const std::string& entry : names) {
    // Hidden by the dot before NAME; the rest is a temporary name of its own.
    podo::TemporaryName parts;
    if (entry.empty() || entry[0] != '.' || !podo::parseTemporaryName(entry.substr(1), ".part", parts)) continue;
    if (parts.mark != podo::processMark() || podo::platform::processMayBeRunning(parts.process)) continue;
    podo::platform::removeFile(folder + entry);
  }
}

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
  // Found out here, before a long render: the finished file is put in place of the name only at the end.
  error_ = refusal(path);
  if (!error_.empty()) return false;
  std::string why;
  const std::string destination = renderedFile(path, why);
  // A hidden name in the destination's own folder, so the final rename never crosses file systems.
  static std::atomic<uint32_t> opened{0};
  size_t slash = destination.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  std::string temporary = folder + partialName(name, podo::platform::currentProcessId(), opened.fetch_add(1) + 1);
  // A new name is tried now: the system may refuse it where no rule known here does (under Wine, the Unix
  // side's limit on a name's bytes), and would say so only when the render is done.
  if (const uint32_t rc = platform::tryNewName(destination)) {
    error_ = "no file of that name can be made there: " + errorText(rc);
    return false;
  }
  removeStalePartialFiles(folder);
  auto file = std::make_unique<podoFileWAV>();
  if (uint32_t rc = file->open(podoStr(temporary.c_str()), podoFileFlags::write | podoFileFlags::create)) {
    error_ = "no file can be made in the folder " + (folder.empty() ? std::string("./") : folder) + ": " +
             errorText(rc);
    // The file may have been made before its head could not be written (a full disk): the name is
    // this render's own.
    file.reset();
    podo::platform::removeFile(temporary);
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
  path_ = destination;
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
    error_ = "the finished file could not be put in place of " + path_ + ": " + errorText(platform::lastSystemError());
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
