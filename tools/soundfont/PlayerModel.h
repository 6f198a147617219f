// The reference player as the converter models it: a SoundFont preset's sounds at each key, their
// envelopes and falls, and the notes a player renders of them, which the library's levels,
// envelopes and filters are fitted to.
#pragma once

#include "tools/soundfont/LibraryPlan.h"
#include "tools/soundfont/Regions.h"
#include "tools/soundfont/SoundFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sfconv {

// The decibels a SoundFont attenuation (centibels) takes off as heard.
double attenuationDecibels(int centibels);

// Absolute cents as hertz (0 cents: 8.176 Hz), and centibels of attenuation as a gain.
double absoluteCentsToHertz(int cents);
double centibelsToGain(double cb);

// A level in decibels against velocity 127, by velocity.
using VelocityCurve = std::array<double, 128>;

// The SoundFont's default velocity attenuation, (v / 127)^2 in amplitude.
const VelocityCurve &defaultVelocityCurve();

// A SoundFont envelope as common players run it: from its delay, an attack rising linearly in
// amplitude, a hold, then a fall linear in decibels (its range 96 dB) to the sustain (0..1 of
// the range), and after the note-off the release from where it stands. A modulation envelope's
// attack is convex instead, as the format has it: 1 + (40/96) log10(t / attack), so that moving a
// pitch or a cutoff in cents it rises about linearly in hertz (more than a third of the way up
// after 2 % of the attack, three quarters after a quarter of it).
struct PlayerEnvelope {
  double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 1, release = 0;
  bool convexAttack = false;

  // Where it stands t seconds into a note released at `off`: its value (0..1) as it moves a
  // cutoff, and the amplitude it gives as the volume envelope (a release during the attack
  // falls from the attack's level in decibels).
  double value(double t, double off) const
  {
    bool rising = false;
    const double v = held(std::min(t, off), rising);
    return t < off ? v : fallen(v, t - off);
  }
  double amplitude(double t, double off) const
  {
    bool rising = false;
    double v = held(std::min(t, off), rising);
    if (t < off && rising) return v;
    if (rising) v = v > 0 ? std::max(0.0, 1.0 + 20.0 * std::log10(v) / 96.0) : 0.0;
    if (t >= off) v = fallen(v, t - off);
    return std::pow(10.0, -96.0 * (1.0 - v) / 20.0);
  }

private:
  double held(double t, bool &rising) const
  {
    if (t < delay) return 0.0;
    t -= delay;
    if (t < attack) return rising = true, convexAttack ? convexRise(t / attack) : t / attack;
    t -= attack;
    if (t < hold) return 1.0;
    t -= hold;
    return std::max(sustain, 1.0 - (decay > 0 ? t / decay : 1.0));
  }
  double fallen(double from, double seconds) const { return std::max(0.0, from - (release > 0 ? seconds / release : 1.0)); }

public:
  static double convexRise(double share) { return share > 0.0 ? std::max(0.0, 1.0 + 40.0 / 96.0 * std::log10(share)) : 0.0; }
};

// A region's volume or modulation envelope at a key, as a player runs it.
PlayerEnvelope playerEnvelope(const sf2::Region &r, int key, bool modulation);

// Where a region's modulation envelope bends the pitch and moves: the bend its take carries.
bool bends(const sf2::Region &r);

// How a region's volume envelope falls at a key: decibels down after t seconds (the attack
// left out; the shortest hold counts as none).
struct Fall {
  double hold = 0.0, decay = 0.0, sustainDecibels = 0.0;

  double at(double t) const
  {
    if (t <= hold) return 0.0;
    if (decay <= 0.0) return sustainDecibels;
    return std::min(sustainDecibels, 96.0 * (t - hold) / decay);
  }
  double settled() const { return hold + decay * sustainDecibels / 96.0; }
};

// How long a region's volume envelope waits before its attack; a wait shorter than a fade's
// step is none.
double delaySeconds(const sf2::Region &r);

Fall fallOf(const sf2::Region &r, int key);

// A sound an oscillator has no room for, heard through a kept one: its region and its share
// of the power they play together.
struct Folded {
  int region = -1;
  double share = 0;
};

