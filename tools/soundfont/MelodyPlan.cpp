#include "tools/soundfont/Planner.h"

#include "engine/ParameterIndex.h"
#include "tools/soundfont/EngineText.h"
#include "tools/soundfont/Format.h"
#include "tools/soundfont/GmLibrary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

namespace sfconv {
namespace {

std::vector<Run> runsOf(const std::array<Sound, 128> &keys)
{
  std::vector<Run> runs;
  for (int k = 0; k < 128; ++k) {
    if (!runs.empty() && runs.back().sound == keys[k])
      runs.back().last = k;
    else
      runs.push_back({keys[k], k, k});
  }
  return runs;
}

void joinEqualNeighbours(std::vector<Run> &runs)
{
  for (size_t i = 1; i < runs.size();) {
    if (runs[i].sound == runs[i - 1].sound) {
      runs[i - 1].last = runs[i].last;
      runs.erase(runs.begin() + i);
    } else {
      ++i;
    }
  }
}

// The first oscillator has no silent keys: a key the preset leaves out plays its neighbour.
void fillGaps(std::vector<Run> &runs)
{
  for (size_t i = 0; i < runs.size();) {
    if (!runs[i].silent() || runs.size() == 1) {
      ++i;
      continue;
    }
    if (i > 0)
      runs[i - 1].last = runs[i].last;
    else
      runs[i + 1].first = runs[i].first;
    runs.erase(runs.begin() + i);
  }
  joinEqualNeighbours(runs);
}

// What it costs a run's keys to be played by its neighbour: the semitones each is transposed
// from the neighbour's root, keys outside 36..96 (seldom played) counting a quarter. A silent
// run gives its keys away first, the shortest first.
double takeOverCost(const Run &winner, const Run &loser)
{
  if (loser.silent()) return -1000.0 + loser.span();
  double cost = 0.0;
  for (int k = loser.first; k <= loser.last; ++k)
    cost += std::abs(k - winner.sound.rootKey) * (k >= 36 && k <= 96 ? 1.0 : 0.25);
  return cost;
}

// At most `limit` zones: the run whose keys its neighbour plays at the least cost gives them to
// that neighbour, which plays them transposed. (Giving them to the shortest neighbour every
// time let the lowest zone of a piano play its next four zones, an octave and more up.)
void limitRuns(std::vector<Run> &runs, size_t limit)
{
  while (runs.size() > limit) {
    size_t best = 0;
    double bestCost = 0;
    bool bestLoserLeft = true, found = false;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      const Run &a = runs[i], &b = runs[i + 1];
      for (bool loserLeft : {true, false}) {
        const Run &loser = loserLeft ? a : b, &winner = loserLeft ? b : a;
        if (winner.silent()) continue;
        const double cost = takeOverCost(winner, loser);
        if (!found || cost < bestCost) {
          found = true;
          best = i;
          bestCost = cost;
          bestLoserLeft = loserLeft;
        }
      }
    }
    Run &winner = bestLoserLeft ? runs[best + 1] : runs[best];
    winner.first = runs[best].first;
    winner.last = runs[best + 1].last;
    runs.erase(runs.begin() + (bestLoserLeft ? best : best + 1));
    joinEqualNeighbours(runs);
  }
}

} // namespace

using namespace sf2;
namespace local = engine::local;

PlannedPatch Planner::melodyPatch(int program)
{
  PlannedPatch patch;
  PlannedChannel channel;
  int preset = findMelodyPreset(sf, program);
  if (preset < 0) {
    preset = findMelodyPreset(sf, 0);
    plan.notes.push_back(format("program %d: no preset; it plays program 0", program));
  }
  if (preset < 0) {
    plan.notes.push_back(format("program %d: no melodic preset at all; it stays silent", program));
    patch.name = channel.name = gmProgramName(program);
    value(channel, local::On, 1.0f);
    value(channel, local::VoiceLimit, kChannelVoices / 64.0f);
    insertTypes(channel);
    patch.channels.push_back(channel);
    return patch;
  }
  const Preset &p = sf.presets[preset];
  patch.name = channel.name = gmProgramName(program);
  value(channel, local::On, 1.0f);
  value(channel, local::VoiceLimit, kChannelVoices / 64.0f);
  insertTypes(channel);

  Melody m(sf, preset, program);
  const PresetVoices &voices = m.voices;
  const Region envelopeRef = channelEnvelope(voices);
  channelFall = fallOf(envelopeRef, kReferenceKey);
  chooseSounds(m);
  layOutZones(m);
  if (m.layers[0].empty() || m.layers[0][0].silent()) {
    plan.notes.push_back(format("program %d: preset '%s' plays nothing at velocity %d", program, p.name.c_str(), kVelocity));
    patch.channels.push_back(channel);
    return patch;
  }

  for (const auto &l : m.layers)
    for (const Run &r : l)
      if (!r.silent()) m.loudest = std::min(m.loudest, r.sound.voice.attenuation);

  // Envelopes, filter and LFO come from what the first oscillator plays at middle C; the pan
  // and the level the effects add from what both play there.
  m.middle[0] = &m.layers[0][0];
  for (int layer = 0; layer < 2; ++layer)
    for (const Run &r : m.layers[layer])
      if (r.first <= kReferenceKey && kReferenceKey <= r.last && !r.silent()) m.middle[layer] = &r;
  m.ref = voices.heard(m.middle[0]->sound.voice);
  const Region &ref = m.ref;
  splitOwnFilterZones(m);
  m.middle[1] = nullptr;
  for (const Run &r : m.layers[1])
    if (r.first <= kReferenceKey && kReferenceKey <= r.last && !r.silent()) m.middle[1] = &r;
  auto oneFilter = oneFilterByPreset.find(preset);
  if (oneFilter == oneFilterByPreset.end())
    oneFilter = oneFilterByPreset.emplace(preset, oneFilterDecibels(voices, m.middle, ref)).first;
  oneFilterZones(m, oneFilter->second);
  // A second oscillator's sound of another sample with a darker filter of its own plays through
  // the first's: its zones give up the level its own filter would have taken off.
  for (const Run &r : m.layers[1]) m.zoneOwnFilter.push_back(ownFilterLoss(m, r, (r.first + r.last) / 2));

  // Through one filter the pair's own resonances are in its difference; the channel's filter
  // has the first's.
  const Region *shared = sharesOneFilter(voices, m.middle) ? &ref : nullptr;
  Effects effects = melodyEffects(voices, m.middle, shared);

  // The channel's level carries the loudest zone, what the effects add and what one filter
  // for both oscillators changes; a second oscillator halves the mix. The insert effects give the
  // channel's one signal the reference's width, and the level gives back what they take; a chorus
  // carried there is made up further (see kMostChorusedMakeUpDecibels).
  int pan = m.middle[0]->sound.voice.pan;
  if (m.middle[1]) pan = (pan + m.middle[1]->sound.voice.pan) / 2;
  auto planned = insertsByPreset.find(preset);
  if (planned == insertsByPreset.end())
    planned = insertsByPreset.emplace(preset, insertEffects(voices, effects.playerChorusSend, pan)).first;
  const Inserts &inserts = planned->second;
  if (inserts.chorus) effects = melodyEffects(voices, m.middle, shared, kMostChorusedMakeUpDecibels, kPlayerSoundChorusReturn);
  // Nor is a zone's own chorus carried there made up past the limit.
  chorusZones(m, effects.playerChorusSend,
              inserts.chorus ? kMostChorusedMakeUpDecibels - effects.makeUpDecibels : std::numeric_limits<double>::infinity());
  const double makeUp = effects.makeUpDecibels + oneFilter->second + m.mostChorus;
  const double level = wantedLevelDecibels(m.loudest, (m.layers[1].empty() ? 0.0 : 6.02) + makeUp + m.mostAboveMiddle -
                                                         panPowerDecibels(pan) - inserts.levelDecibels);
  const double raised = addWavetables(m, program, channel, std::max(0.0, level - kMostVolumeDecibels));
  text(channel, local::Volume, decibelText(std::min(level - raised, kMostVolumeDecibels)));
  text(channel, local::Pan, panText(pan));
  addInsertEffects(channel, inserts);
  const std::optional<double> amount = mapMelodyFilter(channel, ref, voices, voices.layerCutoffCents(ref.sample, kSoftVelocity));
  mapMelodyEnvelopes(channel, envelopeRef, amount ? *amount : velocityAmountPercent(voices.velocityCurve(kReferenceKey)),
                     program);
  mapMelodyLfo(channel, ref);
  patch.channels.push_back(channel);
  return patch;
}

