// The factory library's names: the General MIDI program names, shortened where they would not fit the
// channel list and the browser at 100 %, and the names of the drum kits the rhythm programs select.
#include "tools/soundfont/GmLibrary.h"

namespace sfconv {

namespace {

const char *const kProgramNames[128] = {
    // 0..7 Piano
    "Grand Piano", "Bright Piano", "E.Grand", "Honky-tonk",
    "E.Piano 1", "E.Piano 2", "Harpsichord", "Clavinet",
    // 8..15 Chromatic percussion
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    // 16..23 Organ
    "Drawbar", "Perc. Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Acc.",
    // 24..31 Guitar
    "Nylon Guitar", "Steel Guitar", "Jazz Guitar", "Clean Guitar",
    "Muted Guitar", "Overdrive", "Distortion", "Harmonics",
    // 32..39 Bass
    "Acoustic Bass", "Finger Bass", "Pick Bass", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    // 40..47 Strings
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Str.", "Pizzicato Str.", "Orch. Harp", "Timpani",
    // 48..55 Ensemble
    "Strings 1", "Strings 2", "Syn.Strings 1", "Syn.Strings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    // 56..63 Brass
    "Trumpet", "Trombone", "Tuba", "Muted Tpt",
    "French Horn", "Brass Section", "Syn.Brass 1", "Syn.Brass 2",
    // 64..71 Reed
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    // 72..79 Pipe
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    // 80..87 Synth lead
    "Square Lead", "Saw Lead", "Calliope Lead", "Chiff Lead",
    "Charang", "Voice Lead", "Fifths Lead", "Bass + Lead",
    // 88..95 Synth pad
    "New Age Pad", "Warm Pad", "Polysynth", "Choir Pad",
    "Bowed Pad", "Metallic Pad", "Halo Pad", "Sweep Pad",
    // 96..103 Synth effects
    "Rain", "Soundtrack", "Crystal", "Atmosphere",
    "Brightness", "Goblins", "Echoes", "Sci-Fi",
    // 104..111 Ethnic
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    // 112..119 Percussive
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Rev. Cymbal",
    // 120..127 Sound effects
    "Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone", "Helicopter", "Applause", "Gunshot",
};

struct KitName {
  int program;
  const char *name;
};
const KitName kKitNames[] = {{0, "Standard"},    {8, "Room"},  {16, "Power"},  {24, "Electronic"}, {25, "Analog"},
                             {32, "Jazz"},        {40, "Brush"}, {48, "Orchestra"}, {56, "SFX"}};

} // namespace

const char *gmProgramName(int program) { return program >= 0 && program < 128 ? kProgramNames[program] : nullptr; }

const char *gmDrumKitName(int program)
{
  for (const KitName &kit : kKitNames)
    if (kit.program == program) return kit.name;
  return nullptr;
}

} // namespace sfconv
