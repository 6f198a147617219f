// Measures of rendered stereo audio the render bench compares between two synthesizers: loudness,
// peaks, stereo width, note level and balance, fundamental frequency, brightness and ring time.
#pragma once

#include "tools/vsthost/MidiFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qbench {

struct Stereo {
  double rate = 44100.0;
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
};

// Integrated loudness (EBU R128) in LUFS; -infinity for silence or a failure.
double integratedLoudness(const Stereo &audio);

struct Peaks {
  double peak = 0;        // largest magnitude of either channel
  long overFullScale = 0; // samples (either channel) whose magnitude is above 1.0
};
Peaks peaks(const Stereo &audio);

// Mean power of both channels over frames [begin, end) in dB full scale; -infinity for silence.
double levelDb(const Stereo &audio, size_t begin, size_t end);
// Left power over right power in dB over [begin, end): positive leans left.
double balanceDb(const Stereo &audio, size_t begin, size_t end);
// Side power over mid power in dB over the whole signal: -infinity for mono, 0 for uncorrelated.
double sideMidDb(const Stereo &audio);
// The side and mid powers summed over frames [begin, end), to be added over several notes.
struct SideMid {
  double side = 0, mid = 0;
  void add(const SideMid &o) { side += o.side, mid += o.mid; }
  double db() const; // as sideMidDb; NaN when nothing was added
};
SideMid sideMid(const Stereo &audio, size_t begin, size_t end);

// Where each side of a note first stands within `withinDb` of the note's peak (the largest value
// of either side over [begin, end)), in seconds from `begin`; NaN for a side that never does. A
// side panned quieter, or one a chorus's copy has reached by then, comes later, as does a side
// delayed.
struct Onsets {
  double left = std::nan(""), right = std::nan("");
  double apartMs() const { return 1000.0 * std::fabs(left - right); } // NaN where either is
};
Onsets sideOnsets(const Stereo &audio, size_t begin, size_t end, double withinDb = 30.0);

// How much later the right side's attack comes than the left's (milliseconds, negative: earlier):
// the lag within `reachMs` at which the two sides agree best, whatever their levels, over 5 ms
// from 1 ms before the sound begins (its first sample within 60 dB of the note's peak). A listener
// hears a sound from the side whose attack comes first; so soon a tone's attack does not agree
// with itself a period later, nor has a chorus's copy arrived. NaN for silence, and for a sound
// without an attack to hear first: one that takes longer than `riseMs` from 60 to 30 dB under
// its peak (a swell, which agrees with itself a few periods later as well as at once).
double attackLagMs(const Stereo &audio, size_t begin, size_t end, double riseMs = 5.0, double reachMs = 12.0);

// The mono sum (left + right) / 2 against the two sides, as a phone or one speaker plays a stereo
// sound: power spectra averaged over Hann-windowed frames of 16,384 values a quarter frame apart.
// A partial's loss is the mono sum's power over the sides' mean power in the band of a few bins
// about it: 0 dB where the sides agree, -3 dB for unlike sides, far under where they cancel.
struct MonoSpectra {
  double binHz = 0;
  std::vector<double> sides, mono; // mean of the sides' power spectra; the mono sum's
  double lossAt(double hz) const;  // dB; NaN outside the spectrum or where the sides are silent
  double sidesAt(double hz) const; // the sides' power in that band
  double loudest() const;          // the sides' power in their loudest band
};
MonoSpectra monoSpectra(const Stereo &audio, size_t begin, size_t end);

// The partials of a sound: the peaks of its sides' spectrum within `withinDb` of the loudest, each
// with its level under the loudest and its loss in the mono sum.
struct Partial {
  double hz, levelDb, lossDb;
};
std::vector<Partial> partials(const MonoSpectra &s, double withinDb = 30.0);

// Each partial of `ours` against the loss `reference` has at it (where the reference sounds there,
// within 40 dB of its loudest): how many were judged, how many lose more than the reference's
// loss plus `allowDb`, and the one that loses most beyond the reference's.
struct PartialLosses {
  int judged = 0, lost = 0;
  double worst = std::nan(""); // ours minus the reference's, dB (negative: ours loses more)
  double hz = std::nan(""), ours = std::nan(""), reference = std::nan("");
};
PartialLosses comparePartialLosses(const MonoSpectra &ours, const MonoSpectra &reference, double withinDb = 30.0,
                                   double allowDb = 6.0);

