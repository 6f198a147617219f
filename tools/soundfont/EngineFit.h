// The fits of the reference player's levels, envelopes, filters and velocity curves onto the
// engine's own, and the display texts the engine reads the fitted values from.
#pragma once

#include "tools/soundfont/Calibration.h"
#include "tools/soundfont/PlayerModel.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace sfconv {

// The level (decibels) a sound at a SoundFont attenuation wants, with `boost` made up, and the
// library level that a channel's or drum key's volume carries of it.
double wantedLevelDecibels(int centibels, double boost);
double libraryLevelDecibels(int centibels, double boost = 0.0);

// The engine pans along a straight line where common players keep the power: a sound panned
// off the centre plays louder in the engine by this much (up to 3 dB on one side), which its
// level takes back. Pan -500..500.
double panPowerDecibels(int pan);

// Common players pay for a resonance's peak with half its height in gain, at every cutoff; the
// engine's filters keep their gain below the peak. The decibels a SoundFont resonance (centibels)
// takes off a sound's level against one without.
double resonanceLossDecibels(int centibels);

// A resonance's loss (decibels, 0 or less) counts before the limit: a resonant pad whose chorus
// a player returns loud still reaches it.
double melodyMakeUpDecibels(double chorus, double reverb, double resonance = 0.0, double limit = kMostMakeUpDecibels,
                            double chorusReturn = kPlayerChorusReturn);

// A sound's chorus and reverb sends as the engine takes them.
struct Sends {
  double chorus = 0; // the engine's send, 0..1
  double reverb = 0;
};

// A SoundFont send (permille) as a share, 0..1.
double sendOf(int permille);

// The engine's sends for a sound with a player's sends (0..1).
Sends sendsOf(double chorus, double reverb);

// Display texts in the engine's formats.
std::string decibelText(double db);
std::string secondsText(double s);
std::string percentText(double p);
std::string hertzText(double hz);
std::string signedText(int v);
std::string panText(int pan); // -500..500

// Engine decay time for a SoundFont decay of `seconds` (from full level to silence) that stops
// at a sustain `sustainDecibels` down. The engine's decay gives s + (1 - s)(1 - t/T)^e of the
// level, s its sustain, and so reaches the sustain at T: a sustain within the matched fall is
// reached when the SoundFont's is, a deeper one so that both have fallen 30 dB at once.
double engineDecaySeconds(double seconds, double sustainDecibels);

// Engine release time for a SoundFont release of `seconds`, timed as kReleaseHeardDecibels says.
double engineReleaseSeconds(double seconds, double heardDecibels = kReleaseHeardDecibels);

// A sound of a held note as a player plays it, for the fit of a melodic channel's release: how
// loud its sample plays every kPlayedStepSeconds from the note's start without its
// envelope (dBFS, as kPlayerOutputDecibels puts a player's output; -infinity once it has run out),
// its own fall at its key and its release (seconds for 96 dB).
struct HeldSound {
  std::vector<double> played;
  Fall fall;
  double release = 0;
  double playedAt(double t) const
  {
    return played.empty() ? -std::numeric_limits<double>::infinity()
                          : played[std::min(played.size() - 1, size_t(std::max(t, 0.0) / kPlayedStepSeconds))];
  }
};
struct HeldNote {
  int key = kReferenceKey;
  double hold = 0; // seconds to the note-off
  std::vector<HeldSound> sounds;
};

// A melodic channel's release fitted to held notes (see kReleaseKeys): the engine's note starts
// where the player's does and falls along the channel's decay (`decay` seconds to `sustain`,
// 0..1), each sound beneath it by what its take carries of its own fall beyond the channel's
// (`channel`, the SoundFont fall the channel stands for), and after the note-off along the release
// curve while the takes carry on. The least release from `release` on whose tails keep within
// kReleaseUnderDecibels less kReleaseMarginDecibels of a player's while that stands above
// kReleaseFloorDbfs; the longest the engine has where none does. Short of a middle C's tail
// standing `overDecibels` over the player's kReleaseOverSeconds after its note-off, where that is
// finite (see releaseOverDecibels).
double heardReleaseSeconds(const std::vector<HeldNote> &notes, const Fall &channel, double sustain, double decay,
                           double release, double overDecibels);

// The engine's envelopes have no hold stage: a SoundFont decay after a hold becomes a longer
// decay that reaches the same level at the same time (where the curves are matched, or at the
// sustain when that comes first).
// The shortest hold (-12,000 timecents) is none.
double decayAfterHold(double decaySeconds, int holdTimecents, double sustainDecibels);

// A melodic channel's decay (engine seconds) after a hold. The engine's fall starts at once and
// fast: timed to reach the sustain when the SoundFont's does, it falls through the hold (a synth
// bass held 0.15 s, 25 dB down at 0.83 s, stood 4.9 dB under the SoundFont's and lost 3 dB of its
// level over the keys). Where the sustain is between kHoldFitLeastDecibels and the matched fall,
// it is timed to keep nearest the hold and the straight fall after it (the largest difference in
// decibels least); elsewhere to reach the same level at the same time.
double engineDecayAfterHold(double decaySeconds, int holdTimecents, double sustainDecibels);

// The engine's filter envelope rises in a straight line from the note's start: the time whose
// rise keeps nearest a SoundFont's convex one after its delay (the largest difference least:
// about a quarter of the depth at 0.245 of an attack without delay, where the attack's own time
// would stray by 0.7).
double straightRiseSeconds(double delay, double attack);

// The engine's envelopes fall as (1 - t/T)^e of the way down, fast at first; a SoundFont's
// modulation envelope falls in a straight line after its hold. The engine time T whose fall
// keeps nearest the straight one: the largest difference, as a share of the depth, least
// (about 10 % without a hold, at T = 1.76 times the straight fall; a third at T = fall).
double curvedFallSeconds(double hold, double fall);

// Resonance (0..100 %) whose peak at the cutoff matches a SoundFont resonance in centibels as
// players take it: 3 dB below its height, so that none leaves the cutoff 3 dB down without a
// peak (taken at its height, every filtered sound rang brighter than the reference's).
double twoPoleResonancePercent(int centibels);
double fourPoleResonancePercent(int centibels);

// The engine's velocity response ((v^3 - 1) a + 1) closest to a SoundFont level curve (decibels
// against velocity 127): the amount whose largest error in decibels over velocities kSoftVelocity
// ..127, the ones songs play, is smallest. The cube cannot follow a square down to the softest
// notes as well: counted there, it left velocities 64 to 100 up to 3.4 dB under the curve (a
// song's loudness), and the library's level made up for them at full velocity (its peaks).
double velocityAmountPercent(const VelocityCurve &curve);

} // namespace sfconv
