// The names of a kit's keys: the General MIDI percussion names (keys 35..81, and 27..34 and 82..87 of
// the extended set) and the short forms the drum cells show.
#include "editor/EditorText.h"

#include <cstdio>

namespace editortext {

namespace {

struct DrumKey {
    const char *name;
    const char *shortName; // fits a drum cell beside its number at 100 %
};

constexpr int32_t firstNamedKey = 27;
constexpr DrumKey drumKeys[] = {
    {"High Q", "High Q"},
    {"Slap", "Slap"},
    {"Scratch Push", "Scratch 1"},
    {"Scratch Pull", "Scratch 2"},
    {"Sticks", "Sticks"},
    {"Square Click", "Click"},
    {"Metronome Click", "Metro"},
    {"Metronome Bell", "Met Bell"},
    {"Acoustic Bass Drum", "Kick 2"},
    {"Bass Drum 1", "Kick 1"},
    {"Side Stick", "Side Stick"},
    {"Acoustic Snare", "Snare 1"},
    {"Hand Clap", "Clap"},
    {"Electric Snare", "Snare 2"},
    {"Low Floor Tom", "Lo Floor"},
    {"Closed Hi-Hat", "Closed HH"},
    {"High Floor Tom", "Hi Floor"},
    {"Pedal Hi-Hat", "Pedal HH"},
    {"Low Tom", "Low Tom"},
    {"Open Hi-Hat", "Open HH"},
    {"Low-Mid Tom", "LoMid Tom"},
    {"Hi-Mid Tom", "HiMid Tom"},
    {"Crash Cymbal 1", "Crash 1"},
    {"High Tom", "High Tom"},
    {"Ride Cymbal 1", "Ride 1"},
    {"Chinese Cymbal", "China"},
    {"Ride Bell", "Ride Bell"},
    {"Tambourine", "Tamb"},
    {"Splash Cymbal", "Splash"},
    {"Cowbell", "Cowbell"},
    {"Crash Cymbal 2", "Crash 2"},
    {"Vibraslap", "Vibraslap"},
    {"Ride Cymbal 2", "Ride 2"},
    {"Hi Bongo", "Hi Bongo"},
    {"Low Bongo", "Lo Bongo"},
    {"Mute Hi Conga", "Mt Conga"},
    {"Open Hi Conga", "Hi Conga"},
    {"Low Conga", "Lo Conga"},
    {"High Timbale", "Hi Timb"},
    {"Low Timbale", "Lo Timb"},
    {"High Agogo", "Hi Agogo"},
    {"Low Agogo", "Lo Agogo"},
    {"Cabasa", "Cabasa"},
    {"Maracas", "Maracas"},
    {"Short Whistle", "Whistle S"},
    {"Long Whistle", "Whistle L"},
    {"Short Guiro", "Guiro S"},
    {"Long Guiro", "Guiro L"},
    {"Claves", "Claves"},
    {"Hi Wood Block", "Hi Block"},
    {"Low Wood Block", "Lo Block"},
    {"Mute Cuica", "Mt Cuica"},
    {"Open Cuica", "Op Cuica"},
    {"Mute Triangle", "Mt Triang"},
    {"Open Triangle", "Op Triang"},
    {"Shaker", "Shaker"},
    {"Jingle Bell", "Jingle"},
    {"Belltree", "Belltree"},
    {"Castanets", "Castanet"},
    {"Mute Surdo", "Mt Surdo"},
    {"Open Surdo", "Op Surdo"},
};
constexpr int32_t namedKeyCount = int32_t(sizeof drumKeys / sizeof drumKeys[0]);

const DrumKey *drumKey(int32_t note)
{
    const int32_t i = note - firstNamedKey;
    return i >= 0 && i < namedKeyCount ? &drumKeys[i] : nullptr;
}

} // namespace

const char *drumKeyName(int32_t note)
{
    const DrumKey *key = drumKey(note);
    return key ? key->name : nullptr;
}

void drumCellText(char *out, size_t size, int32_t note)
{
    if (const DrumKey *key = drumKey(note)) {
        std::snprintf(out, size, "%d %s", int(note), key->shortName);
        return;
    }
    char name[8];
    editortext::note(name, sizeof name, note);
    std::snprintf(out, size, "%d %s", int(note), name);
}

void drumKeyText(char *out, size_t size, int32_t note)
{
    char name[8];
    editortext::note(name, sizeof name, note);
    const char *full = drumKeyName(note);
    std::snprintf(out, size, full ? "%d  %s  %s" : "%d  %s", int(note), name, full ? full : "");
}

} // namespace editortext
