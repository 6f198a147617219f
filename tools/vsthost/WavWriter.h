// Stereo WAV files through the foundation's RIFF/WAVE writer, the same on every system.
#pragma once

#include "foundation/podoFileWAV.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qhost {

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// Why no file can be written at path (any file the host writes: a render, a screenshot), in words:
// no name, no such folder, a name too long for it, a folder or a read-only file in its place. Empty
// when one can.
std::string fileRefusal(const std::string& path);

// Writes into a temporary file beside the destination and renames it over the destination only when
// the whole file is finished, so a failed or interrupted render never harms an existing file.
class WavWriter {
public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the temporary file; false with error() when the destination cannot be written or replaced.
  bool open(const std::string& path, int sampleRate, SampleFormat format);
  // Appends frames of a stereo pair. Samples beyond full scale are counted in a 16- or 24-bit file.
  // Frames are gathered and reach the file in large writes: one per host block would cost a
  // long render more than the plug-in playing silence.
  bool write(const float* left, const float* right, int32_t frames);
  // Writes what write() gathered; false with error() when the file refuses it.
  bool flush();
  // Finishes the file and puts it in place of the destination; false when it could not be completed
  // (the destination is then untouched).
  bool close();
  // Throws the temporary file away; the destination is untouched.
  void discard();
  const std::string& error() const { return error_; }
  bool isOpen() const { return file_ != nullptr; }
  // A float sample as the file holds it: 16 or 24 bits, full scale and beyond clipped. Rounded as the
  // 32-bit value first, then its top bits: the renders of earlier releases are kept sample for sample.
  static int32_t pcm16(float sample);
  static int32_t pcm24(float sample);
  // Why a render cannot be written to path, in words (fileRefusal's reasons, and a device, a pipe
  // or a link in its place); empty when it can.
  static std::string refusal(const std::string& path);
  // The hidden name of the partial file that process writes, as its count-th, for a render to name.
  static std::string partialName(const std::string& name, int64_t process, uint32_t count);
  // Removes the partial files of renders into the folder ("" the working one) whose process is gone;
  // only those named by a process counted where this one is (the same system on the same machine).
  static void removeStalePartialFiles(const std::string& folder);
  int64_t clippedSamples() const { return clipped_; }
  const std::string& temporaryPath() const { return temporary_; }

private:
  static constexpr int32_t bufferFrames = 8192;
  static constexpr size_t maxNameBytes = 255;

  std::unique_ptr<podoFileWAV> file_;
  std::string path_, temporary_;
  std::string error_;
  SampleFormat format_ = SampleFormat::Float32;
  bool integer_ = false;
  std::vector<uint8_t> bytes_;      // the buffered frames as the file holds them
  int64_t clipped_ = 0;
  std::vector<float> interleaved_;  // bufferFrames stereo frames
  int32_t buffered_ = 0;            // frames in interleaved_ not yet written
};

}  // namespace qhost