Region Planner::channelEnvelope(const PresetVoices &voices)
{
  Region envelopeRef;
  heldNotes.clear();
  const double longest = *std::max_element(std::begin(kReleaseHolds), std::end(kReleaseHolds)) + kReleaseLastSeconds +
                         kReleaseWindowSeconds;
  for (int key : kReleaseKeys) {
    std::vector<HeldSound> sounds;
    for (const Candidate &c : voices.at(key)) {
      const Region &r = voices.region(c.region);
      sounds.push_back({voices.playedDecibels(c, key, longest, kPlayedStepSeconds), fallOf(r, key),
                        timecentsToSeconds(r.value[releaseVolEnv])});
      for (double &db : sounds.back().played) db += kPlayerOutputDecibels;
    }
    for (double hold : kReleaseHolds) heldNotes.push_back({key, hold, sounds});
  }
  // Only a sound that falls slower than the loudest takes its place. A sample that ends ends in
  // its take whatever the envelope: its envelope counts while it sounds (a synth drum's tom, held
  // at full to its end, is not cut by the sine's quick fall under it).
  auto tailOf = [&](const std::vector<Candidate> &here, int k) {
    auto fallen = [&](const Candidate &c) {
      return fallOf(voices.region(c.region), k).at(std::min(kTailSeconds, voices.playedSeconds(c.region, k)));
    };
    const Candidate *tail = &here[0];
    for (const Candidate &c : here)
      if (fallen(c) < fallen(here[0]) && voices.heldDecibels(c, k, kTailSeconds) > voices.heldDecibels(*tail, k, kTailSeconds))
        tail = &c;
    return tail;
  };
  for (int d = 0; d < 128 && envelopeRef.sample < 0; ++d)
    for (int k : {kReferenceKey - d, kReferenceKey + d}) {
      if (k < 0 || k >= 128 || envelopeRef.sample >= 0) continue;
      const std::vector<Candidate> here = voices.at(k);
      if (here.empty()) continue;
      const Candidate *tail = tailOf(here, k);
      envelopeRef = voices.heard(*tail);
      envelopeRef.value[releaseVolEnv] = voices.channelRelease(*tail, k);
      // After the note-off the sound that releases slowest is heard alone soon: one that stands
      // near the tail's level after a held note lends the channel its release (a warm pad's
      // 3.1 s layer, 2 dB under its 2 s one, sounded alone 1 s after the note-off).
      const double tailLevel = voices.heldDecibels(*tail, k, kTailSeconds);
      for (const Candidate &c : here) {
        const double held = voices.heldDecibels(c, k, kTailSeconds);
        if (std::isfinite(tailLevel) && held >= tailLevel - kReleaseLayerDecibels)
          envelopeRef.value[releaseVolEnv] =
              std::max(envelopeRef.value[releaseVolEnv], voices.channelRelease(c, k));
      }
      // A delayed sound starts within its take (see addFade): the attack is that of the
      // loudest sound among those that start first.
      const Candidate *opening = &here[0];
      for (const Candidate &c : here)
        if (delaySeconds(voices.region(c.region)) < delaySeconds(voices.region(opening->region))) opening = &c;
      const Region first = voices.heard(*opening);
      for (int g : {delayVolEnv, attackVolEnv}) envelopeRef.value[g] = first.value[g];
    }
  if (envelopeRef.sample < 0) return envelopeRef;
  // Nor does the channel fall faster than the tail of a key songs end on (a piano's low strings
  // ring on where its middle ones have fallen 30 dB): the keys that fall faster carry the
  // difference in their takes, for their first kFadeSeconds.
  Fall slowest = fallOf(envelopeRef, kReferenceKey);
  for (int k : kReleaseKeys) {
    const std::vector<Candidate> here = voices.at(k);
    if (here.empty()) continue;
    const Fall f = fallOf(voices.region(tailOf(here, k)->region), k);
    if (f.at(kFadeSeconds) < slowest.at(kFadeSeconds)) slowest = f;
  }
  auto timecents = [](double seconds) { return seconds > 0.0 ? int(std::lround(1200.0 * std::log2(seconds))) : -12000; };
  envelopeRef.value[holdVolEnv] = timecents(slowest.hold);
  envelopeRef.value[decayVolEnv] = timecents(slowest.decay);
  envelopeRef.value[sustainVolEnv] = int(std::lround(slowest.sustainDecibels * 10.0));
  envelopeRef.value[keynumToVolEnvHold] = envelopeRef.value[keynumToVolEnvDecay] = 0;
  return envelopeRef;
}

