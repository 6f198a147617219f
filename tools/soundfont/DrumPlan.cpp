#include "tools/soundfont/Planner.h"

#include "engine/GmDrumNames.h"
#include "engine/ParameterIndex.h"
#include "tools/soundfont/Format.h"
#include "tools/soundfont/GmLibrary.h"

#include <algorithm>
#include <cmath>

namespace sfconv {

using namespace sf2;
namespace local = engine::local;

PlannedPatch Planner::drumPatch(int slot)
{
  int program = drumProgramOfSlot(slot);
  int preset = findDrumPreset(sf, program);
  if (preset < 0 && program != 0) {
    preset = findDrumPreset(sf, 0);
    plan.notes.push_back(format("drum kit %d: no preset; it plays the standard kit", program));
  }
  if (preset < 0) {
    for (size_t i = 0; i < sf.presets.size() && preset < 0; ++i)
      if (sf.presets[i].bank == 128) preset = int(i);
    if (slot == 0) plan.notes.push_back("drum kits: no standard kit; the first drum preset is used");
  }
  PlannedPatch patch;
  PlannedChannel channel;
  channel.drum = true;
  value(channel, local::Mode, 1.0f); // a drum kit
  value(channel, local::On, 1.0f);
  value(channel, local::VoiceLimit, kChannelVoices / 64.0f);
  insertTypes(channel);
  text(channel, local::ChorusSend, percentText(0.0));
  text(channel, local::ReverbSend, percentText(kDrumChannelReverbSend * 100.0));
  if (preset < 0) {
    patch.name = channel.name = "Drums";
    if (slot == 0) plan.notes.push_back("drum kits: the SoundFont has none; the kits stay silent");
    patch.channels.push_back(channel);
    return patch;
  }
  // The kit that plays names the patch (a missing kit plays the standard one).
  const char *kitName = gmDrumKitName(sf.presets[preset].program);
  patch.name = channel.name = kitName ? kitName : nameWithin(sf.presets[preset].name);

  PresetVoices voices(sf, preset);
  std::array<Candidate, kDrumKeys> chosen{};
  for (int d = 0; d < kDrumKeys; ++d) {
    std::vector<Candidate> here = voices.at(kFirstDrumKey + d);
    if (!here.empty()) chosen[d] = voices.withCopies(here);
  }
  std::array<int, kDrumKeys> groups = muteGroups(voices, chosen);
  for (int d = 0; d < kDrumKeys; ++d)
    if (chosen[d].region >= 0) mapDrumKey(channel, voices, d, chosen[d], groups[d]);
  patch.channels.push_back(channel);
  return patch;
}

std::array<int, kDrumKeys> Planner::muteGroups(const PresetVoices &voices, const std::array<Candidate, kDrumKeys> &chosen)
{
  auto classOf = [&](int d) { return chosen[d].region < 0 ? 0 : voices.region(chosen[d].region).value[exclusiveClass]; };
  int hiHat = 0;
  for (int key : {42, 44, 46})
    if (!hiHat) hiHat = classOf(key - kFirstDrumKey);
  std::map<int, int> members;
  for (int d = 0; d < kDrumKeys; ++d)
    if (classOf(d) && classOf(d) != hiHat) ++members[classOf(d)];
  int other = 0, most = 1; // a class of one key mutes nothing else
  for (auto [cls, count] : members)
    if (count > most) other = cls, most = count;
  std::array<int, kDrumKeys> groups{};
  for (int d = 0; d < kDrumKeys; ++d) {
    int cls = classOf(d);
    groups[d] = cls == 0 ? 0 : cls == hiHat ? 1 : cls == other ? 2 : 0;
  }
  return groups;
}

void Planner::mapDrumKey(PlannedChannel &c, const PresetVoices &voices, int d, const Candidate &voice, int group)
{
  const Region r = voices.heard(voice);
  const SampleHeader &s = sf.samples[r.sample];
  int key = kFirstDrumKey + d;
  auto at = [d](int base) { return base + kDrumKeyValues * d; };

  // Drums play at the sample's rate moved by the key's own pitch: the zone's root key, scale
  // and tunings all go there.
  Take take = voices.take(voice, 0.0, 0);
  // The wave is named for the sound of the first key that plays it, which the drum page shows as
  // the key's wave; a key without a General MIDI name keeps the sample's.
  const char *sound = engine::gmDrumKeyName(key);
  value(c, at(local::DrumWave), waveValue(drumWavetable(take, voices.rootKey(voice.region), sound ? sound : s.name)));
  double shift = (key - voices.rootKey(voice.region)) * r.value[scaleTuning] / 100.0 + r.value[coarseTune] +
                 (r.value[fineTune] + s.pitchCorrection + voices.pairCents(voice)) / 100.0;
  shift = std::clamp(shift, -48.0, 48.0);
  int semitones = int(std::lround(shift));
  text(c, at(local::DrumSemitone), signedText(semitones));
  text(c, at(local::DrumFinetone), percentText(std::clamp((shift - semitones) * 100.0, -100.0, 100.0)));

  // A drum key has no filter envelope: the cutoff is where the modulation envelope holds it
  // over a hit, lowered as a player lowers it at kVelocity (unless the zone's modulator takes
  // that away, as most kits' do), and moved up to where the
  // four-pole drum filter passes as much of the hit as the two-pole one. A cutoff the
  // SoundFont leaves open stays open, unless a resonance peaks there: players lower it too,
  // and the peak brightens a hi-hat's top octave.
  int fc = r.value[initialFilterFc] + int(std::lround(r.value[modEnvToFilterFc] * modEnvelopeOverHit(r, key)));
  const bool filtered = fc < kOpenCutoff || r.value[initialFilterQ] > 0;
  if (filtered) fc += (r.velocityCutoff ? kPlayerVelocityCutoffCents : 0) + kFourPoleCents;
  if (filtered) {
    text(c, at(local::DrumFilterCutoff), hertzText(absoluteCentsToHertz(fc)));
    text(c, at(local::DrumFilterResonance), percentText(fourPoleResonancePercent(r.value[initialFilterQ])));
  }
  text(c, at(local::DrumVolume),
       decibelText(libraryLevelDecibels(voice.attenuation,
                                        -resonanceLossDecibels(r.value[initialFilterQ]) - panPowerDecibels(voice.pan))));
  text(c, at(local::DrumPan), percentText(voice.pan / 5.0));

  // With an audible sustain the key holds the sound until its release; otherwise the sound
  // falls from its attack as the SoundFont's decay does.
  double sustainDb = r.value[sustainVolEnv] / 10.0;
  bool hold = sustainDb < 60.0;
  double decay = decayAfterHold(timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - key)),
                                r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - key),
                                std::max(sustainDb, 96.0));
  double release = hold ? engineReleaseSeconds(timecentsToSeconds(r.value[releaseVolEnv]))
                        : engineDecaySeconds(decay, std::max(sustainDb, 96.0));
  text(c, at(local::DrumAttack), secondsText(timecentsToSeconds(r.value[attackVolEnv])));
  text(c, at(local::DrumRelease), secondsText(release));
  value(c, at(local::DrumHold), hold ? 1.0f : 0.0f);
  text(c, at(local::DrumAmpEnvVelocityAmount), percentText(velocityAmountPercent(voices.velocityCurve(key))));
  value(c, at(local::DrumMuteGroup), group / 2.0f);
  // A key's chorus send is as a channel send at full would give it; its reverb send is scaled
  // by the kit's channel send.
  const Sends sends = sendsOf(sendOf(r.value[chorusEffectsSend]), sendOf(r.value[reverbEffectsSend]));
  text(c, at(local::DrumChorusSend), percentText(sends.chorus * 100.0));
  text(c, at(local::DrumReverbSend),
       percentText(std::min(sends.reverb / kDrumChannelReverbSend, 1.0) * 100.0));
}

