/*
 * Turns stored parameter values into the value texts, units and names an editor shows, and reads
 * typed text back into a parameter value. parameterDisplayText decodes the normalised value once
 * and hands it, by parameter kind, to a master, channel, lane, melody or drum formatter. Waves and
 * effect parameters are not named here: their text stays empty and a DisplayRequest tells the
 * caller what to resolve. parameterValueFromText runs the other way: leadingNumber takes the
 * number from the text, and convert applies the inverse of each display curve, so a shown text
 * read back lands near the same value.
 */
#include "engine/ParameterText.h"

#include "effects/effectFactory.h"
#include "engine/ParameterDecode.h"
#include "engine/ParameterIndex.h"
#include "engine/ProgramBlock.h"
#include "dsp/noteLengths.h"
#include "foundation/platform/podoPlatform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

namespace engine {

// Indexed by key % 12 and spelled only with sharps, so keyNameText and the drum-key names in
// parameterNameText both write a black key with "#".
const char *const noteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

namespace {

// These lists are indexed by a decoded integer through entry, so a value past the end shows as
// empty text instead of reading outside the table.
const char *const kNoteOrderTexts[] = {"As Played", "Note Up", "Note Down"};
const char *const kSequencerRateTexts[] = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
const char *const kSequencerSyncTexts[] = {"BPM", "FIRST", "RETRIG"};
const char *const kLfoWaveTexts[] = {"SIN hi-lo", "SIN lo-hi", "TRI hi-lo", "TRI lo-hi", "SAW up",
                                     "SAW down",  "SQR hi-lo", "SQR lo-hi", "RND glide", "RND hold"};
const char *const kArpPatternTexts[] = {"Up",      "Down",      "Up-Down",   "Up-Down 2",
                                        "Down-Up", "Down-Up 2", "As Played", "Random"};
// The arpeggiator rate is also read back by its position in this list, so the order of these texts
// is the order of the stored values.
const char *const kArpRateTexts[] = {"1/1D", "1/2D", "1/4D", "1/8D", "1/16D", "1/32D", "1/1",  "1/2",  "1/4",
                                     "1/8",  "1/16", "1/32", "1/1T", "1/2T", "1/4T",  "1/8T", "1/16T", "1/32T"};
// convert divides a position in this list by the count less one, so each arpeggiator rate is 1/17
// of the range from the next.
static_assert(std::size(kArpRateTexts) == 18);

// The cutoff scale: 2^(x * kCutoffOctaves) + 19 runs from 20 Hz to 20 kHz.
constexpr double kCutoffOctaves = 14.286341;
constexpr double kUnityVolume = 0.7071068; // 2 x v^2 = 1: 0 dB

template <size_t N> const char *entry(const char *const (&table)[N], int32_t i)
{
    // A negative index or one past the end gives the empty string.
    return i >= 0 && i < static_cast<int32_t>(N) ? table[i] : "";
}

// Every formatter writes into a text of kParameterTextSize characters, either through put or
// through print.
void put(char *text, const char *s) { copyName(text, kParameterTextSize, s); }

template <typename... Args> void print(char *text, const char *format, Args... args)
{
    // A formatting error leaves an empty text rather than whatever printC left in the buffer.
    if (podo::platform::printC(text, kParameterTextSize, format, args...) < 0)
        text[0] = '\0';
}

// A number printed with a fixed count of decimals; one that rounds to zero shows no minus sign.
void printNumber(char *text, const char *format, double v)
{
    print(text, format, v);
    // For example, -0.04 with "%.1f" prints "-0.0": the scan finds only zeros and a point, and the
    // memmove, whose count includes the terminator, leaves "0.0". "-0.5" is kept as it is.
    if (text[0] != '-')
        return;
    for (const char *p = text + 1; *p; ++p)
        if (*p != '0' && *p != '.')
            return;
    std::memmove(text, text + 1, std::strlen(text));
}

void onOff(char *text, bool b) { put(text, b ? "ON" : "off"); }

void noteOrOff(char *text, int32_t i)
{
    // Keys above 127 mean off here; a negative key gives an empty text through keyNameText.
    if (i > 127)
        put(text, "off");
    else
        keyNameText(i, text);
}

void signedText(char *text, int32_t i)
{
    // "%+d" would print "+0", so zero is written without a sign.
    if (i == 0)
        put(text, "0");
    else
        print(text, "%+d", i);
}

// percent maps 0..1 to 0.0..100.0, and centred maps 0..1 to -100.0..100.0 with 0.5 at 0.0.
void percent(char *text, float x) { printNumber(text, "%.1f", x * 100.0); }
void centred(char *text, float x) { printNumber(text, "%.1f", x * 200.0 - 100.0); }
// Doubling the square makes 0.7071068 a gain of 1, so the display shows 0.00 dB; 0.5 gives a gain
// of 0.5 and shows -6.02.
void level(char *text, float x) { levelText(2.0f * x * x, text); }
// x = 0 gives 2^0 + 19 = 20.0 Hz and x = 1 about 20000.0 Hz; convert reads it back through log2(c
// - 19).
void cutoff(char *text, float x) { printNumber(text, "%.1f", std::exp2(x * kCutoffOctaves) + 19.0); }

// Glide and time curves are cubic, so low values get the finest steps; convert undoes them with
// cube roots. For example, x = 0.5 with a span of 10 shows 0.125 x 10 = 1.250 sec.
double cube(float x) { return static_cast<double>(x) * x * x; }

// Envelope and LFO times: x^3 x span + minimum, in seconds.
void timeText(char *text, float x, double span, double minimum) { printNumber(text, "%.3f", cube(x) * span + minimum); }

void stepNoteText(char *text, int32_t i)
{
    // Codes 0 and 49 to 52 are fixed symbols; any other code prints with its sign, so 7 gives "+7"
    // and -12 gives "-12". Zero is special-cased because "%+02d" would give "+0".
    switch (i) {
    case 0: put(text, "00"); return;
    case 49: put(text, "==="); return;
    case 50: put(text, "==|"); return;
    case 51: put(text, "|__"); return;
    case 52: put(text, "`"); return;
    default: print(text, "%+02d", i); return;
    }
}

DisplayRequest waveRequest(char *text, int32_t number)
{
    DisplayRequest r;
    // Wave 0 means no wave and shows "<empty>"; any other number leaves the text as it was and
    // returns a wave request with that number, so the caller can supply the name.
    if (number == 0) {
        put(text, "<empty>");
        return r;
    }
    r.source = DisplaySource::wave;
    r.number = number;
    return r;
}

// Plain master values are written straight into text; chorus and reverb parameters come back as
// system-effect requests instead (slot 0 for the chorus range, slot 1 for the reverb range), with
// the raw value and the parameter counted from the start of its range.
DisplayRequest masterDisplay(int32_t index, const DecodedValue &d, char *text)
{
    DisplayRequest r;
    switch (index) {
    case master::Volume: level(text, d.value); break;
    case master::Tune: {
        // Up to a semitone either way, in 1/8,192-semitone steps.
        const bool up = d.value >= 0.5f;
        // For example, 0.75 gives 0.25 x 16382 = 4095.5, which rounds to k = 4096. Because 98304
        // is 12 x 8192, k/98304 octaves is k/8192 semitones, so the ratio is 2^(1/24) ≈ 1.0293 and
        // the text is "452.9". Below 0.5 the same k divides 440, lowering the pitch by the same
        // ratio; k never exceeds 8191.
        const int32_t k = roundHalfAway(up ? (d.value - 0.5) * 16382.0 : (0.5 - d.value) * 16382.0);
        const double ratio = std::exp2(k / 98304.0);
        printNumber(text, "%.1f", up ? 440.0 * ratio : 440.0 / ratio);
        break;
    }
    case master::Transpose:
    case master::VoiceLimit: print(text, "%d", d.integer); break;
    case master::InsertEffectsOn:
    case master::PriorityMode:
    case master::ChorusOn:
    case master::ReverbOn: onOff(text, d.boolean); break;
    default:
        if (index >= master::ChorusFirst && index < master::ReverbFirst) {
            r.source = DisplaySource::systemEffect;
            r.slot = 0;
            r.parameter = index - master::ChorusFirst;
            r.value = d.value;
        } else if (index >= master::ReverbFirst && index < kMasterParameterCount) {
            r.source = DisplaySource::systemEffect;
            r.slot = 1;
            r.parameter = index - master::ReverbFirst;
            r.value = d.value;
        }
        break;
    }
    return r;
}

DisplayRequest channelDisplay(int32_t id, const DecodedValue &d, char *text)
{
    DisplayRequest r;
    const float x = d.value;
    const int32_t i = d.integer;
    switch (id) {
    // Mode 0 is Melody; any other integer shows as Drum.
    case local::Mode: put(text, i == 0 ? "Melody" : "Drum"); break;
    case local::On:
    case local::Link:
    case local::InsertOn:
    case local::InsertOn + 1:
    case local::SeqOn:
    case local::SeqTriplet:
    case local::SeqLatch: onOff(text, d.boolean); break;
    case local::Volume: level(text, x); break;
    case local::Pan:
        // Only exactly 0.5 is centre. Otherwise the distance from centre is scaled so that an edge
        // is 99, with +0.5 rounding before truncation: x = 1 gives 99.5, shown as "R99", and x =
        // 0.75 gives 50, shown as "R50".
        if (x == 0.5f)
            put(text, "C00");
        else if (x > 0.5f)
            print(text, "R%02d", static_cast<int32_t>((x - 0.5) * 198.0 + 0.5));
        else
            print(text, "L%02d", static_cast<int32_t>((0.5 - x) * 198.0 + 0.5));
        break;
    case local::VoiceLimit:
        // 1 shows "Mono Retrigger", 0 or below shows "Mono Legato", and 2 and up are counted as
        // voices.
        if (i == 1)
            put(text, "Mono Retrigger");
        else if (i < 2)
            put(text, "Mono Legato");
        else
            print(text, "%d voices", i);
        break;
    case local::Transpose: signedText(text, i); break;
    case local::OutputBus: put(text, i == 0 ? "main" : "sub"); break;
    case local::ChorusSend:
    case local::ReverbSend:
    case local::SeqVelocityAmount: percent(text, x); break;
    case local::InsertType:
    // The insert type index is bounded by kInsertEffectTypeCount, in the same way entry bounds the
    // local lists.
    case local::InsertType + 1: put(text, i >= 0 && i < kInsertEffectTypeCount ? insertEffectTypeNames[i] : ""); break;
    case local::SeqNoteOrder: put(text, entry(kNoteOrderTexts, i)); break;
    case local::SeqRate: put(text, entry(kSequencerRateTexts, i)); break;
    case local::SeqSync: put(text, entry(kSequencerSyncTexts, i)); break;
    // Swing is scaled by 200, so 0.5 shows 100.0.
    case local::SeqSwing: printNumber(text, "%.1f", x * 200.0); break;
    case local::SeqLength: print(text, "%d", i); break;
    // Each part is 16 steps, numbered from 1: part 2 shows "33~48".
    case local::SeqPart: print(text, "%02d~%02d", i * 16 + 1, i * 16 + 16); break;
    case local::SeqRootPitch: noteOrOff(text, i); break;
    default:
        // Insert parameters follow InsertParams in groups of three per insert slot, so
        // InsertParams + 4 is slot 1, parameter 1. The text stays empty for the caller to fill.
        if (id >= local::InsertParams && id <= local::LastChannelSetting) {
            r.source = DisplaySource::insertEffect;
            r.slot = (id - local::InsertParams) / 3;
            r.parameter = (id - local::InsertParams) % 3;
            r.value = x;
        }
        break;
    }
    return r;
}

void laneDisplay(int32_t id, const DecodedValue &d, char *text)
{
    const SequencerId s = decodeSequencerParameter(id);
    switch (s.base) {
    case local::StepNote: stepNoteText(text, d.integer); break;
    // Step volume 0..1 shows as 1.0..100.0.
    case local::StepVolume: printNumber(text, "%.1f", d.value * 99.0 + 1.0); break;
    case local::LaneOn: onOff(text, d.boolean); break;
    case local::LaneBase:
        // A base above 127 is an input number counted from 128, so 128 shows "IN 1"; 127 and below
        // is a key name.
        if (d.integer > 127)
            print(text, "IN %d", d.integer - 127);
        else
            noteOrOff(text, d.integer);
        break;
    default: break;
    }
}

DisplayRequest melodyDisplay(int32_t id, const DecodedValue &d, bool lfoBpmSync, char *text)
{
    const float x = d.value;
    const int32_t i = d.integer;
    switch (id) {
    case local::KeyRangeLow:
    case local::KeyRangeHigh: noteOrOff(text, i); break;
    case local::VelocityRangeLow:
    case local::VelocityRangeHigh:
    case local::PitchBendRange:
    case local::ArpOctave: print(text, "%d", i); break;
    case local::GlideTime: printNumber(text, "%.3f", cube(x) * 5.0); break;
    case local::GlideAuto:
    case local::LfoKeySync:
    case local::LfoBpmSync:
    case local::ArpOn:
    case local::ArpKeySync:
    case local::ArpLatch: onOff(text, d.boolean); break;
    case local::LfoWave: put(text, entry(kLfoWaveTexts, i)); break;
    case local::LfoRate:
        // With BPM sync the rate picks one of the synced note lengths: x x 26 is rounded and
        // clamped into the table, so x = 0.5 picks entry 13, and convert reads a name back as
        // position / 26. Without sync it is a cubic curve from 0.01 to 50 Hz.
        if (lfoBpmSync)
            put(text, lfoSyncNoteLengths[std::clamp(roundHalfAway(x * 26.0), 0, kLfoSyncNoteLengthCount - 1)].name);
        else
            printNumber(text, "%.2f", cube(x) * 49.99 + 0.01);
        break;
    case local::LfoLevel:
    case local::OscLfoAmount:
    case local::FilterResonance:
    case local::FilterMix:
    case local::FilterEnvelope + 2:
    case local::FilterEnvVelocityAmount:
    case local::FilterLfoAmount:
    case local::AmpEnvelope + 2:
    case local::AmpEnvVelocityAmount:
    case local::ArpGateTime: percent(text, x); break;
    case local::LfoDelayTime:
    case local::LfoAttackTime:
    case local::FilterEnvelope:
    case local::AmpEnvelope: timeText(text, x, 10.0, 0.0); break;
    case local::OscWave:
    // The wave request is returned at once so that it reaches the caller instead of the empty
    // request at the end.
    case local::OscWave + 1: return waveRequest(text, i);
    case local::OscSemitone:
    case local::OscSemitone + 1: signedText(text, i); break;
    case local::OscFinetone:
    case local::OscFinetone + 1:
    case local::OscMix:
    case local::FilterEnvAmount:
    case local::FilterKeyTracking: centred(text, x); break;
    // Slope code 1 is -12; any other integer shows -24.
    case local::FilterSlope: put(text, i == 1 ? "-12" : "-24"); break;
    case local::FilterCutoff: cutoff(text, x); break;
    case local::FilterEnvelope + 1:
    // Envelope offsets 1 and 3 start at 0.01 sec, so x = 0 shows 0.010 and x = 1 shows 30.000 or
    // 20.000; offset 0 runs from 0 to 10 sec, and offset 2 is a percentage.
    case local::AmpEnvelope + 1: timeText(text, x, 29.99, 0.01); break;
    case local::FilterEnvelope + 3:
    case local::AmpEnvelope + 3: timeText(text, x, 19.99, 0.01); break;
    case local::ArpPattern: put(text, entry(kArpPatternTexts, i)); break;
    case local::ArpRate: put(text, entry(kArpRateTexts, i)); break;
    default: break;
    }
    return DisplayRequest{};
}

DisplayRequest drumDisplay(int32_t id, const DecodedValue &d, char *text)
{
    const DrumId k = decodeDrumParameter(id);
    const float x = d.value;
    const int32_t i = d.integer;
    // For kit-wide settings, KitMidiSelect is on or off and every other setting is a key, shown as
    // "off" above 127.
    if (k.kind == kindInstrument) {
        if (id == local::KitMidiSelect)
            onOff(text, d.boolean);
        else
            noteOrOff(text, i);
        return DisplayRequest{};
    }
    // Anything that is neither kit-wide nor per key shows an empty text.
    if (k.kind != kindDrumKey)
        return DisplayRequest{};
    switch (k.base) {
    case local::DrumWave: return waveRequest(text, i);
    case local::DrumReverse:
    case local::DrumHold: onOff(text, d.boolean); break;
    case local::DrumSemitone: signedText(text, i); break;
    case local::DrumFinetone:
    case local::DrumPan: centred(text, x); break;
    case local::DrumFilterCutoff: cutoff(text, x); break;
    case local::DrumFilterResonance:
    case local::DrumFilterVelocityAmount:
    case local::DrumAmpEnvVelocityAmount:
    case local::DrumChorusSend:
    case local::DrumReverbSend: percent(text, x); break;
    case local::DrumVolume: level(text, x); break;
    case local::DrumAttack: timeText(text, x, 10.0, 0.0); break;
    case local::DrumRelease: timeText(text, x, 19.99, 0.01); break;
    // Group 0 is none, 1 is A, and any other value is B.
    case local::DrumMuteGroup: put(text, i == 0 ? "no" : i == 1 ? "A" : "B"); break;
    case local::DrumInsertBus:
        // Bus 0 is off; any other n shows "To IFX.n".
        if (i == 0)
            put(text, "off");
        else
            print(text, "To IFX.%d", i);
        break;
    default: break;
    }
    return DisplayRequest{};
}

// Units follow the same local ids and envelope offsets as melodyDisplay; an unlisted id has no
// unit.
const char *melodyUnit(int32_t id, bool lfoBpmSync)
{
    switch (id) {
    case local::GlideTime:
    case local::LfoDelayTime:
    case local::LfoAttackTime:
    case local::FilterEnvelope:
    case local::FilterEnvelope + 1:
    case local::FilterEnvelope + 3:
    case local::AmpEnvelope:
    case local::AmpEnvelope + 1:
    case local::AmpEnvelope + 3: return "sec";
    case local::PitchBendRange:
    case local::OscSemitone:
    case local::OscSemitone + 1: return "semitones";
    // The LFO rate unit follows the same sync flag as its display: a note name when synced, Hz
    // otherwise.
    case local::LfoRate: return lfoBpmSync ? "note" : "Hz";
    case local::LfoLevel:
    case local::OscLfoAmount:
    case local::FilterResonance:
    case local::FilterMix:
    case local::FilterEnvelope + 2:
    case local::FilterEnvAmount:
    case local::FilterEnvVelocityAmount:
    case local::FilterLfoAmount:
    case local::FilterKeyTracking:
    case local::AmpEnvelope + 2:
    case local::AmpEnvVelocityAmount:
    case local::ArpGateTime: return "%";
    case local::OscFinetone:
    case local::OscFinetone + 1: return "cents";
    case local::FilterSlope: return "dB/octave";
    case local::FilterCutoff: return "Hz";
    case local::ArpRate: return "note";
    case local::ArpOctave: return "octaves";
    default: return "";
    }
}

const char *drumUnit(int32_t id)
{
    // Only per-key drum parameters have units; kit-wide ones get the empty unit.
    const DrumId k = decodeDrumParameter(id);
    if (k.kind != kindDrumKey)
        return "";
    switch (k.base) {
    case local::DrumSemitone: return "semitones";
    case local::DrumFinetone: return "cents";
    case local::DrumFilterCutoff: return "Hz";
    case local::DrumFilterResonance:
    case local::DrumFilterVelocityAmount:
    case local::DrumAmpEnvVelocityAmount:
    case local::DrumChorusSend:
    case local::DrumReverbSend: return "%";
    case local::DrumVolume: return "dB";
    case local::DrumAttack:
    case local::DrumRelease: return "sec";
    case local::DrumMuteGroup: return "group";
    default: return "";
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char *skipBlanks(const char *p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

bool startsWithNoCase(const char *p, const char *word)
{
    // word must already be lowercase, because only the letters of p are lowered; a p that is too
    // short fails at its terminator, since '\0' matches no letter.
    for (; *word; ++p, ++word)
        if (lower(*p) != *word)
            return false;
    return true;
}

// The text without surrounding blanks equals name, ignoring the case of ASCII letters.
bool sameName(const char *text, const char *name)
{
    const char *p = skipBlanks(text);
    size_t n = std::strlen(p);
    while (n > 0 && isBlank(p[n - 1]))
        --n;
    // Lengths are compared before letters, so " Note Up " equals "note up" but "note upper" does
    // not.
    if (n != std::strlen(name))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(p[i]) != lower(name[i]))
            return false;
    return true;
}

// The level texts show silence as "-oo".
bool isSilence(const char *text) { return std::strncmp(skipBlanks(text), "-oo", 3) == 0; }

// A text answered by its position in a list of names: position / (count - 1), or nothing.
bool positionInList(const char *text, const char *const *names, int32_t count, double *v)
{
    for (int32_t p = 0; p < count; ++p)
        if (sameName(text, names[p])) {
            *v = static_cast<double>(p) / (count - 1);
            return true;
        }
    return false;
}

double cbrtClamped(double c, double low, double high, double minimum, double span)
{
    // Inverts cube x span + minimum after clamping into the displayable range: 5 Hz for the LFO
    // rate gives (5 - 0.01) / 49.99 ≈ 0.0998, whose cube root is about 0.464.
    return std::cbrt((std::clamp(c, low, high) - minimum) / span);
}

// Release-style times read from a minimum: below it the time is 0.
double timeFromMinimum(double c, double high, double span)
{
    const double t = std::clamp(c, 0.0, high);
    // Anything under 0.01, including 0, reads as the bottom of the curve, the same as 0.01.
    return t < 0.01 ? 0.0 : std::cbrt((t - 0.01) / span);
}

// The parameter's value for the typed text (which gave the number c); false when the
// parameter takes no text or the text names nothing in its list.
bool convert(int32_t index, const char *text, double c, int32_t mode, bool lfoBpmSync, double *v)
{
    // Silence is checked apart from the number because "-oo" has no digits and would give c = 0,
    // which means unity.
    const bool silence = isSilence(text);
    // volume inverts level, where 10^(c/20) = 2v^2: -6 dB gives 0.501 / 2, so v ≈ 0.5006, and
    // exactly 0 dB uses kUnityVolume. effectLevel drops the factor 2, so 0 dB is 1.
    auto volume = [&] { return silence ? 0.0 : c == 0.0 ? kUnityVolume : std::sqrt(std::pow(10.0, c / 20.0) / 2.0); };
    auto effectLevel = [&] { return silence ? 0.0 : c == 0.0 ? 1.0 : std::sqrt(std::pow(10.0, c / 20.0)); };
    // Maps -48..+48 semitones onto 0..1: 12 gives 60/96 = 0.625.
    auto semitones = [&] { return (std::round(c) + 48.0) / 96.0; }; // round: halves away from zero

    // Master parameters switch on the full index; every other kind switches on the local id in
    // k.second.
    const Classified k = classifyParameter(index, 0);
    switch (k.kind) {
    case kindMaster:
        switch (index) {
        case master::Volume: *v = volume(); return true;
        case master::ChorusFirst: *v = cbrtClamped(c, 0.1, 20.0, 0.1, 19.9); return true;
        case master::ChorusFirst + 1:
        case master::ChorusFirst + 2:
        case master::ReverbFirst + 2: *v = c / 100.0; return true;
        case master::ChorusFirst + 3:
        case master::ReverbFirst + 3: *v = effectLevel(); return true;
        // The first reverb parameter is square-rooted, so 37.5 gives sqrt(0.25) = 0.5; the next
        // one is linear, so 2.55 gives (2.55 - 0.1) / 4.9 = 0.5.
        case master::ReverbFirst: *v = std::sqrt(c / 150.0); return true;
        case master::ReverbFirst + 1: *v = (c - 0.1) / 4.9; return true;
        default: return false;
        }
    case kindChannelSetting:
        switch (k.second) {
        case local::Volume: *v = volume(); return true;
        // For example, "L50" gives 0.5 - 50/198 ≈ 0.2475, and a bare "-20" gives 0.5 - 20/198 ≈
        // 0.399.
        case local::Pan:
            // The side letter as the display writes it, first; otherwise a number right of centre.
            if (text[0] == 'C')
                *v = 0.5;
            else if (text[0] == 'L')
                *v = 0.5 - leadingNumber(text + 1) / 198.0;
            else if (text[0] == 'R')
                *v = 0.5 + leadingNumber(text + 1) / 198.0;
            else
                *v = 0.5 + c / 198.0;
            return true;
        // The voice count is stored over 64, so 8 voices is 0.125.
        case local::VoiceLimit: *v = std::round(c) / 64.0; return true;
        case local::Transpose: *v = semitones(); return true;
        case local::ChorusSend:
        case local::ReverbSend: *v = c / 100.0; return true;
        // Any other channel setting takes the typed number itself as its value, still clamped
        // later into 0..1.
        default: *v = c; return true;
        }
    case kindInstrument:
        if (mode == 0) {
            switch (k.second) {
            case local::GlideTime: *v = cbrtClamped(c, 0.0, 5.0, 0.0, 5.0); return true;
            case local::LfoRate:
                if (lfoBpmSync) {
                    // A synced rate is found only by its name, and no number is accepted; p / 26
                    // matches the x x 26 in melodyDisplay.
                    for (int32_t p = 0; p < kLfoSyncNoteLengthCount; ++p)
                        if (sameName(text, lfoSyncNoteLengths[p].name)) {
                            *v = p / 26.0;
                            return true;
                        }
                    return false;
                }
                *v = cbrtClamped(c, 0.01, 50.0, 0.01, 49.99);
                return true;
            case local::LfoLevel:
            case local::OscLfoAmount:
            case local::FilterResonance:
            case local::FilterMix:
            case local::FilterEnvelope + 2:
            case local::FilterEnvVelocityAmount:
            case local::FilterLfoAmount:
            case local::AmpEnvelope + 2:
            case local::AmpEnvVelocityAmount:
            case local::ArpGateTime: *v = c / 100.0; return true;
            case local::LfoDelayTime:
            case local::LfoAttackTime:
            case local::FilterEnvelope:
            case local::AmpEnvelope: *v = cbrtClamped(c, 0.0, 10.0, 0.0, 10.0); return true;
            case local::OscSemitone:
            case local::OscSemitone + 1: *v = semitones(); return true;
            case local::OscFinetone:
            case local::OscFinetone + 1:
            case local::OscMix:
            case local::FilterEnvAmount:
            case local::FilterKeyTracking: *v = c / 200.0 + 0.5; return true;
            // 20 Hz gives log2(1) = 0, and about 20000 Hz gives 1.
            case local::FilterCutoff: *v = std::log2(std::clamp(c, 20.0, 20000.0) - 19.0) / kCutoffOctaves; return true;
            case local::FilterEnvelope + 1:
            case local::AmpEnvelope + 1: *v = timeFromMinimum(c, 30.0, 29.99); return true;
            case local::FilterEnvelope + 3:
            case local::AmpEnvelope + 3: *v = timeFromMinimum(c, 20.0, 19.99); return true;
            case local::ArpRate: return positionInList(text, kArpRateTexts, std::size(kArpRateTexts), v);
            // For example, 3 gives trunc(2.5) = 2, so the value is 0.4, while 1 gives trunc(0.5) =
            // 0.
            case local::ArpOctave: *v = std::trunc(c - 0.5) / 5.0; return true;
            default: return false;
            }
        }
        if (mode == 1) {
            const DrumId d = decodeDrumParameter(k.second);
            if (d.kind != kindDrumKey)
                return false;
            switch (d.base) {
            case local::DrumSemitone: *v = semitones(); return true;
            case local::DrumFinetone:
            case local::DrumPan: *v = c / 200.0 + 0.5; return true;
            case local::DrumFilterCutoff: *v = std::log2(std::clamp(c, 20.0, 20000.0) - 19.0) / kCutoffOctaves; return true;
            case local::DrumFilterResonance:
            case local::DrumFilterVelocityAmount:
            case local::DrumAmpEnvVelocityAmount:
            case local::DrumChorusSend:
            case local::DrumReverbSend: *v = c / 100.0; return true;
            case local::DrumVolume: *v = volume(); return true;
            case local::DrumAttack: *v = cbrtClamped(c, 0.0, 10.0, 0.0, 10.0); return true;
            case local::DrumRelease: *v = timeFromMinimum(c, 20.0, 19.99); return true;
            default: return false;
            }
        }
        *v = c;
        return true;
    default:
        // Sequencer settings, lanes and editor tags take no text.
        return false;
    }
}

} // namespace

void levelText(float gain, char *text)
{
    // A gain of 0 or below shows "-oo", which isSilence reads back; 0.5 gives "-6.02".
    if (gain > 0.0f)
        printNumber(text, "%.2f", 20.0 * std::log10(static_cast<double>(gain)));
    else
        put(text, "-oo");
}

void keyNameText(int32_t key, char *text)
{
    if (key < 0) {
        text[0] = '\0';
        return;
    }
    // Octaves start at -2: key 60 is "C3", 0 is "C-2" and 127 is "G8".
    print(text, "%s%d", noteNames[key % 12], key / 12 - 2);
}

void parameterNameText(int32_t index, int32_t mode, int32_t style, char *text)
{
    // The text starts empty, so every early return leaves "".
    text[0] = '\0';
    if (!isStoredParameter(index))
        return;
    const char *base = parameterBaseName(index, mode);
    if (base[0] == '\0')
        return;
    const Classified c = classifyParameter(index, 0);
    // Master names get neither a channel prefix nor a kind prefix.
    if (c.kind == kindMaster) {
        put(text, base);
        return;
    }
    // bare starts as the base name; the lane and drum-key prefixes rewrite it, with the base name
    // after the prefix.
    char bare[kParameterTextSize];
    put(bare, base);
    if (c.kind == kindLane) {
        const SequencerId s = decodeSequencerParameter(c.second);
        // Lanes and steps are numbered from 1: lane 0, step 4 gives "[LN01/ST05]".
        if (s.kind == kindStep)
            print(bare, "[LN%02d/ST%02d]%s", s.lane + 1, s.step + 1, base);
        else
            print(bare, "[LN%02d]%s", s.lane + 1, base);
    } else if (c.kind == kindInstrument && mode == 1) {
        const DrumId d = decodeDrumParameter(c.second);
        if (d.kind == kindDrumKey)
            print(bare, "[%s%d]%s", noteNames[d.key % 12], d.key / 12, base);
    }
    // The channel style prefixes c.first + 1, as in "CH03:"; otherwise instrument names get
    // "Melody" for mode 0 and "Drum" for any other mode.
    if (style == kNameStyleChannel)
        print(text, "CH%02d:%s", c.first + 1, bare);
    else if (c.kind == kindInstrument)
        print(text, "%s:%s", mode == 0 ? "Melody" : "Drum", bare);
    else
        put(text, bare);
}

void parameterUnitText(int32_t index, int32_t mode, bool lfoBpmSync, char *text)
{
    const char *unit = "";
    if (isStoredParameter(index)) {
        const Classified c = classifyParameter(index, 0);
        switch (c.kind) {
        case kindMaster:
            switch (index) {
            case master::Volume: unit = "dB"; break;
            case master::Tune: unit = "Hz"; break;
            case master::Transpose: unit = "semitones"; break;
            case master::VoiceLimit: unit = "voices"; break;
            default: break;
            }
            break;
        case kindChannelSetting:
        // Channel and sequencer settings share one set of local ids, so one switch serves both.
        case kindSequencerSetting:
            switch (c.second) {
            case local::Mode: unit = "mode"; break;
            case local::Volume: unit = "dB"; break;
            case local::Transpose: unit = "semitones"; break;
            case local::ChorusSend:
            case local::ReverbSend:
            case local::SeqSwing:
            case local::SeqVelocityAmount: unit = "%"; break;
            case local::SeqRate: unit = "note"; break;
            case local::SeqLength: unit = "steps"; break;
            case local::SeqPart: unit = "step"; break;
            default: break;
            }
            break;
        case kindLane:
            if (decodeSequencerParameter(c.second).base == local::StepVolume)
                unit = "%";
            break;
        case kindInstrument:
            if (mode == 0)
                unit = melodyUnit(c.second, lfoBpmSync);
            else if (mode == 1)
                unit = drumUnit(c.second);
            break;
        default: break;
        }
    }
    // Runs on every path, so an unknown or unstored parameter gets the empty unit.
    put(text, unit);
}

DisplayRequest parameterDisplayText(int32_t index, float x, int32_t mode, bool lfoBpmSync, char *text)
{
    // The text starts empty, so kinds that write nothing, and requests left to the caller, both
    // end with "".
    text[0] = '\0';
    if (!isStoredParameter(index))
        return DisplayRequest{};
    // The value is decoded once under the mode, and each formatter picks the value, integer or
    // boolean form it needs.
    const DecodedValue d = decodeParameter(index, x, mode);
    const Classified c = classifyParameter(index, 0);
    switch (c.kind) {
    case kindMaster: return masterDisplay(index, d, text);
    case kindChannelSetting:
    case kindSequencerSetting: return channelDisplay(c.second, d, text);
    // Lanes always write their text directly and never return a request.
    case kindLane: laneDisplay(c.second, d, text); break;
    case kindInstrument:
        if (mode == 0)
            return melodyDisplay(c.second, d, lfoBpmSync, text);
        if (mode == 1)
            return drumDisplay(c.second, d, text);
        break;
    default: break;
    }
    return DisplayRequest{};
}

double leadingNumber(const char *text, bool *found)
{
    // found stays false until digits, "inf" or "nan" are seen.
    if (found)
        *found = false;
    if (!text)
        return 0.0;
    const char *start = skipBlanks(text);
    const char *p = start;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // Only the prefix is checked, so "Infinity" and "-inf" read as infinities and "nan" reads as a
    // quiet NaN.
    if (startsWithNoCase(p, "inf") || startsWithNoCase(p, "nan")) {
        if (found)
            *found = true;
        const double v = lower(*p) == 'i' ? std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::quiet_NaN();
        return negative ? -v : v;
    }
    int digits = 0;
    for (; isDigit(*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; isDigit(*p); ++p)
            ++digits;
    // A text with no digits, such as "-", "." or "abc", gives 0 with found false; both ".5" and
    // "5." count as numbers.
    if (digits == 0)
        return 0.0;
    // The exponent is taken only when a digit follows it: "2e" reads as 2, "2e-3" reads as 0.002,
    // and "1.5dB" stops at the "d" and reads as 1.5.
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (isDigit(*e))
            for (p = e; isDigit(*p); ++p) {
            }
    }
    if (found)
        *found = true;
    // Only the characters of the number reach the C reader, so nothing else (a hexadecimal
    // prefix, a locale's decimal comma) can change what is read.
    const std::string number(start, p);
    return podo::platform::parseDoubleC(number.c_str(), nullptr);
}

bool parameterValueFromText(int32_t index, const char *text, int32_t mode, bool lfoBpmSync, float *value)
{
    if (!text)
        text = "";
    const double c = leadingNumber(text);
    // read is the fallback: a non-finite number becomes 0, and the clamp to ±1e30 keeps the float
    // conversion finite.
    const float read = std::isfinite(c) ? static_cast<float>(std::clamp(c, -1e30, 1e30)) : 0.0f;
    double v = 0.0;
    // On any failure (parameter not stored, no conversion, or a non-finite result, such as "-5"
    // under a square-root mapping, which gives NaN), value receives the plain number and the call
    // returns false.
    if (!isStoredParameter(index) || !convert(index, text, c, mode, lfoBpmSync, &v) || !std::isfinite(v)) {
        if (value)
            *value = read;
        return false;
    }
    if (value)
        *value = static_cast<float>(std::clamp(v, 0.0, 1.0));
    return true;
}

} // namespace engine