void Planner::chooseSounds(Melody &m)
{
  for (int k = 0; k < 128; ++k) {
    std::vector<Candidate> here = m.voices.at(k);
    keepInPhase(m.voices, here, k);
    foldDropped(m.voices, here, k);
    for (size_t layer = 0; layer < 2 && layer < here.size(); ++layer) m.chosen[layer][k] = here[layer];
  }
}

void Planner::layOutZones(Melody &m)
{
  const PresetVoices &voices = m.voices;
  auto &chosen = m.chosen;
  auto &keyFollow = m.keyFollow;
  auto &keyCents = m.keyCents;
  auto &layers = m.layers;
  for (int layer = 0; layer < 2; ++layer) {
    keyFollow[layer] = std::any_of(chosen[layer].begin(), chosen[layer].end(), [&](const Candidate &c) {
      return c.region >= 0 && voices.region(c.region).value[scaleTuning] != 0;
    });
    if (std::all_of(chosen[layer].begin(), chosen[layer].end(),
                    [&](const Candidate &c) { return c.region < 0 || voices.region(c.region).value[scaleTuning] <= 50; }))
      keyFollow[layer] = false;
    keyCents[layer] = keyFollow[layer] ? 100 : 0;
    layOutScaledKeys(m, layer);
    // A sound's own fall is timed in its take, which the engine plays faster up the keys: where
    // the oscillator has room, each band of keys gets a take timed where it is played. A second
    // oscillator's sound with a filter of its own plays through the first's instead: timed
    // right, it would ring louder up the keys than its own filter lets it (a fretless bass's
    // sine under 410 Hz), so it keeps one take timed in the middle of its keys.
    auto runs = [&](bool fadeBands) {
      std::array<Sound, 128> sounds{};
      for (int k = 0; k < 128; ++k)
        sounds[k] = sound(voices, chosen[layer][k], keyCents[layer], k, fadeBands, m.tunedAt[layer][k]);
      std::vector<Run> out = runsOf(sounds);
      if (layer == 0) fillGaps(out);
      return out;
    };
    const bool ownFilter = layer == 1 && std::any_of(chosen[1].begin(), chosen[1].end(), [&](const Candidate &c) {
                             return c.region >= 0 && voices.region(c.region).value[initialFilterFc] < kOpenCutoff;
                           });
    layers[layer] = runs(false);
    if (!ownFilter) {
      std::vector<Run> banded = runs(true);
      if (banded.size() <= kZonesPerWavetable) layers[layer] = std::move(banded);
    }
  }
  if (std::all_of(layers[1].begin(), layers[1].end(), [](const Run &r) { return r.silent(); })) layers[1].clear();
  for (auto &l : layers) limitRuns(l, kZonesPerWavetable);
}