double Planner::modEnvelopeOverHit(const Region &r, int key)
{
  auto seconds = [](int timecents) { return timecents <= -12000 ? 0.0 : timecentsToSeconds(timecents); };
  const double delay = seconds(r.value[delayModEnv]);
  const double attack = seconds(r.value[attackModEnv]);
  const double hold = seconds(r.value[holdModEnv] + r.value[keynumToModEnvHold] * (60 - key));
  const double decay = seconds(r.value[decayModEnv] + r.value[keynumToModEnvDecay] * (60 - key));
  const double sustain = 1.0 - r.value[sustainModEnv] / 1000.0;
  constexpr int kSteps = 250;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    double t = (i + 0.5) * 0.25 / kSteps - delay;
    double level = 0;
    if (t < 0)
      level = 0;
    else if (t < attack)
      level = PlayerEnvelope::convexRise(t / attack);
    else if ((t -= attack) < hold)
      level = 1;
    else if ((t -= hold) < decay * (1 - sustain))
      level = 1 - t / decay;
    else
      level = sustain;
    sum += level;
  }
  return sum / kSteps;
}

int Planner::drumWavetable(const Take &take, int rootKey, const std::string &name)
{
  int t = plan.addTake(take);
  auto found = drumTables.find(t);
  if (found != drumTables.end()) return found->second;
  int index = drumWavetableCount++;
  int number = kFirstDrumWaveCategory + index / kWavetablesPerCategory;
  int position = index % kWavetablesPerCategory;
  if (number >= kWaveCategories) {
    if (number == kWaveCategories && position == 0)
      plan.notes.push_back("drum kits: more drum samples than wave numbers reach; the rest stay silent");
    drumTables.emplace(t, 0);
    return 0;
  }
  if (position == 0) {
    PlannedWavetableCategory category;
    category.number = number;
    category.name = number == kFirstDrumWaveCategory ? "Drums" : format("Drums %d", number - kFirstDrumWaveCategory + 1);
    category.drum = true;
    plan.wavetableCategories.push_back(category);
  }
  PlannedWavetable table;
  table.name = nameWithin(name);
  table.keyFollow = false;
  table.zones.push_back({t, std::clamp(rootKey, 0, 127), 127});
  plan.wavetableCategories.back().wavetables.push_back(table);
  int wave = waveNumber(number, position);
  drumTables.emplace(t, wave);
  return wave;
}

} // namespace sfconv