// The whole sound's mono sum against its sides: the power of (left + right) / 2 over the sides'
// mean power, in dB (0 for one signal in the centre, -3 for unlike sides); NaN for silence.
double monoLossDb(const Stereo &audio, size_t begin, size_t end);

struct Pitch {
  double hz = 0;
  bool periodic = false; // the signal repeats clearly at hz
};
// Fundamental frequency of x[0, n) searched between minHz and maxHz (difference function with
// cumulative-mean normalisation, refined over many periods for precision at high pitches).
// Periodic only when one period stands out (no shorter lag nearly as good) and each half of the
// span gives the same pitch within 10 cents.
Pitch estimateF0(const float *x, size_t n, double rate, double minHz, double maxHz);

// Pitch of a held note x[0, n): estimateF0 over windows of `window` values, a quarter window
// apart, and their median. Detuned layers beating, a chorus or partials that drift move the
// pitch of a short window by cents over a second while each window alone looks steady, so the
// note is periodic only when every window that sounds (within 30 dB of the loudest) is
// periodic and all of them lie within 5 cents, the closeness the bench asks of a pitch.
Pitch heldPitch(const float *x, size_t n, double rate, double minHz, double maxHz, size_t window);

// Pitch of a held stereo note, of its two channels together and of each on its own. A player
// that plays the halves of a stereo recording apart and one that plays their mix in both channels
// are heard alike through the sum, but one half on its own can sound at another pitch than the
// pair: the partial that leads in each half may cancel in the sum and leave another to lead.
struct StereoPitch {
  Pitch sum;    // of left + right
  Pitch halves; // each channel on its own: periodic where both are, within 5 cents; their mean
  bool halvesApart = false; // each channel periodic, further apart: two sounds, no one pitch
  double sumKeeps = 0;       // power of the sum over the halves' powers together (2: one signal)
  // The halves agree on a pitch their sum does not show: halves recorded out of phase cancel in
  // the sum (it keeps less than half their power, what is left may read any pitch), or leave it
  // unclear or an octave off.
  bool sumLosesHalves() const;
};
StereoPitch heldStereoPitch(const float *left, const float *right, size_t n, double rate, double minHz,
                            double maxHz, size_t window);

// The pitches of `ours` and `reference` compared like with like: their sums, or where either sum
// loses the pitch its halves share, their halves; NaN where what is compared is not periodic on
// both or either has its halves apart (a sum of layers detuned apart can read steady over a few
// beats). pitchDifference gives the cents between them.
std::pair<double, double> comparedPitches(const StereoPitch &ours, const StereoPitch &reference);
double pitchDifference(const StereoPitch &ours, const StereoPitch &reference);

// The power spectrum of x[0, n) on a scale of cents, a point a cent from 40 Hz to 10 kHz, in
// decibels above a floor 60 dB under its loudest point (a pitch shift moves it along the scale
// without changing its shape): frames of 16,384 values, a quarter frame apart, averaged.
std::vector<float> centsSpectrum(const float *x, size_t n, double rate);
// How many cents sound `a` lies above sound `b`, where both are one sound played at two pitches
// (a drum hit without a steady period, as well as a tone) and within `most` cents of each other:
// where their spectra on the scale of cents line up best; NaN where they do not line up (a
// correlation under 0.8 there) or either is empty.
double spectrumShiftCents(const std::vector<float> &a, const std::vector<float> &b, double most = 1500.0);

// Spectral centroid of x[0, n) in Hz: the power-weighted mean frequency of Hann-windowed frames
// of 4,096 values, half a frame apart, between 20 Hz and 20 kHz; NaN for silence or a span
// shorter than one frame.
double spectralCentroid(const float *x, size_t n, double rate);

// Seconds from the first 10 ms frame in [begin, end) within `dropDb` of the loudest until the
// level last stands within `dropDb` of it; the whole remaining span when it never falls that far.
double ringSeconds(const Stereo &audio, size_t begin, size_t end, double dropDb = 40.0);

// A note's release as heard from its note-off at frame `off` up to `end`: the level of the 50 ms
// before the note-off, the seconds until a 10 ms frame first stands `dropDb` under it (infinity
// when none does by `end`) and the level of the 10 ms frame starting `after` seconds past the
// note-off, for each of `afterSeconds`.
struct Release {
  double heldDb = 0;
  double fallSeconds = 0;
  std::vector<double> afterDb;
};
Release releaseAfter(const Stereo &audio, size_t off, size_t end, const std::vector<double> &afterSeconds,
                     double dropDb = 30.0);