void Planner::layOutScaledKeys(Melody &m, int layer)
{
  const PresetVoices &voices = m.voices;
  std::array<Candidate, 128> &chosen = m.chosen[layer];
  const int follow = m.keyCents[layer];
  auto scaleAt = [&](int k) { return voices.region(chosen[k].region).value[scaleTuning]; };
  auto scaled = [&](int k) { return chosen[k].region >= 0 && scaleAt(k) != follow; };
  int firstScaled = -1, lastScaled = -1;
  for (int k = 0; k < 128; ++k)
    if (scaled(k)) {
      if (firstScaled < 0) firstScaled = k;
      lastScaled = k;
    }
  if (firstScaled < 0) return;
  const KeySpan songs = scaledSoundKeys(m.program);
  KeySpan played{std::max(songs.first, firstScaled), std::min(songs.last, lastScaled)};
  if (played.first > played.last) played = {firstScaled, lastScaled};

  // Keys a zone may span: a zone tuned right at its middle errs by (keys - 1) / 2 times the
  // difference of the two tunings.
  auto width = [&](int scale, int widen) {
    return 1 + int(std::floor(2.0 * kScaledPitchCents / std::abs(follow - scale))) + widen;
  };
  // Sounds whose keys play one pitch line: the same root key, tuning and scale.
  auto onePitchLine = [&](const Candidate &a, const Candidate &b) {
    return voices.rootKey(a.region) == voices.rootKey(b.region) && voices.tuningCents(a.region) == voices.tuningCents(b.region) &&
           voices.region(a.region).value[scaleTuning] == voices.region(b.region).value[scaleTuning];
  };
  struct Piece {
    int first, last;
    Candidate sound;
    bool scaled, played;
    int width;
    double at = std::numeric_limits<double>::quiet_NaN();
  };
  auto clampedKeys = [](const Piece &p) {
    return std::make_pair(std::clamp(p.first, kFirstBandKey, kLastBandKey), std::clamp(p.last, kFirstBandKey, kLastBandKey));
  };
  // Where a piece beyond the played keys is tuned right: the middle of its keys on a piano; or,
  // following the keys, the middle of its `width` keys nearest the played ones, so that the
  // pieces' pitches step as those over the played keys do.
  auto tuneBeyond = [&](Piece &p) {
    if (follow == 0) {
      const auto [a, b] = clampedKeys(p);
      p.at = (a + b) / 2.0;
    } else {
      p.at = p.last < played.first ? p.last - (p.width - 1) / 2.0 : p.first + (p.width - 1) / 2.0;
    }
  };
  std::vector<Piece> pieces;
  for (int widen = 0;; ++widen) {
    pieces.clear();
    for (int k = 0; k < 128;) {
      int end = k;
      while (end + 1 < 128 && chosen[end + 1] == chosen[k]) ++end;
      if (!scaled(k)) {
        pieces.push_back({k, end, chosen[k], false, false, 1});
        k = end + 1;
        continue;
      }
      // Below the played keys, across them in cells counted from their first key, above them.
      const int w = width(scaleAt(k), widen);
      for (int a = k; a <= end;) {
        int b = end;
        if (a < played.first)
          b = std::min(end, played.first - 1);
        else if (a <= played.last)
          b = std::min({end, played.last, played.first + ((a - played.first) / w + 1) * w - 1});
        pieces.push_back({a, b, chosen[k], true, a >= played.first && a <= played.last, w});
        a = b + 1;
      }
      k = end + 1;
    }
    // A cell that the edge between two ranges of one pitch line cuts in two (a sample laid on
    // neighbouring key ranges) is played whole by the sound of most of its keys.
    for (size_t i = 0; i + 1 < pieces.size();) {
      Piece &a = pieces[i], &b = pieces[i + 1];
      const bool oneCell = a.played && b.played && a.width == b.width &&
                           (a.first - played.first) / a.width == (b.first - played.first) / b.width;
      if (oneCell && onePitchLine(a.sound, b.sound)) {
        if (b.last - b.first > a.last - a.first) a.sound = b.sound;
        a.last = b.last;
        pieces.erase(pieces.begin() + long(i) + 1);
      } else {
        ++i;
      }
    }
    for (Piece &p : pieces)
      if (p.scaled && p.played) p.at = (p.first + p.last) / 2.0;
      else if (p.scaled) tuneBeyond(p);
    // Too many: keys beyond the played ones go to the neighbour nearer the played keys, the same
    // sound's or silent keys first, the farthest first.
    while (pieces.size() > size_t(kZonesPerWavetable)) {
      size_t best = pieces.size();
      std::pair<int, int> bestCost;
      for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const Piece &a = pieces[i], &b = pieces[i + 1];
        if (a.played && b.played) continue;
        const int distance = a.last < played.first ? played.first - a.last : b.first - played.last;
        const bool cheap = a.sound == b.sound || a.sound.region < 0 || b.sound.region < 0;
        const std::pair<int, int> cost{cheap ? 0 : 1, -distance};
        if (best == pieces.size() || cost < bestCost) best = i, bestCost = cost;
      }
      if (best == pieces.size()) break;
      Piece &a = pieces[best], &b = pieces[best + 1];
      const bool keepFirst = b.played ? false : a.played ? true : a.last >= played.first;
      Piece merged = keepFirst ? a : b;
      merged.first = a.first;
      merged.last = b.last;
      pieces[best] = merged;
      pieces.erase(pieces.begin() + long(best) + 1);
    }
    if (pieces.size() <= size_t(kZonesPerWavetable)) break;
  }
  // Room left: the piece beyond the played keys that errs most is cut (in two, or following the
  // keys, its `width` keys nearest the played ones from the rest).
  auto error = [&](const Piece &p) {
    if (!p.scaled || p.played) return 0.0;
    const auto [a, b] = clampedKeys(p);
    return std::abs(follow - voices.region(p.sound.region).value[scaleTuning]) * std::max(std::abs(a - p.at), std::abs(b - p.at));
  };
  while (pieces.size() < size_t(kZonesPerWavetable)) {
    size_t worst = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i)
      if (error(pieces[i]) > kScaledPitchCents && (worst == pieces.size() || error(pieces[i]) > error(pieces[worst]))) worst = i;
    if (worst == pieces.size()) break;
    Piece near = pieces[worst], far = near;
    const bool below = near.last < played.first;
    if (follow == 0) {
      const auto [a, b] = clampedKeys(near);
      const int middle = (a + b) / 2;
      (below ? far : near).last = middle;
      (below ? near : far).first = middle + 1;
    } else if (below) {
      near.first = near.last - near.width + 1;
      far.last = near.first - 1;
    } else {
      near.last = near.first + near.width - 1;
      far.first = near.last + 1;
    }
    if (far.first > far.last || near.first > near.last) break;
    tuneBeyond(far);
    if (follow == 0) tuneBeyond(near);
    pieces[worst] = below ? far : near;
    pieces.insert(pieces.begin() + long(worst) + 1, below ? near : far);
  }
  for (const Piece &p : pieces)
    for (int k = p.first; k <= p.last; ++k) {
      chosen[k] = p.sound;
      m.tunedAt[layer][k] = p.scaled ? p.at : std::numeric_limits<double>::quiet_NaN();
    }
}

double Planner::ownFilterLoss(Melody &m, const Run &r, int key)
{
  key = std::clamp(key, kFirstBandKey, kLastBandKey);
  if (r.silent() || oneSample(m.voices, m.chosen[0][key], r.sound.voice)) return 0.0;
  auto known = m.ownLoss.find({r.sound.voice.region, key});
  if (known == m.ownLoss.end())
    known = m.ownLoss.emplace(std::make_pair(r.sound.voice.region, key), ownFilterLossDecibels(m.voices, r.sound.voice, m.ref, key)).first;
  return known->second;
}

void Planner::splitOwnFilterZones(Melody &m)
{
  auto &layers = m.layers;
  while (layers[1].size() < kZonesPerWavetable) {
    size_t widest = layers[1].size();
    double most = kOwnFilterStepDecibels;
    for (size_t z = 0; z < layers[1].size(); ++z) {
      const Run &r = layers[1][z];
      const double step = std::abs(ownFilterLoss(m, r, r.last) - ownFilterLoss(m, r, r.first));
      if (r.span() > 1 && step > most) widest = z, most = step;
    }
    if (widest == layers[1].size()) break;
    Run upper = layers[1][widest];
    upper.first = (upper.first + upper.last) / 2 + 1;
    layers[1][widest].last = upper.first - 1;
    layers[1].insert(layers[1].begin() + long(widest) + 1, upper);
  }
}

void Planner::oneFilterZones(Melody &m, double oneFilter)
{
  std::map<int, double> aboveMiddleAt{{kReferenceKey, 0.0}};
  for (int layer = 0; layer < 2; ++layer)
    for (const Run &r : m.layers[layer]) {
      double d = 0.0;
      if (!r.silent()) {
        const int key = r.first <= kReferenceKey && kReferenceKey <= r.last
                            ? kReferenceKey
                            : std::clamp(m.voices.rootKey(r.sound.voice.region), r.first, r.last);
        auto at = aboveMiddleAt.find(key);
        if (at == aboveMiddleAt.end()) {
          const Candidate pair[2] = {m.chosen[0][key], m.chosen[1][key]};
          at = aboveMiddleAt.emplace(key, pairOneFilterDecibels(m.voices, pair, m.ref, key) - oneFilter).first;
        }
        d = at->second;
      }
      m.zoneOneFilter[layer].push_back(d);
      m.mostAboveMiddle = std::max(m.mostAboveMiddle, d);
    }
}

