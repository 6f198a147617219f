/*
 * Flattens one SoundFont preset into playable regions and resolves each region's sample addresses.
 * presetRegions pairs every preset zone that names a valid instrument with each instrument zone
 * that names a valid sample, and intersects their key and velocity ranges. Each generator takes
 * the instrument zone's value, else the instrument global's, else its default. A preset zone's
 * offset, else the preset global's, is then added unless the generator is instrument-only, and the
 * sum is clamped. regionSpan then applies a region's address offsets to its sample header.
 */
#include "tools/soundfont/Regions.h"

#include <algorithm>
#include <cmath>

namespace sf2 {
namespace {

// The eight sample address generators (fine and coarse; start, end, loop start, loop end).
// clampGenerator passes them through unclamped, and instrumentOnly keeps presets from adding to
// them.
bool isAddressOffset(int g)
{
  switch (g) {
  case startAddrsOffset:
  case endAddrsOffset:
  case startloopAddrsOffset:
  case endloopAddrsOffset:
  case startAddrsCoarseOffset:
  case endAddrsCoarseOffset:
  case startloopAddrsCoarseOffset:
  case endloopAddrsCoarseOffset:
    return true;
  default:
    return false;
  }
}

// Generators a preset zone may not offset: they describe the sample or the key itself.
bool instrumentOnly(int g)
{
  return isAddressOffset(g) || g == keynum || g == velocity || g == sampleModes || g == exclusiveClass ||
         g == overridingRootKey || g == sampleID || g == instrument || g == keyRange || g == velRange;
}

// -1 means "not set" for these; any value outside the key range reads as not set.
bool keyOrNone(int g) { return g == keynum || g == velocity || g == overridingRootKey; }

// Starts as the whole 0..127 range and only narrows; a set without the generator leaves it
// unchanged. Values above 127 are capped at 127. low can end above high, which presetRegions reads
// as an empty intersection.
struct Range {
  int low = 0, high = 127;
  void meet(const GeneratorSet &set, int g)
  {
    if (!set.has(g)) return;
    low = std::max(low, std::min(set.low(g), 127));
    high = std::min(high, std::min(set.high(g), 127));
  }
};

} // namespace

// Returns default, minimum and maximum in that order. A generator not listed gets {0, 0, 0}, so
// clampGenerator pins it at 0.
GeneratorLimits generatorLimits(int g)
{
  switch (g) {
  case modLfoToPitch:
  case vibLfoToPitch:
  case modEnvToPitch:
  case modLfoToFilterFc:
  case modEnvToFilterFc: return {0, -12000, 12000};
  case initialFilterFc: return {13500, 1500, 13500};
  case initialFilterQ: return {0, 0, 960};
  case modLfoToVolume: return {0, -960, 960};
  case chorusEffectsSend:
  case reverbEffectsSend: return {0, 0, 1000};
  case pan: return {0, -500, 500};
  case delayModLFO:
  case delayVibLFO:
  case delayModEnv:
  case holdModEnv:
  case delayVolEnv:
  case holdVolEnv: return {-12000, -12000, 5000};
  case freqModLFO:
  case freqVibLFO: return {0, -16000, 4500};
  case attackModEnv:
  case decayModEnv:
  case releaseModEnv:
  case attackVolEnv:
  case decayVolEnv:
  case releaseVolEnv: return {-12000, -12000, 8000};
  case sustainModEnv: return {0, 0, 1000};
  case sustainVolEnv: return {0, 0, 1440};
  case keynumToModEnvHold:
  case keynumToModEnvDecay:
  case keynumToVolEnvHold:
  case keynumToVolEnvDecay: return {0, -1200, 1200};
  case keynum:
  case velocity:
  case overridingRootKey: return {-1, 0, 127};
  case initialAttenuation: return {0, kLeastAttenuation, 1440};
  case coarseTune: return {0, -120, 120};
  case fineTune: return {0, -99, 99};
  case sampleModes: return {0, 0, 3};
  case scaleTuning: return {100, 0, 1200};
  case exclusiveClass: return {0, 0, 127};
  default: return {0, 0, 0};
  }
}

// Key-or-none generators outside 0..127 become -1 rather than clamping: keynum 200 gives -1.
// Others clamp, so pan 700 gives 500.
int clampGenerator(int g, int value)
{
  if (g < 0 || g >= generatorCount || isAddressOffset(g)) return value;
  GeneratorLimits limits = generatorLimits(g);
  if (keyOrNone(g)) return value < limits.minimum || value > limits.maximum ? -1 : value;
  return std::clamp(value, limits.minimum, limits.maximum);
}

std::vector<Region> presetRegions(const SoundFont &sf, int presetIndex)
{
  std::vector<Region> regions;
  // A bad preset index gives no regions. Zones whose instrument or sample index is out of range
  // are skipped below.
  if (presetIndex < 0 || size_t(presetIndex) >= sf.presets.size()) return regions;
  const Preset &preset = sf.presets[presetIndex];
  for (const Zone &pz : preset.zones) {
    if (pz.target < 0 || size_t(pz.target) >= sf.instruments.size()) continue;
    const Instrument &inst = sf.instruments[pz.target];
    Range presetKeys, presetVelocities;
    // At preset level the global range and the zone's own are both met, so the result is their
    // intersection.
    presetKeys.meet(preset.global, keyRange);
    presetKeys.meet(pz.generators, keyRange);
    presetVelocities.meet(preset.global, velRange);
    presetVelocities.meet(pz.generators, velRange);
    for (const Zone &iz : inst.zones) {
      if (iz.target < 0 || size_t(iz.target) >= sf.samples.size()) continue;
      Range keys = presetKeys, velocities = presetVelocities;
      // A zone's own range replaces the global one; the preset's range is met with it.
      const GeneratorSet &keySource = iz.generators.has(keyRange) ? iz.generators : inst.global;
      const GeneratorSet &velSource = iz.generators.has(velRange) ? iz.generators : inst.global;
      keys.meet(keySource, keyRange);
      velocities.meet(velSource, velRange);
      // Disjoint ranges drop the zone entirely.
      if (keys.low > keys.high || velocities.low > velocities.high) continue;

      Region r;
      r.preset = presetIndex;
      r.instrument = pz.target;
      r.sample = iz.target;
      r.keyLow = keys.low;
      r.keyHigh = keys.high;
      r.velocityLow = velocities.low;
      r.velocityHigh = velocities.high;
      // Either the zone's flag or the instrument global's flag turns the velocity cutoff off.
      r.velocityCutoff = !iz.noVelocityCutoff && !inst.globalNoVelocityCutoff;
      for (int g = 0; g < generatorCount; ++g) {
        // Ranges and targets are already carried by the region's own fields.
        if (g == keyRange || g == velRange || g == instrument || g == sampleID) continue;
        int value = generatorLimits(g).defaultValue;
        if (iz.generators.has(g))
          value = iz.generators.value(g);
        else if (inst.global.has(g))
          value = inst.global.value(g);
        // A preset offset adds to the instrument value before clamping, so instrument attenuation
        // 100 with a preset global 50 gives 150. A preset zone's offset replaces the preset
        // global's rather than adding to it.
        if (!instrumentOnly(g)) {
          if (pz.generators.has(g))
            value += pz.generators.value(g);
          else if (preset.global.has(g))
            value += preset.global.value(g);
        }
        r.value[g] = clampGenerator(g, value);
      }
      regions.push_back(r);
    }
  }
  return regions;
}

SampleSpan regionSpan(const SoundFont &sf, const Region &region)
{
  SampleSpan span;
  if (region.sample < 0 || size_t(region.sample) >= sf.samples.size()) return span;
  const SampleHeader &s = sf.samples[region.sample];
  const int64_t limit = int64_t(sf.sampleData.size());
  // Fine offsets plus coarse ones times 32768, clamped into the sample data. Base 1000, fine -10
  // and coarse 1 give 33758.
  auto at = [&](uint32_t base, int fine, int coarse) {
    return std::clamp<int64_t>(int64_t(base) + fine + int64_t(coarse) * 32768, 0, limit);
  };
  const auto &v = region.value;
  int64_t start = at(s.start, v[startAddrsOffset], v[startAddrsCoarseOffset]);
  int64_t end = at(s.end, v[endAddrsOffset], v[endAddrsCoarseOffset]);
  // A ROM sample or an end before its start leaves the span empty.
  if (s.inRom() || end < start) end = start;
  int64_t loopStart = at(s.loopStart, v[startloopAddrsOffset], v[startloopAddrsCoarseOffset]);
  int64_t loopEnd = at(s.loopEnd, v[endloopAddrsOffset], v[endloopAddrsCoarseOffset]);
  // Keeps the loop inside the played span, so a loop past the end is cut at the end.
  loopStart = std::clamp(loopStart, start, end);
  loopEnd = std::clamp(loopEnd, start, end);
  span.start = uint32_t(start);
  span.end = uint32_t(end);
  int mode = v[sampleModes];
  // Only modes 1 and 3 loop, and only over a non-empty loop; otherwise the span keeps its default
  // loop fields.
  if ((mode == 1 || mode == 3) && loopEnd > loopStart) {
    span.looped = true;
    span.loopStart = uint32_t(loopStart);
    span.loopEnd = uint32_t(loopEnd);
  }
  return span;
}

// 2^(timecents / 1200): 0 gives 1 s, 1200 gives 2 s, -12000 about 0.98 ms.
double timecentsToSeconds(int timecents) { return std::exp2(timecents / 1200.0); }

} // namespace sf2
