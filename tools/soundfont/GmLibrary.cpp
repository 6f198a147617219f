#include "tools/soundfont/GmLibrary.h"

#include "tools/soundfont/Planner.h"

#include <algorithm>

namespace sfconv {
namespace {

using namespace sf2;

const char *const kFamilyNames[kMelodyWaveCategories] = {
    "Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass",
    "Reed", "Pipe", "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive", "Sound Effects"};

} // namespace

LibraryPlan Planner::run()
{
  for (int f = 0; f < kMelodyWaveCategories; ++f) {
    PlannedWavetableCategory category;
    category.number = f;
    category.name = kFamilyNames[f];
    plan.wavetableCategories.push_back(category);
  }
  PlannedPatchCategory melody{kMelodyPatchCategory, "General MIDI", {}};
  for (int program = 0; program < melodicPrograms; ++program) melody.patches.push_back(melodyPatch(program));

  PlannedPatchCategory drums{kDrumPatchCategory, "GM Drum Kits", {}};
  for (int slot = 0; slot < kDrumKitSlots; ++slot) drums.patches.push_back(drumPatch(slot));

  PlannedPatch setup;
  setup.name = "General MIDI";
  for (int c = 0; c < 16; ++c) setup.channels.push_back(c == 9 ? drums.patches[0].channels[0] : melody.patches[0].channels[0]);
  PlannedPatchCategory setups{kSetupPatchCategory, "GM Setup", {setup}};

  plan.patchCategories = {melody, drums, setups};
  return std::move(plan);
}

int findMelodyPreset(const SoundFont &sf, int program)
{
  int best = -1;
  for (size_t i = 0; i < sf.presets.size(); ++i) {
    const Preset &p = sf.presets[i];
    if (p.program != program || p.bank >= 128) continue;
    if (best < 0 || p.bank < sf.presets[best].bank) best = int(i);
  }
  return best;
}

int findDrumPreset(const SoundFont &sf, int program)
{
  for (size_t i = 0; i < sf.presets.size(); ++i)
    if (sf.presets[i].bank == 128 && sf.presets[i].program == program) return int(i);
  return -1;
}

int drumProgramOfSlot(int slot)
{
  if (slot >= 0 && slot < 8) return slot * 8;
  return slot == 15 ? 127 : 0;
}

LibraryPlan planGmLibrary(const SoundFont &sf) { return Planner(sf, 128).run(); }

LibraryPlan planGmPrograms(const SoundFont &sf, int melodicPrograms)
{
  return Planner(sf, std::clamp(melodicPrograms, 1, 128)).run();
}

} // namespace sfconv