void Planner::chorusZones(Melody &m, double channelSend, double most)
{
  m.mostChorus = -std::numeric_limits<double>::infinity();
  for (int layer = 0; layer < 2; ++layer)
    for (const Run &r : m.layers[layer]) {
      const double d =
          r.silent() ? 0.0 : std::min(chorusAboveChannelDecibels(m.voices, r.sound.voice, channelSend), most);
      m.zoneChorus[layer].push_back(d);
      if (!r.silent()) m.mostChorus = std::max(m.mostChorus, d);
    }
  if (!std::isfinite(m.mostChorus)) m.mostChorus = 0.0;
}

double Planner::addWavetables(Melody &m, int program, PlannedChannel &channel, double raise)
{
  PlannedWavetableCategory &category = plan.wavetableCategories[program / 8];
  auto cutOf = [&](int layer, size_t z) {
    const Run &r = m.layers[layer][z];
    return int(std::lround((r.sound.voice.attenuation - m.loudest) * kAttenuationScale +
                           (m.mostAboveMiddle - m.zoneOneFilter[layer][z] + (layer == 1 ? m.zoneOwnFilter[z] : 0.0) +
                            m.mostChorus - m.zoneChorus[layer][z]) *
                               10.0));
  };
  // What the channel's volume cannot carry goes into the takes' values, up to a limit and as far
  // as every take's loudest value stays within its 16 bits (centibels).
  int raised = int(std::floor(std::min(raise, kMostRaisedDecibels) * 10.0));
  for (int layer = 0; layer < 2 && raised > 0; ++layer)
    for (size_t z = 0; z < m.layers[layer].size(); ++z) {
      const Run &r = m.layers[layer][z];
      if (r.silent()) continue;
      Take take = r.sound.take;
      take.cutCentibels = cutOf(layer, z);
      int peak = 0;
      for (int16_t v : renderTake(sf, take).values) peak = std::max(peak, std::abs(int(v)));
      raised = std::min(raised, std::max(0, int(std::floor(200.0 * std::log10(32767.0 / (peak + 1.0))))));
    }
  for (int layer = 0; layer < 2; ++layer) {
    if (m.layers[layer].empty()) continue;
    PlannedWavetable table;
    table.name = layer == 0 ? channel.name : nameWithin(channel.name, 21) + " 2";
    table.keyFollow = m.keyFollow[layer];
    table.keyCents = m.keyCents[layer];
    for (size_t z = 0; z < m.layers[layer].size(); ++z) {
      const Run &r = m.layers[layer][z];
      Take take = r.sound.take;
      if (!r.silent()) take.cutCentibels = cutOf(layer, z) - raised;
      table.zones.push_back({plan.addTake(take), r.sound.rootKey, r.last});
    }
    int position = int(category.wavetables.size());
    category.wavetables.push_back(table);
    value(channel, local::OscWave + layer, waveValue(waveNumber(category.number, position)));
  }
  return raised / 10.0;
}

void Planner::keepInPhase(const PresetVoices &voices, std::vector<Candidate> &here, int key)
{
  if (here.size() <= 2) return;
  auto louder = [&](const Candidate &c) { return voices.power(c) > kLouderPower * voices.power(here[1]); };
  if (std::none_of(here.begin() + 2, here.end(), louder) ||
      std::abs(voices.correlation(here[0], here[1], key)) >= kInPhaseCorrelation)
    return;
  size_t best = 0;
  double most = kInPhaseCorrelation;
  for (size_t i = 2; i < here.size(); ++i) {
    if (voices.copies(here[i], here[0]) || !louder(here[i])) continue;
    if (const double c = std::abs(voices.correlation(here[0], here[i], key)); c >= most) best = i, most = c;
  }
  if (best > 0) std::rotate(here.begin() + 1, here.begin() + long(best), here.begin() + long(best) + 1);
}

void Planner::foldDropped(const PresetVoices &voices, std::vector<Candidate> &here, int key)
{
  if (here.size() <= 2) return;
  auto fall = [&](const Candidate &c) { return fallOf(voices.region(c.region), key); };
  double power[2] = {voices.power(here[0]), voices.power(here[1])}, total[2] = {power[0], power[1]};
  std::vector<Folded> folded[2];
  // How far down a sound stands t seconds into a note: silent until its delay has passed, so a
  // sound is not heard through one that waits (the seashore's third wave through its swell).
  auto down = [&](const Candidate &c, double t) {
    const double delay = delaySeconds(voices.region(c.region));
    return t < delay ? 96.0 : fall(c).at(t - delay);
  };
  for (size_t i = 2; i < here.size(); ++i) {
    double distance[2];
    for (int j = 0; j < 2; ++j) {
      distance[j] = 0;
      for (double t : {0.25, 0.5, 1.0, 2.0, 4.0}) distance[j] += std::abs(down(here[i], t) - down(here[j], t));
    }
    const int j = power[1] > 0 && (distance[1] < distance[0] || !(power[0] > 0)) ? 1 : 0;
    if (!(power[j] > 0)) continue;
    // A copy of the kept sound (a zone laid again over some of its keys) plays in phase with
    // it: a player sums their levels, not their powers.
    const double p = voices.copies(here[i], here[j]) ? 2.0 * std::sqrt(voices.power(here[i]) * power[j]) + voices.power(here[i])
                                                     : voices.power(here[i]);
    folded[j].push_back({here[i].region, p});
    total[j] += p;
  }
  for (int j = 0; j < 2; ++j) {
    if (folded[j].empty()) continue;
    for (Folded &f : folded[j]) f.share /= total[j];
    here[j].folded = std::move(folded[j]);
    here[j].attenuation -= int(std::lround(10.0 * std::log10(total[j] / power[j]) / kAttenuationScale * 10.0));
  }
  here.resize(2);
}

bool Planner::oneSample(const PresetVoices &voices, const Candidate &a, const Candidate &b)
{
  return a.region >= 0 && b.region >= 0 && voices.region(a.region).sample == voices.region(b.region).sample;
}

bool Planner::sharesOneFilter(const PresetVoices &voices, const Run *const middle[2])
{
  return middle[0] && middle[1] && oneSample(voices, middle[0]->sound.voice, middle[1]->sound.voice);
}

double Planner::oneFilterDecibels(const PresetVoices &voices, const Run *const middle[2], const Region &filter)
{
  if (!middle[0] || !middle[1]) return 0.0;
  const Candidate pair[2] = {middle[0]->sound.voice, middle[1]->sound.voice};
  return pairOneFilterDecibels(voices, pair, filter, kReferenceKey);
}

