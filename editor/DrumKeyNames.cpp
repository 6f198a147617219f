// The names of a kit's keys: the General MIDI percussion names (keys 35..81, and 27..34 and 82..87 of
// the extended set), in the short forms that fit the drum page's wave field, where the factory
// library's waves carry them.
#include "editor/EditorText.h"

namespace editortext {

namespace {

constexpr int32_t firstNamedKey = 27;
constexpr const char *drumKeys[] = {
    "High Q",
    "Slap",
    "Scratch Push",
    "Scratch Pull",
    "Sticks",
    "Square Click",
    "Metro Click",
    "Metro Bell",
    "Ac Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Lo Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
    "Shaker",
    "Jingle Bell",
    "Belltree",
    "Castanets",
    "Mute Surdo",
    "Open Surdo",
};
constexpr int32_t namedKeyCount = int32_t(sizeof drumKeys / sizeof drumKeys[0]);


} // namespace

const char *drumKeyName(int32_t note)
{
    const int32_t i = note - firstNamedKey;
    return i >= 0 && i < namedKeyCount ? drumKeys[i] : nullptr;
}

} // namespace editortext