// The level of a note's tail every `step` seconds from the note-off at frame `off` up to `span`
// seconds after it, each over the `window` seconds centred there (a low note's period is longer
// than 10 ms, and a level over less would swing with its phase); -infinity past `end`.
std::vector<double> tailLevels(const Stereo &audio, size_t off, size_t end, double span, double step, double window);

double cents(double hz, double referenceHz);
double median(std::vector<double> values);

// When each of a player's voices started, from a look at its voice list after every block. A
// voice is new when the last look did not have it, when it plays another note (id, channel or
// key), or when it is keyed again after its release: voice objects are reused, and FluidSynth
// gives the voices of a key struck again under a held sostenuto pedal the id of the note the
// pedal holds, so the id alone does not tell one note from the next.
class VoiceStarts {
public:
  struct Voice {
    const void *handle;
    unsigned id;
    int channel, key;
    bool on; // still held by its key
  };
  // The voices sounding after a block that began at sample `blockStart`.
  void look(const std::vector<Voice> &voices, int64_t blockStart);
  // Where a voice of the last look started; -1 for one it did not have.
  int64_t startOf(const void *handle) const;
  // The start of the block after which a voice of the last look was first no longer held by
  // its key (its note-off came in that block); -1 while it is held or for one it did not have.
  int64_t releasedIn(const void *handle) const;

private:
  struct Seen {
    Voice voice;
    int64_t start, released;
  };
  const Seen *find(const void *handle) const;
  std::vector<Seen> seen_, next_; // sorted by handle
};

// Notes still sounding 2 s after their note-off, counted alike on both sides from the voices
// themselves: a note counts when a voice of its channel and key, no longer held by its key, is
// within 60 dB of its full level then. Only note-offs after which the same key is not struck
// again within the 2 s are looked at, so a later note never stands in for an earlier one; nor
// are notes struck at velocity 1 or 2, which FluidSynth turns off as below its noise floor
// (velocity alone puts them 72 dB down) before they could have fallen 60 dB. Our
// side reads the engine's voices and their envelope level; FluidSynth's side its voice list and
// each voice's volume envelope worked out from its generators (the level it falls along, in
// decibels linear in time: attack, hold, decay to sustain, then from the note-off the release).
class NoteOffChecks {
public:
  static constexpr double delaySeconds = 2.0;
  static constexpr double floorDb = -60.0;
  static constexpr int softestVelocity = 3; // the softest note looked at

  struct Check {
    int64_t due;     // sample at which the note is looked at
    int64_t noteOff; // sample of its note-off
    int channel, key;
    // The first lift of the sustain (sostenuto) pedal on the channel at or after the note-off,
    // before the note is looked at; -1 for none. A voice a pedal held is released there.
    int64_t sustainUp = -1, sostenutoUp = -1;
  };

  // The note-offs of a song placed at `rate`.
  NoteOffChecks(const std::vector<qhost::MidiEvent> &events, double rate);

  size_t size() const { return checks_.size(); }
  const std::vector<Check> &checks() const { return checks_; }
  // Every check due before `end` (samples rendered so far), in order: `level` gives the loudest
  // released voice of the note in decibels of its full level (-infinity for none), and the
  // note counts when that is above the floor.
  template <class Level> void due(int64_t end, Level level)
  {
    for (; next_ < checks_.size() && checks_[next_].due < end; ++next_) {
      levels_[next_] = level(checks_[next_]);
      if (levels_[next_] > floorDb) ++count_;
    }
  }
  long count() const { return count_; }
  // The first lift of a channel's sustain (sostenuto) pedal at or after `sample`; -1 for none.
  int64_t liftAfter(int channel, bool sostenuto, int64_t sample) const;
  // The level each check found, in the order of checks(); -infinity for one not yet due.
  const std::vector<double> &levels() const { return levels_; }

private:
  std::vector<Check> checks_;
  std::vector<int64_t> lifts_[16][2]; // each channel's sustain and sostenuto lifts
  std::vector<double> levels_;
  size_t next_ = 0;
  long count_ = 0;
};

} // namespace qbench