double Planner::pairOneFilterDecibels(const PresetVoices &voices, const Candidate pair[2], const Region &filter, int key)
{
  if (!oneSample(voices, pair[0], pair[1])) return 0.0;
  std::vector<double> own, one;
  for (int layer = 0; layer < 2; ++layer) {
    const Candidate &c = pair[layer];
    const double gain = std::pow(10.0, -attenuationDecibels(c.attenuation) / 20.0);
    const std::vector<double> a = voices.note(c.region, key), b = voices.note(c.region, key, &filter);
    own.resize(a.size(), 0.0);
    one.resize(b.size(), 0.0);
    for (size_t n = 0; n < a.size(); ++n) own[n] += gain * a[n];
    for (size_t n = 0; n < b.size(); ++n) one[n] += gain * b[n];
  }
  double ownPower = 0, onePower = 0;
  for (double v : own) ownPower += v * v;
  for (double v : one) onePower += v * v;
  if (!(ownPower > 0.0) || !(onePower > 0.0)) return 0.0;
  return 10.0 * std::log10(ownPower / onePower);
}

double Planner::ownFilterLossDecibels(const PresetVoices &voices, const Candidate &c, const Region &filter, int key)
{
  Region own = voices.heard(c);
  own.value[initialFilterQ] = filter.value[initialFilterQ];
  bool same = true;
  for (int g = delayModEnv; g <= keynumToModEnvDecay; ++g) same = same && own.value[g] == filter.value[g];
  for (int g : {initialFilterFc, modEnvToFilterFc}) same = same && own.value[g] == filter.value[g];
  if (same) return 0.0;
  auto power = [](const std::vector<double> &y) {
    double sum = 0;
    for (double v : y) sum += v * v;
    return sum;
  };
  const double alone = power(voices.note(c.region, key, &own)), through = power(voices.note(c.region, key, &filter));
  if (!(alone > 0.0) || !(through > alone)) return 0.0;
  return 10.0 * std::log10(through / alone);
}

Planner::Effects Planner::melodyEffects(const PresetVoices &voices, const Run *const middle[2], const Region *sharedFilter,
                                       double limit, double chorusReturn)
{
  double weight = 0, chorus = 0, reverb = 0, kept = 0;
  for (int layer = 0; layer < 2; ++layer) {
    if (!middle[layer]) continue;
    const Candidate &c = middle[layer]->sound.voice;
    const Region &r = voices.region(c.region);
    const double w = std::pow(10.0, -attenuationDecibels(c.attenuation) / 10.0), share = voices.sendShare(c);
    chorus += w * share * std::pow(sendOf(r.value[chorusEffectsSend]), 2);
    reverb += w * share * std::pow(sendOf(r.value[reverbEffectsSend]), 2);
    kept += w * std::pow(10.0, -resonanceLossDecibels(r.value[initialFilterQ]) / 10.0);
    weight += w;
  }
  const double resonance = sharedFilter ? -resonanceLossDecibels(sharedFilter->value[initialFilterQ])
                                        : 10.0 * std::log10(kept / weight);
  return {melodyMakeUpDecibels(std::sqrt(chorus / weight), std::sqrt(reverb / weight), resonance, limit, chorusReturn),
          std::sqrt(chorus / weight)};
}

double Planner::chorusAboveChannelDecibels(const PresetVoices &voices, const Candidate &c, double channelSend)
{
  const double own = kPlayerSoundChorusReturn * sendOf(voices.region(c.region).value[chorusEffectsSend]);
  const double channel = kPlayerSoundChorusReturn * channelSend;
  return 10.0 * std::log10((1.0 + voices.sendShare(c) * own * own) / (1.0 + channel * channel));
}

Sound Planner::sound(const PresetVoices &voices, const Candidate &c, int keyCents, int key, bool fadeBands, double tunedAt)
{
  Sound out;
  if (c.region < 0) return out;
  const Region &r = voices.region(c.region);
  int root = voices.rootKey(c.region);
  double cents = r.value[fineTune] + sf.samples[r.sample].pitchCorrection + voices.pairCentsAt(c, key);
  // Where the pitch envelope holds after its fall goes into the rate; the fall into the take.
  if (r.value[modEnvToPitch] != 0) cents += r.value[modEnvToPitch] * playerEnvelope(r, key, true).sustain;
  int at = key;
  int rootKey = root;
  // Where the take is heard: the middle of its keys, or of its band where the region is laid
  // over zones of a few keys each.
  int heardKey = (std::clamp(r.keyLow, kFirstBandKey, kLastBandKey) + std::clamp(r.keyHigh, kFirstBandKey, kLastBandKey)) / 2;
  if (keyCents > 0 || r.value[scaleTuning] != 0) {
    // The engine moves keyCents a key. Another scale tuning is right where its zone is tuned (see
    // layOutScaledKeys). A bend is carried as heard at the middle of a band of six keys: the
    // engine plays a take faster up the keys, and the bend with it; so is a fall, where the
    // oscillator has room.
    double tuned = key;
    if (r.value[scaleTuning] != keyCents && std::isfinite(tunedAt)) {
      tuned = tunedAt;
      at = heardKey = int(std::floor(tuned + 0.5));
    } else {
      int band = kReferenceKey;
      const bool banded = r.value[scaleTuning] != keyCents || bends(r);
      if (banded || fadeBands) {
        const int from = std::clamp(key, kFirstBandKey, kLastBandKey) - kReferenceKey;
        band = kReferenceKey + kBandKeys * int(std::floor(from / double(kBandKeys) + 0.5));
      }
      tuned = at = std::clamp(band, r.keyLow, r.keyHigh);
      if (banded || fadeBands) heardKey = at;
    }
    // Semitones above the sample's pitch where the take is tuned, and the keys below it the root
    // key lies; a zone tuned between two keys carries the half key's cents in its rate.
    const double shift = (tuned - root) * r.value[scaleTuning] / 100.0 + r.value[coarseTune];
    const double keys = keyCents > 0 ? std::floor(shift + 0.5) : 0.0;
    rootKey = at - int(keys);
    cents += (shift - keys) * 100.0 - (tuned - at) * keyCents;
  } else {
    cents += r.value[coarseTune] * 100.0;
  }
  out.rootKey = std::clamp(rootKey, 0, 127);
  cents += (out.rootKey - rootKey) * keyCents;
  out.voice = c;
  out.take = voices.take(c, cents, c.attenuation);
  addBend(out.take, r, out.rootKey, keyCents, at);
  addFade(out.take, voices, c, out.rootKey, keyCents, heardKey);
  return out;
}