// One sound of a key: a region and, for a stereo pair, its other half.
struct Candidate {
  int region = -1;
  int partner = -1;
  int attenuation = 0;
  int pan = 0;
  std::vector<Folded> folded; // the sounds it plays for besides its own (shares below 1)
  bool operator==(const Candidate &o) const { return region == o.region && partner == o.partner; }
};

class PresetVoices
{
public:
  PresetVoices(const sf2::SoundFont &sf, int preset);

  const sf2::Region &region(int i) const { return regions[i]; }
  const sf2::SampleSpan &span(int i) const { return spans[i]; }
  bool empty() const { return regions.empty(); }

  // The sounds of a key at velocity 100, loudest first (the preset's order among equals).
  std::vector<Candidate> at(int key) const;

  // The release the channel takes from a candidate's sound at a key. Where a preset lets its
  // louder notes ring longer (a steel guitar's 3.8 s at velocity 69 are 8.9 s at 100) and the
  // release at velocity 100 would keep a note above -60 dB for more than 2 s after its note-off,
  // it is the quickest over the velocities songs play most, so that notes played there do not
  // ring on longer than in a player; a shorter one ends under the reverb whichever it is.
  int channelRelease(const Candidate &c, int key) const;

  // How loud a candidate stands (decibels, its sample's RMS value under its attenuation) after
  // a note held `seconds` at a key; a sample that does not loop is silent once played out.
  double heldDecibels(const Candidate &c, int key, double seconds) const;

  // How long a region's sample plays at a key before it runs out; a looped one plays on.
  double playedSeconds(int i, int key) const;

  // How loud a candidate's sample plays at a key (decibels as heldDecibels counts them, without
  // its envelope) over each `step` seconds from the note's start up to `seconds`: a recording that
  // fades on its own (a string plucked, a bar struck) plays as quiet as its values have become,
  // and one that has run out is silent.
  std::vector<double> playedDecibels(const Candidate &c, int key, double seconds, double step) const;

  // How two candidates' notes at a key add as waves (-1..1): about 0 for unlike sounds and for
  // sounds that drift apart over the note, towards 1 (or -1) for a wave laid under another at
  // its pitch and phase, whose sum a player plays.
  double correlation(const Candidate &a, const Candidate &b, int key) const;

  // The power a candidate plays at (its sample's mean square under its attenuation).
  double power(const Candidate &c) const;

  // Whether two sounds are one sound laid twice: the same sample and values, whatever their keys.
  bool copies(const Candidate &a, const Candidate &b) const;

  // The first of a key's sounds, as loud as it plays with its exact copies among the others
  // (a kit that lays its keys twice): a player sums the copies in phase.
  Candidate withCopies(const std::vector<Candidate> &here) const;

  // The preset's level at a key against velocity 127, velocity layers (each as loud as a note
  // of it plays) and the default velocity attenuation together; the default curve where a
  // velocity plays nothing.
  VelocityCurve velocityCurve(int key) const;

  // How much darker (cents, negative) the layer a velocity plays of a sample is than the one
  // kVelocity plays, at the reference key: presets lay one sample again under cutoffs that fall
  // with the velocity. None where either velocity plays another sample or nothing.
  std::optional<int> layerCutoffCents(int sample, int velocity) const;

  // The level of what kVelocity plays at a key against velocity 127 (decibels, the default
  // velocity attenuation besides) where a velocity plays it through another cutoff (absolute
  // cents), at the given velocities.
  std::vector<double> movedCutoffCurve(int key, const std::vector<int> &velocities,
                                       const std::function<int(int)> &cutoffAt) const;

  // A region's tuning in cents besides its root key: coarse, fine and the sample's correction.
  int tuningCents(int i) const;

  // The power a player's chorus and reverb hear from a candidate against what its dry sound
  // plays: a stereo pair sends the plain sum of its halves (see PairMix), one sound itself.
  // Halves tuned a few cents apart beat: over a note their sum has their powers together.
  double sendShare(const Candidate &c) const;

