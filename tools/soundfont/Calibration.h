// The numbers the General MIDI library is planned with: what was measured on the reference
// player's renders and songs, and the engine's own facts the fits rest on.
#pragma once

#include <cstdint>
#include <limits>

namespace sfconv {

// Notes and keys the library is planned at.

inline constexpr int kVelocity = 100;    // the one velocity layer the library keeps
// General MIDI songs play most of their notes between this velocity and kVelocity (the middle
// half of the measured songs' notes).
inline constexpr int kCommonSoftVelocity = 69;
// Seconds after its note-off within which a note is expected to have fallen 60 dB.
inline constexpr double kLongestQuietTail = 2.0;
inline constexpr int kReferenceKey = 60; // envelopes, filter and pan are taken where middle C plays
// Voices a channel may sound at once: room for a song's sustained chords with their release
// tails, and for a kit's ringing cymbals, before the oldest are taken.
inline constexpr int kChannelVoices = 64;

// Levels.

// A SoundFont's initial attenuation is heard at 0.4 of its centibels, as the hardware the format
// was made for and common players apply it.
inline constexpr double kAttenuationScale = 0.4;

// Every channel and drum key plays this much below the SoundFont's own level: the level common
// players give a General MIDI file by default (a gain of 0.2), so a dense song keeps its headroom
// and sits beside other renders of the same file, with 0.5 dB made up for the engine's velocity
// cube, which leaves the velocities songs play most (64..100) 1.3 to 1.8 dB under a player's
// square where both give full velocity the same level. More raises the loud notes' peaks: at
// 1.5 dB a song of loud chorused pads panned to one side clipped far more often than a player.
inline constexpr double kLibraryLevelDecibels = -13.48;

// Effects.

// A preset's chorus and reverb sends (permille) as common players return them: the chorus at
// about 7.1 times the send and the reverb at about 0.89 times, in level against the dry sound.
inline constexpr double kPlayerChorusReturn = 7.1;
inline constexpr double kPlayerReverbReturn = 0.89;
// A melodic patch keeps the channel's own sends (the default setup, or a file's controllers 91
// and 93), so its level carries what a player's dry sound and effects have beyond what the
// engine's dry sound and effects have at the default setup's sends: no chorus, and a reverb
// that adds 0.01 of the dry power over a held note and its tail (measured, a centred channel).
// A preset without sends plays that much below its SoundFont level.
inline constexpr double kEngineDefaultEffectsPower = 0.01;
// The level made up is at most this above the library level. A player's chorus spreads its level
// over time and both sides where the level made up is dry, adding to the peaks, and a song's
// controller 93 brings the engine's chorus in on top of it, and the straight-line pan puts a
// hard-panned sound 3 dB higher on its side than a player's pan: at 12 dB the densest measured
// song of chorused leads and pads, its pad panned hard, passed full scale 33 times as often as a
// player's; at this limit 5.5 times, playing 1.2 dB under a player's. At 9 dB the leads sent
// fully to a player's chorus (saw, calliope, fifths, bass and lead, new age pad) played 4.4 to
// 9.5 dB under it, and the songs they carry 3.2 to 4 dB under.
inline constexpr double kMostMakeUpDecibels = 10.0;

// A channel's or drum key's volume at its highest: twice the signal.
inline constexpr double kMostVolumeDecibels = 6.02;

// What a melodic channel's volume cannot carry (kMostVolumeDecibels) its takes' values carry,
// up to this much. A sound so loud has a player's chorus returning most of it on both sides,
// where the engine's level follows the channel's pan: a song panning the one such sound hard to
// one side beside a chorused pad passed full scale 1.7 times as often as before at this limit,
// 2.6 times at 5 dB and 6.3 times at 6.7 dB (all that its volume could not carry), the player
// passing it too; at 3.6 dB that sound still played 3.8 dB under a player's.
inline constexpr double kMostRaisedDecibels = 4.0;

// A player returns a melodic preset's chorus send at about this level against the dry sound:
// less than a drum key's, measured on the leads and pads that send most (4 to 7 over sends of 0.3
// to 1, 5.7 at the median).
inline constexpr double kPlayerSoundChorusReturn = 5.68;

// A drum key carries its own sends: the engine returns the chorus at the send squared and the
// reverb at about 0.29 times a player's for the same send squared (measured on a piano's tail).
inline constexpr double kEngineReverbShare = 1.0 / 0.29;
inline constexpr double kDrumChannelReverbSend = 0.3; // the kits' channel send, which the keys' sends scale

// Width.

// A melody channel is one signal until its insert effects: every program names the stereo image
// in both slots, but a sound that carries a chorus names it first, switched on where a sound wants
// them, so that a program change changes an effect's type (which builds an effect) only between a
// chorused sound and another.
inline constexpr int kImageInsertType = 16, kChorusInsertType = 19;
// A sound the reference plays with its side power this near its mid (over the keys, dry) is
// wide; under it, one signal as the channel plays it. The player's side/mid is worked out within
// about a decibel of what it renders, and measured over fewer keys it moves by up to 3 dB: a
// sound within this margin under the threshold, or a decibel above, is given width under the
// threshold by half the margin, which stands within 6 dB of the reference's where that is wide
// and not wide where it is not.
inline constexpr double kWideSideMidDecibels = -20.0;
inline constexpr double kWideSideMidMargin = 5.0, kWideSideMidMarginAbove = 1.0;
// The reference's width is taken at these keys.
inline constexpr int kImageFirstKey = 36, kImageLastKey = 96, kImageKeyStep = 3;
// The delays (tenths of a millisecond) the stereo images are tried with: each image delays one side
// by up to 10 ms, but the fit stays within 1 ms. The undelayed share, the mid and the
// twice-delayed share (see Planner::insertEffects) then come within 2 ms and are heard as one
// sound in the middle; longer, the undelayed share comes as a sound of its own before the rest,
// louder on the right (a string section's 5 ms and a choir's 8 ms fitted, their widths over the
// keys no closer to the reference's). Images' widths go up to 0.95.
inline constexpr int kImageDelayStepTenths = 5, kImageLongestDelayTenths = 10;
inline constexpr double kWidestImage = 0.95;
// A sound widened by two images (see Planner::insertEffects) takes into each side up to this share
// of the other, tried in this many steps; its undelayed share, heard before the rest, leans
// at most this far; and up to this much of the level the images take is given back without cost.
inline constexpr double kMostMirrorShare = 0.5;
inline constexpr int kMirrorShareSteps = 50;
inline constexpr double kMirrorFirstLeanDecibels = 3.0;
inline constexpr double kMirrorGivenBackDecibels = 6.0;
// A delay's comb is judged by what it does to the low and the high part of each key's sound, split
// here (the spectral centroid of most sounds lies near).
inline constexpr double kImageToneSplitHertz = 1000.0;
// A player's chorus returns a sound mostly as side: its side stands this far above its mid
// (measured on the leads a player sends fully to it; sounds sending less, mixed with their dry
// sound, measured within 1.5 dB of what this gives).
inline constexpr double kPlayerChorusSideMidDecibels = 15.5;
// A sound a player's chorus makes wide carries it in the chorus insert: dry and delayed, their mix
// (DEPTH) as the player's, at the player's modulation rate and sweep. A sound wide already dry
// does so where the chorus returns at least this loud against its dry sound (in level, at
// kPlayerSoundChorusReturn times its send); less, its image stays its pair's.
inline constexpr double kLeastInsertChorusReturn = 1.0;
inline constexpr double kInsertChorusRateHertz = 0.3;
inline constexpr double kInsertChorusWidth = 0.57;
// Carried in the chorus insert, on both sides and spread over time as a player's, a chorus's
// level is made up as a player returns a melodic preset's own send (kPlayerSoundChorusReturn, as
// the insert's mix is set), to this much at most, a zone's own chorus included: no further than
// without it, since the channel's pan still puts the whole insert output of a hard-panned pad on
// its side (at 20 dB a song of such pads passed full scale 12 times as often as at 10, 170 times
// as often as a player). Made up at the channel send's return (kPlayerChorusReturn) and a zone's
// chorus past the limit, a chorused guitar and pad played 1.7 dB over a player's and songs
// panning them hard passed full scale where the player did not. Under this limit the loudest
// pads panned hard beside each other still pass it more often than a player: at 8 dB they did
// not, but 9 of 114 songs played more than 3 dB from a player's loudness, where 5 do at this
// limit (one of them the player renders silent).
inline constexpr double kMostChorusedMakeUpDecibels = 10.0;

// Envelopes.

// SoundFont envelopes fall linearly in decibels; the engine's decay and release follow
// (1 - t/T)^e of the way down. Decays are matched where both have fallen by 30 dB.
inline constexpr double kCurveMatchDecibels = 30.0;

// The engine's release curve falls ever faster to nothing at its end: timed to meet the
// SoundFont's straight fall 30 dB down, it was silent while the SoundFont's still sounded 40 dB
// down (a church organ 1 s after its note-off). Timed to stand 15 dB under the SoundFont's when
// that has fallen `heardDecibels`, it keeps within 15 dB of it down to there and stands above it
// before (at 44 dB at most 8 dB, near 30 dB down, falling 30 dB in 1.15 times the SoundFont's
// time; the deeper, the more and the longer).
inline constexpr double kReleaseHeardDecibels = 44.0;
// A sound this near the loudest after a held note is heard through the release.
inline constexpr double kReleaseLayerDecibels = 6.0;
inline constexpr double kReleaseUnderDecibels = 15.0;

// A melodic sound's tail is judged on notes held 0.5, 2 and 4 s at five keys (songs end on long
// held chords and low keys), every 10 ms from 0.1 to 2 s after the note-off where a player's
// output of it still stands above -80 dBFS: there it stands no more than 15 dB under the
// player's. Judged 0.1, 0.5 and 1 s after a 2 s middle C alone, the tails of short releases
// (brass, reeds, strings) were silent a tenth of a second before the player's fell under -80
// dBFS (30 dB under), and the low keys of sounds whose release or decay is slower there (a
// steel guitar, a harp) fell silent seconds early.
inline constexpr int kReleaseKeys[] = {36, 48, 60, 72, 84};
inline constexpr double kReleaseHolds[] = {0.5, 2.0, 4.0};
inline constexpr double kReleaseFirstSeconds = 0.1, kReleaseLastSeconds = 2.0, kReleaseStepSeconds = 0.01;
inline constexpr double kReleaseWindowSeconds = 0.04; // a level is heard over this much about its time
inline constexpr double kPlayedStepSeconds = 0.01;    // a sample's own level is followed this finely
inline constexpr double kReleaseFloorDbfs = -80.0;
// A middle C held kTailSeconds is also judged over the 10 ms from 0.1, 0.5 and 1 s after its
// note-off, down to -90 dBFS: there the drawbar organ's and the pan flute's quick releases fell
// silent a few milliseconds before the player's.
inline constexpr double kReleaseEarlierSeconds[] = {0.1, 0.5, 1.0};
inline constexpr double kReleaseEarlierFloorDbfs = -90.0;
// The fits keep this much within the 15 dB: a library level a few decibels under the player's
// at some keys, and the engine's curve steepest at its end.
inline constexpr double kReleaseMarginDecibels = 8.0;
// The engine's curve, slow at first, stands over a player's straight fall early in the tail,
// the more the deeper it is fitted: a tail that reaches as far as the player's stands 10 to 20 dB
// over it half a second after the note-off (a choir, a voice lead). Where a short note's tail is
// heard against the reverb, a middle C stands no more than this over the player's then (at 11.5
// dB the string section, with the reverb at 64, rang 10 dB over the player's half a second after
// a short note), and the judged points a fit needs more for go short of it: on the string
// section, 12 points of its high keys' tails 0.8 s after the note-off. Elsewhere the tail rings
// as long as its judged points need.
inline constexpr double kReleaseOverSeconds = 0.5;
constexpr double releaseOverDecibels(int program)
{
  return program == 48 ? 7.0 : std::numeric_limits<double>::infinity();
}
// The engine's longest release (its time scale's end).
inline constexpr double kLongestEngineRelease = 20.0;
// A player's output (dBFS on each side) of a sound held at `heldDecibels` (its sample's RMS in
// 16-bit units, 90.3 dB at full scale, under its attenuation) at velocity 100 and the default
// volume: the common gain, the velocity and volume curves and a stereo sound's halves on their
// own sides take 5..10 dB more off on the reference's renders; the least counts, so that no
// judged time is missed.
inline constexpr double kPlayerOutputDecibels = -90.309 + kLibraryLevelDecibels - 5.0;

// Sustains this far down and no further (within the matched fall) have their decay after a hold
// fitted to the hold and the fall; nearer full level, the fall is heard as the sustain it settles
// to, and a decay stretched over the hold would keep a held pad above the SoundFont's for seconds
// after it has settled (the sweep pad, 5 dB down and held 0.4 s, went 1.5 dB over the reference
// in a song).
inline constexpr double kHoldFitLeastDecibels = 6.0;

// Zones, filters and the LFO.

// Keys a zone spans where a sound's bend or fall is timed where it is played, and the keys (a
// piano's) over which such zones are laid.
inline constexpr int kBandKeys = 6;
inline constexpr int kFirstBandKey = 21;
inline constexpr int kLastBandKey = 108;

// A sound whose scale tuning is not its wavetable's (a semitone a key, or none) is laid on zones
// of its own, each tuned right at its middle: over the keys songs play it at, zones as narrow as
// keep every key within this many cents of the SoundFont's pitch (two keys for half a semitone a
// key, three for a fifth). Zones every six keys let a tom fill fall 200 cents where the key rose.
inline constexpr double kScaledPitchCents = 25.0;
struct KeySpan {
  int first, last;
};
// The keys General MIDI songs play a melodic program's scale-tuned sound at: the melodic drums
// (taiko, melodic tom, synth drum) as low melodies and fills from the piano's lowest key; the
// woodblock as a click over middle C (the measured songs: keys 67..77); the ice rain high (keys
// 67..121, the SoundFont's sound ending at 108); other sounds around middle C.
constexpr KeySpan scaledSoundKeys(int program)
{
  if (program >= 116 && program <= 118) return {21, 52};
  if (program == 115) return {60, 91};
  if (program == 96) return {77, 108};
  return {44, 75};
}
inline constexpr int kOpenCutoff = 13500; // absolute cents: a SoundFont filter that passes everything
// Soft notes are taken at this velocity, between the quietest songs play and middle loudness.
inline constexpr int kSoftVelocity = 40;
// Velocity layers of a sound whose soft layer is this much darker (cents) are played through a
// cutoff that follows the velocity; less is heard as the same sound.
inline constexpr int kLayerCutoffCents = 600;
// A zone of a second oscillator is cut in two where its own filter takes this much more off at
// one end than at the other.
inline constexpr double kOwnFilterStepDecibels = 1.0;

// The engine's melody LFO bends the pitch by amount^2 x 32 semitones at full level.
inline constexpr double kLfoPitchSemitones = 32.0;
inline constexpr int kLfoTriangle = 2; // rising from zero; the next wave falls from zero
// Its two-pole filter peaks at (8r + 1) / sqrt(2) for resonance r; the four-pole drum filter's
// two sections give (8r + 1)^2 / sqrt(2) at the cutoff.
inline constexpr double kSqrtHalf = 0.70710678;
// Through the four-pole filter a drum's hit is as bright as through the SoundFont's two-pole one
// at this much more cutoff: a noise falling 3 dB an octave, as cymbals and snares do, is within
// 0.1 octave of it at 1.2..4.5 kHz; a whole octave left the standard kit's snare 0.4 octave brighter.
inline constexpr int kFourPoleCents = 165;
// Players lower every filter's cutoff by 2,400 cents x (1 - v/127) for a velocity from 64 up
// (their default velocity-to-cutoff modulator): this much at kVelocity.
inline constexpr int kPlayerVelocityCutoffCents = -2400 * (127 - kVelocity) / 127;

// The reference player's notes and the takes' fades and bends.

// The note a velocity layer's level is taken from: held a second, heard for two.
inline constexpr double kNoteHeldSeconds = 1.0;
inline constexpr double kNoteHeardSeconds = 2.0;
inline constexpr double kNoteRate = 44100.0;
inline constexpr int kNoteStep = 64; // values between updates of the cutoff and the level

// A zone's fall is carried into its take for at most this long, in points this far apart;
// a fade smaller than the least is left out.
inline constexpr double kFadeSeconds = 4.0;
inline constexpr double kFadePointSeconds = 0.025;
inline constexpr int kFadeLeastCentibels = 15;
// A pitch envelope is carried into its take in points this far apart; one that moves the pitch
// less than this many cents is left out.
inline constexpr double kBendPointSeconds = 0.005;
inline constexpr int kBendLeastCents = 3;

// How long the tail of a sound is judged: its level after a note held this long.
inline constexpr double kTailSeconds = 2.0;

// Stereo pairs and layered sounds.

inline constexpr int kStereoPairCentibels = 75; // halves this close in level may be one sound
inline constexpr int kPairCents = 5;            // halves recorded this close in pitch are one sound
inline constexpr uint32_t kPairLoopShift = 4;   // values one half's loop may start after the other's

// Halves tuned apart drift against each other in a player, so the phase they were stored at
// is not theirs: one wave copied with its start moved (a synthesiser's saw made wide) would
// cancel some of its harmonics in the sum and double others, where a player plays each whole
// on its side. Their sum is taken where the partner's wave lines up with the first's. Loops
// longer than this are recordings rather than one wave, and are mixed as they lie.
inline constexpr uint32_t kLongestTurnedLoop = 4096;

// A sound laid under the first is in phase with it from this correlation on, and plays louder
// than the next one by attenuation at this much more power (see keepInPhase).
inline constexpr double kInPhaseCorrelation = 0.3;
inline constexpr double kLouderPower = 1.26; // 1 dB: more than like sounds' rounding apart

} // namespace sfconv