void Planner::addBend(Take &take, const Region &r, int rootKey, int keyCents, int key)
{
  if (!bends(r)) return;
  PlayerEnvelope e = playerEnvelope(r, key, true);
  for (double *stage : {&e.delay, &e.attack, &e.hold})
    if (*stage < 0.002) *stage = 0.0; // the shortest times are none
  const int depth = r.value[modEnvToPitch];
  const double valuesPerSecond = take.rate * std::exp2((key - rootKey) * keyCents / 1200.0);
  const double step = std::max(1.0, std::round(kBendPointSeconds * valuesPerSecond));
  const double end = std::min(kFadeSeconds, e.delay + e.attack + e.hold + e.decay * (1.0 - e.sustain));
  std::vector<int> points;
  for (int i = 0;; ++i) {
    const double t = i * step / valuesPerSecond;
    if (t >= end) {
      points.push_back(0);
      break;
    }
    points.push_back(int(std::lround(depth * (e.value(t, kFadeSeconds) - e.sustain))));
  }
  if (points.size() < 2) return;
  take.bendStep = uint32_t(step);
  take.bendCents = std::move(points);
}

void Planner::addFade(Take &take, const PresetVoices &voices, const Candidate &c, int rootKey, int keyCents, int key) const
{
  const Region r = voices.heard(c);
  const Fall own = fallOf(r, key);
  // The sounds it plays for, each with its share of the power and how long its sample lasts.
  struct Part {
    Fall fall;
    double share, seconds;
  };
  std::vector<Part> mix = {{own, 1.0, std::numeric_limits<double>::infinity()}};
  double settled = own.settled();
  for (const Folded &f : c.folded) {
    mix.push_back({fallOf(voices.region(f.region), key), f.share, voices.playedSeconds(f.region, key)});
    mix[0].share -= f.share;
    settled = std::max(settled, std::min(mix.back().fall.settled(), mix.back().seconds));
  }
  auto fallAt = [&](double t) {
    if (mix.size() == 1) return own.at(t);
    double sum = 0;
    for (const Part &p : mix)
      if (t < p.seconds) sum += p.share * std::pow(10.0, -p.fall.at(t) / 10.0);
    return sum > 0 ? std::min(-10.0 * std::log10(sum), 96.0) : 96.0;
  };
  // The channel's envelope has no delay: a delayed sound's take stays silent (just above the
  // depth that ends it) until its delay has passed, rises over its own attack, and falls after.
  const double delay = delaySeconds(r), attack = delay > 0.0 ? timecentsToSeconds(r.value[attackVolEnv]) : 0.0;
  const double onset = delay + attack;
  auto onsetCentibels = [&](double t) {
    if (t >= onset) return 0;
    if (t <= delay) return kFadeSilentCentibels - 1;
    return std::min(kFadeSilentCentibels - 1, int(std::lround(-200.0 * std::log10((t - delay) / attack))));
  };
  const double valuesPerSecond = take.rate * std::exp2((key - rootKey) * keyCents / 1200.0);
  const double step = std::max(1.0, std::round(kFadePointSeconds * valuesPerSecond));
  const double end = std::min(kFadeSeconds, std::max(onset + settled, channelFall.settled()));
  std::vector<int> points;
  int most = 0;
  for (int i = 0;; ++i) {
    const double t = i * step / valuesPerSecond;
    const double fall = fallAt(std::max(0.0, t - onset));
    const int difference = std::min(kFadeSilentCentibels - 1,
                                    int(std::lround(std::max(0.0, fall - channelFall.at(t)) * 10.0)) + onsetCentibels(t));
    most = std::max(most, difference);
    // Once the zone itself has fallen to silence, so has its take.
    const int cb = fall * 10.0 >= kFadeSilentCentibels ? kFadeSilentCentibels : difference;
    points.push_back(std::min(cb, kFadeSilentCentibels));
    if (t >= end || cb >= kFadeSilentCentibels) break;
  }
  if (most < kFadeLeastCentibels) return;
  take.fadeStep = uint32_t(step);
  take.fadeCentibels = std::move(points);
}

std::optional<double> Planner::mapMelodyFilter(PlannedChannel &c, const Region &r, const PresetVoices &voices,
                                      std::optional<int> softCents)
{
  int fc = r.value[initialFilterFc];
  int envelope = r.value[modEnvToFilterFc];
  if (envelope == 0 && softCents && *softCents <= -kLayerCutoffCents) return mapVelocityCutoff(c, r, voices);
  if (fc >= kOpenCutoff && envelope == 0) return std::nullopt;
  double hz = absoluteCentsToHertz(fc);
  text(c, local::FilterCutoff, hertzText(hz));
  text(c, local::FilterResonance, percentText(twoPoleResonancePercent(r.value[initialFilterQ])));
  if (envelope == 0) return std::nullopt;
  // The engine's filter envelope has no delay and no hold: its straight attack keeps near the
  // SoundFont's convex one after the delay, and its curved decay and release near the
  // SoundFont's straight ones (a decay after a hold waits for it). The shortest times count as
  // none.
  auto seconds = [](int timecents) { return timecents <= -12000 ? 0.0 : timecentsToSeconds(timecents); };
  const PlayerEnvelope e = playerEnvelope(r, kReferenceKey, true);
  const double sustain = e.sustain;
  const double hold = seconds(r.value[holdModEnv] + r.value[keynumToModEnvHold] * (60 - kReferenceKey));
  text(c, local::FilterEnvelope, secondsText(straightRiseSeconds(seconds(r.value[delayModEnv]), seconds(r.value[attackModEnv]))));
  // The modulation envelope falls linearly: it reaches its sustain after the decay time's
  // share of the way down, and releases from it at the release time's pace.
  text(c, local::FilterEnvelope + 1, secondsText(sustain < 1.0 ? curvedFallSeconds(hold, e.decay * (1.0 - sustain)) : 0.0));
  text(c, local::FilterEnvelope + 2, percentText(sustain * 100.0));
  text(c, local::FilterEnvelope + 3, secondsText(curvedFallSeconds(0.0, e.release * std::max(sustain, 0.5))));
  cutoffSpan(c, local::FilterEnvAmount, hz, absoluteCentsToHertz(fc + envelope));
  return std::nullopt;
}

