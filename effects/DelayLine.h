#pragma once
// Ring-buffer delay lines of the reverbs.

#include <algorithm>
#include <cmath>
#include <memory>

// A value written in frame t is read in frame t + length - 1: the read position runs one ahead
// of the write position. While `unfilled` is set (from a reset until the read position first
// reaches data written since), reads yield 0, so a reset never needs to clear the buffer.
// Every frame starts with wrap(), before any read or write.
struct DelayLine {
  int length = 0;  // floats in the buffer; 0 = no buffer
  std::unique_ptr<float[]> buffer;
  int writeIndex = 0;
  int readIndex = 1;
  bool unfilled = true;

  // Frees the buffer and allocates `frames` zeroed floats (none when not positive), then
  // resets. False, with no buffer, when memory is exhausted.
  bool allocate(int frames);

  void reset() {
    writeIndex = 0;
    readIndex = 1;
    unfilled = true;
  }

  void wrap() {
    while (readIndex >= length) {
      readIndex -= length;
      unfilled = false;
    }
    while (writeIndex >= length) writeIndex -= length;
  }

  float read() {
    const float v = unfilled ? 0.0f : buffer[readIndex];
    ++readIndex;
    return v;
  }

  void write(float v) { buffer[writeIndex++] = v; }
};

// A line of the feedback networks: output taps, decay gain and the state of its damping
// low-pass.
struct FdnLine : DelayLine {
  float signLeft = 1.0f;
  float signRight = 1.0f;
  float gain = 0.0f;     // decay applied at each read
  float damped = 0.0f;   // last output of the damping low-pass
  float lastRaw = 0.0f;  // previous gained read, the low-pass's input state

  // Back to silence: positions reset and the damping low-pass emptied.
  void silence() {
    reset();
    damped = 0.0f;
    lastRaw = 0.0f;
  }
};

// Lines of the reverbs' feedback networks.
inline constexpr int kFdnLineCount = 12;

// The lines' taps into the left and the right output: the right signs are the left ones with
// lines 1, 2, 5, 6, 9 and 10 negated.
inline constexpr float kFdnSignLeft[kFdnLineCount] = {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1};
inline constexpr float kFdnSignRight[kFdnLineCount] = {1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1};

// One frame of a twelve-line feedback network: each line's decayed read goes through its damping
// low-pass, y = (previous read + read) x a + previous y x b; the outputs are summed and tapped by
// the lines' signs into tapLeft and tapRight, which come in holding what the taps start from.
// Then each line takes `input` minus a sixth of the sum plus the next line's output: feedback
// through P - (2/12) J, orthogonal. Returns the largest magnitude written.
inline float runFdnFrame(FdnLine (&lines)[kFdnLineCount], float a, float b, float input,
                         float& tapLeft, float& tapRight) {
  float sum = 0.0f;
  for (FdnLine& line : lines) {
    line.wrap();
    const float raw = line.read() * line.gain;
    const float y = (line.lastRaw + raw) * a + line.damped * b;
    line.lastRaw = raw;
    line.damped = y;
    sum += y;
    tapLeft += line.signLeft * y;
    tapRight += line.signRight * y;
  }
  const float g = input - sum * 0.16666667f;
  float written = 0.0f;
  for (int k = 0; k < kFdnLineCount; ++k) {
    const float v = g + lines[(k + 1) % kFdnLineCount].damped;
    lines[k].write(v);
    written = std::max(written, std::fabs(v));
  }
  return written;
}

// The line length for a base length in frames at 44100 Hz: the scaled length rounded, made odd,
// then raised in steps of 2 to the next prime (1 counts as prime). 0 for a rate that is not
// usable.
int delayLineLength(int baseLength, float sampleRate);