  // How far the mix of a pair sits from its first half: the middle of the two tunings.
  double pairCents(const Candidate &c) const;
  // The same for a melodic take played at `key`, except where another sound of that key plays the
  // same samples at the pair's middle (a pad's unbent twin): there the pair keeps its first half's
  // tuning, so that the two beat as the SoundFont's halves beat against their twin, where at one
  // pitch they would meet at a fixed phase, another in each band of keys.
  double pairCentsAt(const Candidate &c, int key) const;

  // The region as the candidate is heard: a pair's two filters become one at the middle cutoff.
  sf2::Region heard(const Candidate &c) const;

  int rootKey(int i) const;

  int32_t sampleRate(int i) const;

  // The take of a candidate: its sample (and partner) cut after the loop, at a rate that
  // carries `cents` of tuning, with a cut in centibels baked in.
  Take take(const Candidate &c, double cents, int cut) const;

  // A note of a region at a key as common players render it: its sample at the key's pitch,
  // bent by its own pitch envelope, through the SoundFont's two-pole low-pass (the modulation
  // envelope moving the cutoff; the resonance's peak paid for by half its height in gain) and
  // under its volume envelope. The filter and its envelope are those of `filter`, the region's
  // own by default. A bend leaves the sample behind (or ahead of) where it would be for the
  // rest of the note: a twin without it plays out of phase with it at some keys.
  std::vector<double> note(int i, int key, const sf2::Region *filter = nullptr) const;

  // What a player plays of a key, dry, on each side: every sound at its level and pan (a pair's
  // halves on their own sides, a sound in the centre at 3 dB less on each), the pans taken from
  // `centre` (-500..500: what a channel's pan gives all of them); and the one signal the library
  // mixes of them, a pair's halves added as its take adds them.
  struct Image {
    std::vector<double> left, right, mono;
  };
  Image image(int key, int centre = 0) const;

private:
  // How a pair's halves go into their mid signal: one upside down or not, and the power the
  // mid signal in the centre loses against what a player plays of the halves (centibels of
  // attenuation). A player's chorus and reverb take the plain sum of the halves, whatever their
  // pans: its power against what the dry halves play (panned apart, 2 for one signal, 1 for two
  // unlike ones, less out of phase; in one place, the sum itself).
  struct PairMix {
    bool inverted = false;
    int lostCentibels = 0;
    double sumShare = 2.0;
    uint32_t turn = 0; // the partner is read this many values on round its loop
  };

  // How far round its loop the partner's wave lines up best with the first's, upside down or
  // not (0 where it lines up best as it lies).
  uint32_t loopTurn(const sf2::SampleSpan &s, const sf2::SampleSpan &q) const;

  // A pair of one sample panned both ways has one sound; two samples are mixed.
  bool mixesPartner(int region, int partner) const;

  // The halves' loops line up: the one whose loop starts later gives up its first values.
  static void alignLoops(const sf2::SampleSpan &s, const sf2::SampleSpan &q, uint32_t &start, uint32_t &partnerStart);

  PairMix mixOf(int region, int partner) const;

  // The mean power of a note of a region at a key (see note). Velocity layers often differ
  // only there, a soft layer darker or shorter, and so in level.
  double notePower(int i, int key) const;

  // Where the mix of two halves sits: between their pans, towards the louder half, so a stereo
  // recording louder on one side keeps its balance.
  int pairPan(int a, int b) const;

  // The RMS value of what a region plays, worked out once.
  double level(int i) const;

  uint32_t playedLength(int i) const;

  // Two regions mix into one mono sound when they are the halves of one stereo sound: same
  // ranges, the same sample panned apart or two samples of one pitch and loop, at levels near
  // each other. Halves a few cents apart (as recorded) or filtered differently are still one
  // sound; the loops may start a few values apart when they are equally long.
  bool pairable(int a, int b) const;

  const sf2::SoundFont &sf;
  std::vector<sf2::Region> regions;
  std::vector<sf2::SampleSpan> spans;
  mutable std::vector<double> levels;
  mutable std::map<std::pair<int, int>, PairMix> pairMixes; // by region and partner
};

} // namespace sfconv
