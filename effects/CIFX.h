#pragma once
// The insert-effect interface. The base class is itself the bypass effect (type 0).
//
// The engine drives every insert effect the same way. Once per sub-block of at most 16 frames,
// while the master insert switch and the effect's slot are on and its channel is rendered:
// setSampleRate, setTempo, setSongPosition, setParameters, then process, or rest in its place.
// Each effect decides itself what changed. A melody channel's two slots run in series, slot 1
// first; a drum channel's each on its own bus. Effects a program change hands to the notes still
// sounding (a place kept for them) are driven the same way, until those notes have ended and the
// effects could rest; then they take no call until a later program change takes them up again.
//
// Rest: a melody channel's effects rest, all together, while no voice feeds them, their output
// has been below kInsertRestLevel for a sub-block and every one of them answers canRest(). They
// take the four calls and rest every sub-block, also in the same sub-block steps while the whole
// instance is silent; one that rests still (restsStill()) takes the four calls only at a block's
// start and after an event, the only times they can change, and nothing in between. Resting is
// no pause: process follows it without a clear. A drum channel's effects never rest.
//
// clear() comes before the first process of a new effect and whenever processing resumes after a
// pause (the slot or the master insert switch turned on, a channel reset), and when a program
// change gives a channel the effect a place held for notes now ended. All calls come from one
// thread at a time (the engine holds its instance lock); effects hold no locks. process and rest
// never allocate: buffers are (re)allocated by setSampleRate when the rate changes.

#include "effects/effectDsp.h"

// Under this magnitude (-220 dBFS) nothing an insert effect holds can be heard, even raised by the
// loudest settings of the effects after it (+58 dB), nor change by rounding what a later sound
// plays at full scale: a memory that has stored nothing louder for as long as it reaches may
// rest. Well above what the denormal guard's noise leaves in any memory at 44.1 kHz.
inline constexpr float kInsertRestLevel = 1e-11f;

class CIFX {
 public:
  static constexpr int kParameterCount = 3;

  CIFX() = default;
  CIFX(const CIFX&) = delete;
  CIFX& operator=(const CIFX&) = delete;
  virtual ~CIFX() = default;

  virtual void markCleared();
  // Brings the effect to silence. Overrides return at once when `cleared` is already set.
  virtual void clear();
  // Stores the rate (-1 for a rate that is not usable). Overrides that own buffers act only on a
  // change: store it, allocateBuffers, updateCoefficients.
  virtual void setSampleRate(float rate);
  virtual void setTempo(double beatsPerMinute);
  virtual void setSongPosition(double beats);
  // Writes the display text of parameter index 0..2 for a normalised value into text (at least
  // kEffectDisplayTextSize chars); any other index leaves text untouched.
  virtual void getParameterDisplay(int index, float value, char* text) const;
  // getParameterDisplay of target[index].
  virtual void getCurrentParameterDisplay(int index, char* text) const;
  // Base: the three values, held to 0..1, become the targets.
  virtual void setParameters(const float params[kParameterCount]);
  virtual void setWetOnly(bool on);
  virtual void allocateCommonBuffers();
  virtual void allocateBuffers();
  virtual void updateCommonCoefficients();
  virtual void updateCoefficients();
  // Processes frames (0..16) samples of both channels in place. Every override ends by
  // clearing `cleared`, except where it returns early without touching the audio.
  virtual void process(float* left, float* right, int frames);
  // Whether rest may stand in for process from here on while the input stays under
  // kInsertRestLevel: nothing the effect holds could still be heard (delay lines, feedback, filter
  // memories), and rest moves everything else exactly as process would. Always for the bypass
  // effect; never for a type that cannot rest exactly.
  virtual bool canRest() const;
  // A call of process (frames 0..16) on silence without the audio: the smoothed values, LFO
  // phases and gains move, frame by frame, exactly as process moves them, and `cleared` goes as
  // process leaves it; the memory, which holds nothing audible, stays as it is. Only while
  // canRest() holds.
  virtual void rest(int frames);
  // Whether rest would change nothing now and the song position goes unread: with its rate,
  // tempo and settings as they are, the effect then needs no call at all while it rests. The
  // base (the bypass effect): once `cleared` is off. Types that run an LFO or a clock: never.
  virtual bool restsStill() const;

  float sampleRate = -1.0f;   // Hz, last given to setSampleRate; -1 while unknown
  double tempo = -1.0;        // beats per minute last given to setTempo
  double songPosition = -1.0; // beats last given to setSongPosition
  // Smoothed values used by processing; they glide toward `target` by at most 0.0003 per frame.
  float smoothed[kParameterCount] = {0.5f, 0.5f, 0.5f};
  // Targets after the effect's own mapping. They start where the smoothed values start, so an
  // effect processed before its first setParameters runs on mid-range settings.
  float target[kParameterCount] = {0.5f, 0.5f, 0.5f};
  bool cleared = false;  // set by clear() and buffer allocation, reset by process
  bool wetOnly = false;  // the engine never sets it
  // Frames since the effect last stored kInsertRestLevel or more in its memory, up to
  // kQuietFramesLimit; kept by the process and rest of the types with a memory (endCall).
  int quietFrames = kQuietFramesLimit;

  static constexpr int kQuietFramesLimit = 1 << 30;

 protected:
  // The end of a process or rest call that stored at most `stored` (a magnitude) in the effect's
  // memory: counts the quiet frames and clears `cleared`. A cleared memory held nothing before.
  void endCall(float stored, int frames) {
    if (!(stored < kInsertRestLevel))
      quietFrames = 0;
    else if (cleared)
      quietFrames = kQuietFramesLimit;
    else
      quietFrames = quietFrames < kQuietFramesLimit - frames ? quietFrames + frames : kQuietFramesLimit;
    cleared = false;
  }
  // Whether the memory has held nothing audible for the last `frames` frames.
  bool quietFor(int frames) const { return cleared || quietFrames >= frames; }
  // Whether smoothed values first..last stand at their targets.
  bool settled(int first, int last) const {
    for (int i = first; i <= last; ++i)
      if (smoothed[i] != target[i]) return false;
    return true;
  }
};

// How long a filter's memory must have stayed under kInsertRestLevel before nothing of it can
// ring out: half a period of the lowest corner any effect sets (20 Hz), twice over.
inline int filterSettleFrames(float sampleRate) {
  return sampleRate > 0.0f ? static_cast<int>(sampleRate * 0.05f) : 64;
}

// setParameters of the effects that use their three values as given, held to 0..1, and
// recompute their coefficients from one of them (`key`) only: stores the targets and returns
// true when the key's target changed.
inline bool setPlainTargets(float target[CIFX::kParameterCount],
                            const float params[CIFX::kParameterCount], int key) {
  for (int i = 0; i < CIFX::kParameterCount; ++i)
    if (i != key) target[i] = clampUnit(params[i]);
  const float value = clampUnit(params[key]);
  if (value == target[key]) return false;
  target[key] = value;
  return true;
}