std::optional<double> Planner::mapVelocityCutoff(PlannedChannel &c, const Region &r, const PresetVoices &voices)
{
  // Along the engine's own cutoff curve, read through its texts.
  auto scale = [](int cents) {
    float x = 0.0f;
    engineValueFromText(local::FilterCutoff, false, hertzText(absoluteCentsToHertz(cents)), x);
    return double(x);
  };
  auto hertzAt = [](double x) { return std::stod(engineTextOfValue(local::FilterCutoff, false, float(std::clamp(x, 0.0, 1.0)))); };
  auto cents = [&](double x) { return int(std::lround(1200.0 * std::log2(hertzAt(x) / absoluteCentsToHertz(0)))); };
  auto cube = [](int velocity) { return std::pow(velocity / 127.0, 3.0); };
  const int fc = r.value[initialFilterFc];
  struct Fit {
    double base = 0.0, span = 0.0, amount = 100.0, worst = 1e9;
  } best;
  const std::vector<int> velocities = {20, 30, 40, 50, 60, 64, 70, 80, 90, 100, 110};
  const VelocityCurve preset = voices.velocityCurve(kReferenceKey);
  for (int anchor = 20; anchor <= 64; anchor += 4) {
    const std::optional<int> soft = voices.layerCutoffCents(r.sample, anchor);
    if (!soft) continue;
    Fit f;
    f.span = std::min(1.0, (scale(fc) - scale(fc + *soft)) / (cube(kVelocity) - cube(anchor)));
    f.base = std::max(0.0, scale(fc) - f.span * cube(kVelocity));
    const std::vector<double> curve =
        voices.movedCutoffCurve(kReferenceKey, velocities, [&](int v) { return cents(f.base + f.span * cube(v)); });
    // What the cutoff takes off at each velocity (none at 127), between the measured ones
    // along a line; the amplitude is left the rest.
    auto filterLoss = [&](int v) {
      if (v <= velocities.front()) return curve.front() - defaultVelocityCurve()[velocities.front()];
      for (size_t i = 1; i <= velocities.size(); ++i) {
        const int v1 = i < velocities.size() ? velocities[i] : 127;
        if (v > v1) continue;
        const int v0 = velocities[i - 1];
        const double l0 = curve[i - 1] - defaultVelocityCurve()[v0];
        const double l1 = i < velocities.size() ? curve[i] - defaultVelocityCurve()[v1] : 0.0;
        return l0 + (l1 - l0) * (v - v0) / double(v1 - v0);
      }
      return 0.0;
    };
    VelocityCurve rest = preset;
    for (int v = 1; v < 128; ++v) rest[v] -= filterLoss(v);
    f.amount = velocityAmountPercent(rest);
    f.worst = 0.0;
    for (size_t i = 0; i < velocities.size(); ++i) {
      const double x = velocities[i] / 127.0;
      const double amp = 20.0 * std::log10((x * x * x - 1.0) * f.amount / 100.0 + 1.0);
      const double error = std::abs(amp + filterLoss(velocities[i]) - preset[velocities[i]]);
      f.worst = std::max(f.worst, velocities[i] < kSoftVelocity ? 0.5 * error : error);
    }
    if (f.worst < best.worst) best = f;
  }
  if (best.worst >= 1e9) return std::nullopt;
  text(c, local::FilterCutoff, hertzText(hertzAt(best.base)));
  text(c, local::FilterResonance, percentText(twoPoleResonancePercent(r.value[initialFilterQ])));
  text(c, local::FilterEnvelope, secondsText(0.0));
  text(c, local::FilterEnvelope + 2, percentText(100.0));
  text(c, local::FilterEnvelope + 3, secondsText(19.99)); // the cutoff stays through the release
  text(c, local::FilterEnvAmount, format("%.1f", best.span * 100.0));
  text(c, local::FilterEnvVelocityAmount, percentText(100.0));
  return best.amount;
}

void Planner::mapMelodyEnvelopes(PlannedChannel &c, const Region &r, double velocityAmount, int program)
{
  double sustainDb = r.value[sustainVolEnv] / 10.0;
  const double decay = engineDecayAfterHold(
      timecentsToSeconds(r.value[decayVolEnv] + r.value[keynumToVolEnvDecay] * (60 - kReferenceKey)),
      r.value[holdVolEnv] + r.value[keynumToVolEnvHold] * (60 - kReferenceKey), sustainDb);
  // A release as long as the held notes' tails need (see kReleaseKeys), and no longer.
  const double sustain = centibelsToGain(r.value[sustainVolEnv]);
  text(c, local::AmpEnvelope, secondsText(timecentsToSeconds(r.value[attackVolEnv])));
  text(c, local::AmpEnvelope + 1, secondsText(decay));
  text(c, local::AmpEnvelope + 2, percentText(sustain * 100.0));
  text(c, local::AmpEnvelope + 3,
       secondsText(heardReleaseSeconds(heldNotes, channelFall, sustain, decay,
                                       engineReleaseSeconds(timecentsToSeconds(r.value[releaseVolEnv])),
                                       releaseOverDecibels(program))));
  text(c, local::AmpEnvVelocityAmount, percentText(velocityAmount));
}

void Planner::mapMelodyLfo(PlannedChannel &c, const Region &r)
{
  bool vibrato = r.value[vibLfoToPitch] != 0 || r.value[modLfoToPitch] == 0;
  int depth = vibrato ? r.value[vibLfoToPitch] : r.value[modLfoToPitch];
  int frequency = vibrato ? r.value[freqVibLFO] : r.value[freqModLFO];
  int delay = vibrato ? r.value[delayVibLFO] : r.value[delayModLFO];
  text(c, local::LfoRate, format("%.2f", absoluteCentsToHertz(frequency)));
  text(c, local::LfoDelayTime, secondsText(timecentsToSeconds(delay)));
  if (depth == 0) {
    text(c, local::LfoLevel, percentText(0.0));
    return;
  }
  double amount = std::sqrt(std::abs(depth) / 100.0 / kLfoPitchSemitones);
  // The SoundFont's vibrato is a triangle that every note starts from zero, rising for a
  // positive depth; the engine's depth has no sign, so a negative one falls first instead.
  value(c, local::LfoWave, (depth > 0 ? kLfoTriangle : kLfoTriangle + 1) / 9.0f);
  value(c, local::LfoKeySync, 1.0f);
  text(c, local::LfoLevel, percentText(100.0));
  text(c, local::OscLfoAmount, percentText(std::min(amount, 1.0) * 100.0));
}

} // namespace sfconv
