// The planner of the General MIDI library: the melodic programs (MelodyPlan.cpp), the drum kits
// (DrumPlan.cpp) and the setup that plays them (GmLibrary.cpp), each fitted from what the
// reference player plays of a SoundFont preset.
#pragma once

#include "tools/soundfont/Calibration.h"
#include "tools/soundfont/EngineFit.h"
#include "tools/soundfont/LibraryPlan.h"
#include "tools/soundfont/PlayerModel.h"

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfconv {

// A name cut to what the library's name fields hold.
inline std::string nameWithin(const std::string &name, size_t size = 23) { return name.substr(0, size); }

// What one key of an oscillator plays: the take (its cut still the sound's own attenuation)
// and the root key. Region -1 is silence.
struct Sound {
  Candidate voice;
  Take take;
  int rootKey = 60;
  bool operator==(const Sound &o) const { return take == o.take && rootKey == o.rootKey; }
};

// A stretch of keys that one sound plays.
struct Run {
  Sound sound;
  int first = 0;
  int last = 0;
  bool silent() const { return sound.voice.region < 0; }
  int span() const { return last - first + 1; }
};

class Planner
{
public:
  Planner(const sf2::SoundFont &sf, int melodicPrograms) : sf(sf), melodicPrograms(melodicPrograms) {}

  LibraryPlan run();

private:
  static void value(PlannedChannel &c, int local, float v) { c.settings.push_back({Setting::Kind::value, local, v, {}, {}}); }
  static void text(PlannedChannel &c, int local, std::string t)
  {
    c.settings.push_back({Setting::Kind::text, local, 0.0f, std::move(t), {}});
  }
  static void cutoffSpan(PlannedChannel &c, int local, double baseHz, double movedHz)
  {
    c.settings.push_back({Setting::Kind::cutoffSpan, local, 0.0f, hertzText(baseHz), hertzText(movedHz)});
  }
  static float waveValue(int number) { return float(number / 16384.0); }

  // The melodic programs (MelodyPlan.cpp).
  PlannedPatch melodyPatch(int program);

  // What the steps of a melodic program's planning hand on: the preset's sounds, the two
  // oscillators' zones, and what each zone's level carries besides its own.
  struct Melody {
    Melody(const sf2::SoundFont &sf, int preset, int program) : voices(sf, preset), program(program)
    {
      for (auto &t : tunedAt) t.fill(std::numeric_limits<double>::quiet_NaN());
    }
    PresetVoices voices;
    int program;
    std::array<Candidate, 128> chosen[2]{}; // by oscillator and key
    bool keyFollow[2] = {};
    int keyCents[2] = {};
    // By oscillator and key: where a scale-tuned sound's take is tuned right (see layOutScaledKeys).
    std::array<double, 128> tunedAt[2];
    std::vector<Run> layers[2];                    // the oscillators' zones
    int loudest = 1440;                            // the least attenuation of a zone
    const Run *middle[2] = {nullptr, nullptr};     // the zones that play middle C
    sf2::Region ref;                               // what the first oscillator plays there
    std::map<std::pair<int, int>, double> ownLoss; // by region and key
    std::vector<double> zoneOneFilter[2], zoneOwnFilter, zoneChorus[2];
    double mostAboveMiddle = 0.0;
    double mostChorus = 0.0;
  };

  // The channel's one volume envelope comes from the sounds nearest middle C: its attack from
  // the loudest, its fall and release from the one that stands loudest after a held note (a
  // pad's slow layer under a quick one), so no sound is cut shorter than its own tail, and it
  // falls no faster than that sound of any key of kReleaseKeys; sounds that fall faster carry
  // the difference in their takes. Sets heldNotes, the notes its release is fitted to.
  sf2::Region channelEnvelope(const PresetVoices &voices);

  // Each key's two loudest sounds, one for each oscillator, the others heard through them (see
  // keepInPhase and foldDropped).
  static void chooseSounds(Melody &m);

  // An oscillator follows the keys, a semitone a key, unless every sound of it has a scale tuning
  // of at most half a semitone a key: zones that stay put then err no more, and never fall where
  // the key rises. Its keys are cut into at most kZonesPerWavetable zones.
  void layOutZones(Melody &m);

  // The zones of an oscillator's sounds whose scale tuning is not its own (see
  // kScaledPitchCents): over the keys songs play them at (scaledSoundKeys), zones as narrow as
  // keep each key within kScaledPitchCents of the SoundFont's pitch, each tuned right at its
  // middle, as many as the oscillator has room for; where they leave zones over, the keys beyond
  // are cut where they err most; where they need more, sounds beyond them give their keys to the
  // neighbour nearer those keys, which plays them transposed. A zone's pitch never falls below
  // the one before it. Sets the oscillator's tunedAt and, for keys given away, its chosen sound.
  static void layOutScaledKeys(Melody &m, int layer);

  // What a second oscillator's own filter takes off grows up the keys: where the oscillator has
  // room, a zone whose ends differ by more than a decibel is cut in two.
  static double ownFilterLoss(Melody &m, const Run &r, int key);
  static void splitOwnFilterZones(Melody &m);

  // What the one filter does to a sample layered with itself differs by key (a darkened twin
  // is all but whole under a low note and all but gone above a high one): each zone carries
  // its own difference from middle C's, which the channel's level carries.
  // Both oscillators' zones of a twin meet at the same keys: each key is worked out once.
  static void oneFilterZones(Melody &m, double oneFilter);

  // The channel's one chorus send is its sounds' mean: a sound that sends more than that (a
  // bright layer heard mostly through its chorus over strings that send little) is as much
  // louder as its own chorus makes it (by `most` decibels at most), and one that sends less as
  // much softer.
  static void chorusZones(Melody &m, double channelSend, double most = std::numeric_limits<double>::infinity());

  // The oscillators' wavetables in the program's family: each zone's take is cut by how far it
  // plays under the loudest zone and by what the channel's level carries for the others; the
  // takes carry what of `raise` (decibels the channel's volume cannot) they can, returned.
  double addWavetables(Melody &m, int program, PlannedChannel &channel, double raise);

  // A sound laid under the first at its pitch and in phase with it (a smooth saw under a saw,
  // its even harmonics turned against the saw's) adds to it as a wave: heard through the first
  // as power, it would leave the first's brightness where their sum is darker. Where such a sound
  // plays louder than the next one by attenuation (whose own sample is quieter: the charang's
  // clavinet under its smooth saw), it takes the second oscillator in that one's place. One no
  // louder stays behind it: the synth strings' saw laid again in tune beside its detuned twin,
  // as loud, which the engine would sum above the reference's level. (An exact copy of the first
  // is its wave again, which the first plays at their summed level; see foldDropped.)
  static void keepInPhase(const PresetVoices &voices, std::vector<Candidate> &here, int key);

  // An oscillator has room for a key's two loudest sounds. Each other one is heard through the
  // kept sound whose fall is nearest its own, which then plays their power together and falls as
  // their mix does.
  static void foldDropped(const PresetVoices &voices, std::vector<Candidate> &here, int key);

  // Both oscillators play through the channel's one filter, the first's, where a player filters
  // each sound by its own. A preset may layer a sample with itself darkened (a guitar's body
  // under its strings): here both play bright and in phase, 6 dB above the first alone. For
  // such a pair, the level a note of the two at middle C loses or gains through the one filter
  // against its two. (Other pairs add in power, where the one filter changes less than how it
  // differs from a player's.)
  static bool oneSample(const PresetVoices &voices, const Candidate &a, const Candidate &b);
  static bool sharesOneFilter(const PresetVoices &voices, const Run *const middle[2]);
  static double oneFilterDecibels(const PresetVoices &voices, const Run *const middle[2], const sf2::Region &filter);
  // The same for the two sounds of a key, when they are one sample (otherwise 0).
  static double pairOneFilterDecibels(const PresetVoices &voices, const Candidate pair[2], const sf2::Region &filter, int key);

  // What a sound's own filter takes off its level at a key against the channel's (`filter`),
  // where it is darker; 0 where the filters are one or the channel's takes more. Its resonance
  // is left out: what that takes off is in the channel's level (see melodyEffects).
  static double ownFilterLossDecibels(const PresetVoices &voices, const Candidate &c, const sf2::Region &filter, int key);

  struct Effects {
    double makeUpDecibels = 0;
    double playerChorusSend = 0; // the one send (0..1) a player would return as much from
  };

  // The level the effects add and the resonances take off (each sound's own, or those of one
  // shared filter), and the one chorus send of the sounds, from what both oscillators play at
  // middle C, each weighted by its level.
  // The chorus is taken as a player returns it at `chorusReturn` times the send.
  static Effects melodyEffects(const PresetVoices &voices, const Run *const middle[2], const sf2::Region *sharedFilter,
                               double limit = kMostMakeUpDecibels, double chorusReturn = kPlayerChorusReturn);

  // How much louder a sound plays with a player's chorus at its own send than at the channel's
  // one (0..1, as a player's), in decibels: a player returns a send at about 5.7 times its level
  // beside the dry sound (a stereo pair sends the sum of its halves).
  static double chorusAboveChannelDecibels(const PresetVoices &voices, const Candidate &c, double channelSend);

  // The sound of a candidate at a key of an oscillator that follows the keys `keyCents` a key
  // (100, or 0: not at all). Following them, the coarse tuning (and a scale tuning's offset)
  // moves the root key; the rest of the tuning, and any the root key cannot carry, goes into the
  // rate. A sound of another scale tuning is right at `tunedAt` (a key, or between two).
  Sound sound(const PresetVoices &voices, const Candidate &c, int keyCents, int key, bool fadeBands = false,
              double tunedAt = std::numeric_limits<double>::quiet_NaN());

  // A sound's pitch envelope (its modulation envelope's bend over a held note), baked into its
  // take as heard at `key`.
  static void addBend(Take &take, const sf2::Region &r, int rootKey, int keyCents, int key);

  // The part of a sound's own fall that the channel's envelope does not give, baked into its
  // take over its first seconds, as heard at `key` (see sound). A sound that plays for others
  // falls as the mix of their powers does.
  void addFade(Take &take, const PresetVoices &voices, const Candidate &c, int rootKey, int keyCents, int key) const;

  // The velocity amount (percent) where the cutoff follows the velocity, fitted with it.
  std::optional<double> mapMelodyFilter(PlannedChannel &c, const sf2::Region &r, const PresetVoices &voices,
                                        std::optional<int> softCents);

  // Soft layers under darker cutoffs play much softer than the velocity alone makes them (the
  // chiff lead's below velocity 65 some 10 dB). The engine moves the cutoff with the velocity
  // only through its filter envelope, by the velocity's cube: held at full from the note's start,
  // the envelope carries the cutoff through the sound's own at kVelocity and that of the layer
  // of a softer velocity, on the engine's cutoff scale. Of the soft velocities the one whose
  // curve plays the preset's levels over the velocities closest (the worst velocity least).
  // The velocity amount is fitted to what the filter leaves of the preset's curve: the cube can
  // fall as steeply as the soft layers alone, and taken from the whole curve it counted their
  // darkness twice (velocity 40 some 6 dB under the preset).
  std::optional<double> mapVelocityCutoff(PlannedChannel &c, const sf2::Region &r, const PresetVoices &voices);

  void mapMelodyEnvelopes(PlannedChannel &c, const sf2::Region &r, double velocityAmount, int program);

  // The LFO follows the vibrato LFO (or the modulation LFO when only it bends the pitch). A
  // preset without vibrato gets level 0, so the modulation wheel alone brings the vibrato in.
  void mapMelodyLfo(PlannedChannel &c, const sf2::Region &r);

  // The insert effects (WidthPlan.cpp). Every channel names both types (see kChorusInsertType):
  // the stereo image in both slots, until addInsertEffects gives a chorused sound its chorus.
  static void insertTypes(PlannedChannel &c);
  // The insert effects that give a preset's one signal the side/mid the reference plays it with
  // over the keys, dry and with its own chorus (a player returns that at `chorusSend`, 0..1), its
  // sounds' pans taken from the channel's (`pan`, -500..500), which pans the signal after them: the
  // chorus where the player's makes the sound wide, dry and delayed mixed as the player's, then
  // the stereo image's width that gives the reference's side/mid; else two stereo images that
  // delay opposite sides by one time, whose side the second lifts to the reference's side/mid,
  // the time and the first's mix those whose keys stray least. Off where the reference plays the
  // sound as one signal.
  struct Inserts {
    bool chorus = false;
    double depth = 0.0;          // the chorus's DEPTH: the delayed share
    bool mirror = false;         // the first slot an image too: each image delays one side
    double share = 0.0;          // the first image's: what each side takes of the other
    bool image = false;
    int delayTenths = 0;         // of a millisecond: each image's delay
    double width = 0.5;          // the image's WIDE: 0 one signal, 0.5 as given, up to kWidestImage
    double levelDecibels = 0.0;  // what both add to the channel's signal, in decibels
  };
  static Inserts insertEffects(const PresetVoices &voices, double chorusSend, int pan);
  static void addInsertEffects(PlannedChannel &c, const Inserts &inserts);

  // The drum kits (DrumPlan.cpp).
  PlannedPatch drumPatch(int slot);

  // Two mute groups: the hi-hats' exclusive class in A, the largest other class in B.
  std::array<int, kDrumKeys> muteGroups(const PresetVoices &voices, const std::array<Candidate, kDrumKeys> &chosen);

  void mapDrumKey(PlannedChannel &c, const PresetVoices &voices, int d, const Candidate &voice, int group);

  // The modulation envelope's mean level over the first quarter second of a note: delay,
  // convex attack, hold, then a linear fall to its sustain (the shortest times count as none).
  static double modEnvelopeOverHit(const sf2::Region &r, int key);

  // Drum wavetables hold one sample each, shared by every kit and key that plays it, in
  // categories of 128 after the melodic ones. Returns the wave number, 0 when none is left.
  int drumWavetable(const Take &take, int rootKey, const std::string &name);

  const sf2::SoundFont &sf;
  const int melodicPrograms;
  LibraryPlan plan;
  std::map<int, double> oneFilterByPreset; // programs without a preset of their own share one
  std::map<int, Inserts> insertsByPreset;   // likewise
  Fall channelFall; // the volume envelope of the melodic channel being planned
  std::vector<HeldNote> heldNotes; // what its release is fitted to (see kReleaseKeys)
  int drumWavetableCount = 0;
  std::map<int, int> drumTables; // take -> wave number
};

} // namespace sfconv
