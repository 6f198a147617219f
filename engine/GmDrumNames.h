// The General MIDI percussion names of a kit's keys (35..81, and 27..34 and 82..87 of the extended
// set), in short forms that fit the drum page's wave field ("Ac Bass Drum" for Acoustic Bass Drum).
// The converter names the factory library's drum waves with them, and the drum page shows them.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kFirstNamedDrumKey = 27;

inline constexpr const char *kGmDrumKeyNames[] = {
    "High Q",         "Slap",           "Scratch Push",   "Scratch Pull",  "Sticks",         "Square Click",
    "Metro Click",    "Metro Bell",     "Ac Bass Drum",   "Bass Drum 1",   "Side Stick",     "Acoustic Snare",
    "Hand Clap",      "Electric Snare", "Low Floor Tom",  "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat",
    "Low Tom",        "Open Hi-Hat",    "Low-Mid Tom",    "Hi-Mid Tom",    "Crash Cymbal 1", "High Tom",
    "Ride Cymbal 1",  "Chinese Cymbal", "Ride Bell",      "Tambourine",    "Splash Cymbal",  "Cowbell",
    "Crash Cymbal 2", "Vibraslap",      "Ride Cymbal 2",  "Hi Bongo",      "Low Bongo",      "Mute Hi Conga",
    "Open Hi Conga",  "Low Conga",      "High Timbale",   "Low Timbale",   "High Agogo",     "Low Agogo",
    "Cabasa",         "Maracas",        "Short Whistle",  "Long Whistle",  "Short Guiro",    "Long Guiro",
    "Claves",         "Hi Wood Block",  "Lo Wood Block",  "Mute Cuica",    "Open Cuica",     "Mute Triangle",
    "Open Triangle",  "Shaker",         "Jingle Bell",    "Belltree",      "Castanets",      "Mute Surdo",
    "Open Surdo",
};

// The key's name; null for a key without one.
inline constexpr const char *gmDrumKeyName(int32_t key)
{
    const int32_t i = key - kFirstNamedDrumKey;
    return i >= 0 && i < int32_t(sizeof kGmDrumKeyNames / sizeof kGmDrumKeyNames[0]) ? kGmDrumKeyNames[i] : nullptr;
}

} // namespace engine
