// Engine to editor: the queued notifications applied to the controls of the page shown.
#include "editor/EditorBuild.h"
#include "editor/Quorix_Editor.h"

#include "editor/EditorText.h"

#include "editor-framework/controls/vgcTextLabel.h"
#include "engine/HostAutomationMap.h"
#include "engine/ParameterIndex.h"
#include "engine/ParameterText.h"
#include "engine/Quorix.h"
#include "gui/CFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qgui;
using namespace engine;

namespace {

// v × k rounded half away from zero.
int32_t scaled(float v, int32_t k) { return int32_t(std::lround(double(v) * k)); }

// Any value from 0.5 up counts as on, so a switch reads 0.5 as 1.0 and anything below as 0.0.
float switchValue(float v) { return v >= 0.5f ? 1.0f : 0.0f; }

// A null control is skipped, so a control that has not been built takes no value.
void setValueOf(CControl *control, float v)
{
    if (control)
        control->setValue(v);
}

} // namespace

namespace editortext {

// Maps 0..1 onto 97 steps centred at 48, giving -48..+48: v = 0.5 gives 48 − 48 = 0 and prints
// "0"; v = 0.625 gives 60 − 48 and prints "+12".
void transpose(char *out, size_t size, float v)
{
    const int32_t n = scaled(v, 96) - 48;
    if (n == 0)
        std::snprintf(out, size, "0");
    else
        std::snprintf(out, size, "%+d", int(n));
}

// The double modulo keeps the name index in 0..11 even for a negative n. The octave is n / 12 − 2,
// so n = 60 gives name index 0 and octave 3.
void note(char *out, size_t size, int32_t n)
{
    std::snprintf(out, size, "%s%d", noteNames[((n % 12) + 12) % 12], int(n / 12 - 2));
}

// v × 64 rounded: 0 shows "LEG", 1 shows "RET", and any other count prints as a number, so v =
// 0.25 shows "16".
void voices(char *out, size_t size, float v)
{
    const int32_t n = scaled(v, 64);
    if (n == 0)
        std::snprintf(out, size, "LEG");
    else if (n == 1)
        std::snprintf(out, size, "RET");
    else
        std::snprintf(out, size, "%d", int(n));
}

// The distance from 0.5 becomes up to 8191 steps, each 1/98304 of an octave. At v = 1 that is
// 2^(8191/98304) ≈ 1.059, so f ≈ 466.1; v = 0.5 stays exactly 440.0.
void tune(char *out, size_t size, float v)
{
    double f = 440.0;
    if (v > 0.5f)
        f = 440.0 * std::pow(2.0, scaled(v - 0.5f, 16382) / 98304.0);
    else if (v < 0.5f)
        f = 440.0 / std::pow(2.0, scaled(0.5f - v, 16382) / 98304.0);
    std::snprintf(out, size, "%.1f", f);
}

} // namespace editortext

// Splits a tag into a category, an index (a channel or a list row) and a base (the tag folded back
// onto one row or channel). A tag that matches no range stays tagEditor with index 0 and the tag
// itself as base.
TagCategory Quorix_Editor::decodeTag(int32_t tag, int32_t *index, int32_t *base, int32_t currentChannel)
{
    int32_t i = 0, b = tag;
    TagCategory category = tagEditor;
    if (tag >= 0 && tag <= 16) {
        category = tagMaster;
    } else if (tag >= 17 && tag <= kLastParameterIndex) {
        // Channel parameters come in blocks of kChannelParameterCount starting at 17. For example,
        // tag 17 + 2 × kChannelParameterCount + 5 gives index 2 and local 22, which falls under
        // tagChannelSetting because it is below 37.
        const int32_t local = (tag - 17) % kChannelParameterCount + 17;
        i = (tag - 17) / kChannelParameterCount;
        b = local;
        category = local < 37 ? tagChannelSetting : local < 48 ? tagSequencerSetting : local < 698 ? tagLane : tagInstrument;
    } else if (tag >= 28641 && tag <= 28645) {
        category = tagSpecial;
    } else if (tag >= editorTag::categoryRow && tag < editorTag::entryRow) {
        category = tagBrowserList;
        i = tag - editorTag::categoryRow;
        b = editorTag::categoryRow;
    } else if (tag >= editorTag::entryRow && tag < editorTag::channelName) {
        category = tagBrowserList;
        i = tag - editorTag::entryRow;
        b = editorTag::entryRow;
    } else if (tag >= editorTag::channelName && tag <= 28933) {
        category = tagChannelGroup;
        // The index is the offset modulo 16. The base says which of the two blocks, names or
        // activity, the tag came from.
        i = (tag - editorTag::channelName) % 16;
        b = tag < editorTag::channelActivity ? editorTag::channelName : editorTag::channelActivity;
    } else if (tag >= 28934 && tag <= 28949) {
        category = tagSequencerCommand;
        // Sequencer commands and step tags carry no channel of their own, so the index is the
        // channel passed in.
        i = currentChannel;
    } else if (tag >= 28950 && tag <= 28957) {
        category = tagOscillatorStep;
        i = currentChannel;
    } else if (tag >= 28958 && tag <= 28965) {
        category = tagDrumStep;
        i = currentChannel;
    }
    // Either output pointer may be null when the caller only needs the category.
    if (index)
        *index = i;
    if (base)
        *base = b;
    return category;
}

// Decodes against the editor's current channel.
TagCategory Quorix_Editor::decodeTag(int32_t tag, int32_t *index, int32_t *base)
{
    return decodeTag(tag, index, base, currentChannel);
}

void Quorix_Editor::paramChanged(int32_t tag, uint64_t payload)
{
    if (!frame)
        return;
    // The low 32 bits carry a float; memcpy reinterprets them without breaking aliasing rules.
    // Editor tags read the same bits as packed bytes instead.
    const uint32_t bits = uint32_t(payload);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    int32_t index = 0, base = 0;
    const TagCategory category = decodeTag(tag, &index, &base);
    if (category != tagEditor) {
        updateControl(tag, category, index, base, v);
        return;
    }
    // Byte i of the low 32 bits: bits 0x00020503 give byte 0 = 3, byte 1 = 5 and byte 2 = 2.
    const auto byteAt = [bits](int i) { return int32_t((bits >> (8 * i)) & 0xFF); };
    if (tag == editorTag::skinName) {
        // Here the payload is a pointer to the name. It is copied into a zero-filled buffer of 32
        // bytes, so a longer name is cut to 31 characters and stays terminated; a null pointer
        // gives an empty name.
        const char *name = reinterpret_cast<const char *>(uintptr_t(payload));
        char copy[32] = {};
        if (name)
            std::strncpy(copy, name, sizeof copy - 1);
        setSkin(podoStr(copy), 0);
    } else if (tag == editorTag::zoom) {
        // The bits are the zoom percent itself. Percent 11 reaches the branch of setSkin that only
        // stores the default zoom.
        setSkin(podoStr(), int32_t(bits));
        updateControl(tag, category, index, base, v);
    } else if (tag == editorTag::viewSuspended) {
        if (bits != 0)
            podoVSTEditor::suspendView();
        else
            podoVSTEditor::resumeView();
    } else if (tag == editorTag::recalledPatch) {
        // Byte 2 carries the program number.
        onProgramChanged(byteAt(2));
        updateControl(tag, category, index, base, v);
    } else if (tag == editorTag::programName) {
        // The buffer has one byte beyond the longest program name and is zero-filled. A payload of
        // 0 only refreshes the field; n > 0 also shows patch n − 1.
        char name[kVstMaxProgNameLen + 1] = {};
        engine->getProgramName(name);
        setLabelText(programNameField, name);
        if (int32_t(bits) > 0)
            showPatchName(int32_t(bits) - 1);
    } else if (tag >= editorTag::firstKey && tag <= editorTag::lastKey) {
        // Byte 2 equal to 1 clears the key states for byte 0. Otherwise byte 0, the key's offset
        // from editorTag::key and byte 1 (as a float) set one key.
        if (byteAt(2) == 1)
            clearKeyStates(byteAt(0));
        else
            setKeyState(byteAt(0), tag - editorTag::key, float(byteAt(1)), false);
    } else if (tag >= editorTag::drumSlot && tag < editorTag::drumSlot + drumSlotCount) {
        // Byte 2 picks the action: 1 clears the note displays for byte 0, 2 selects the slot, and
        // anything else is a hit whose flag is byte 1 being non-zero.
        const int32_t slot = tag - editorTag::drumSlot;
        if (byteAt(2) == 1)
            clearNoteDisplays(byteAt(0));
        else if (byteAt(2) == 2)
            selectDrumSlot(slot, false, 0.0f);
        else
            drumSlotHit(byteAt(0), slot, byteAt(1) != 0);
    } else {
        updateControl(tag, category, index, base, v);
    }
}

// Tells the notifications that come from playing apart from those that come from an edit. This
// covers every parameter except the page and each channel's Mode, plus the editor tags listed at
// the end.
bool Quorix_Editor::followsPlaying(int32_t tag, uint64_t payload) const
{
    using namespace editorTag;
    const auto within = [tag](int32_t first, int32_t count) { return tag >= first && tag < first + count; };
    if (tag >= 0 && tag <= kLastParameterIndex)
        return tag != master::Page && !(tag >= 17 && (tag - 17) % kChannelParameterCount + 17 == local::Mode);
    if (within(channelName, channelCount)) {
        const uint32_t bits = uint32_t(payload);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v >= 0.0f; // the name, not the drum selection
    }
    if (within(drumSlot, drumSlotCount))
        return ((payload >> 16) & 0xFF) != 2; // hits and their end, not a selection
    return tag == panic || within(channelActivity, channelCount) || within(channelMeter, channelCount) ||
           within(lfoLevel, 2 * channelCount) || tag == editorTag::pitchWheel || tag == editorTag::modulationWheel ||
           (tag >= firstKey && tag <= lastKey) || within(outputMeter, 4) || within(clipIndicator, 2) ||
           tag == tempo || tag == voiceCount || tag == lcdValue || within(sequencerPosition, channelCount);
}

void Quorix_Editor::updateControlByTag(int32_t tag, float value)
{
    int32_t index = 0, base = 0;
    const TagCategory category = decodeTag(tag, &index, &base);
    updateControl(tag, category, index, base, value);
}

void Quorix_Editor::setParameter(int32_t hostSlot, float value)
{
    // A negative index means the host slot maps to no parameter, and the call is then ignored.
    const int32_t index = engine::parameterOfHostSlot(hostSlot);
    if (index >= 0)
        updateControlByTag(index, value);
}

// Works in stages. First it sets controls that exist whatever page is shown. Then come the mixer
// texts, but only while the mixer is shown. Next, the sequencer and edit pages are updated for the
// current channel only. Last, the parameter is shown in the LCD.
void Quorix_Editor::updateControl(int32_t tag, TagCategory category, int32_t index, int32_t base, float v)
{
    if (!editorOpen || !frame)
        return;
    char text[64];

    switch (category) {
    case tagMaster:
        if (base == master::Volume) {
            setValueOf(masterVolumeFader, v);
        } else if (base == master::InsertEffectsOn) {
            showInsertEffectsEnabled(v >= 0.5f);
        } else if (base == master::PriorityMode) {
            setValueOf(priorityModeSwitch, v);
            updateChannelButtons(-1);
        } else if (base == master::Page) {
            // v × 4 rounded picks the page: v = 0.5 gives 2, the sequencer page. A result outside
            // 0..4 switches no page, but the buttons are still refreshed and the frame is still
            // invalidated.
            const int32_t view = int32_t(std::lround(4.0 * v));
            switch (view) {
            case 0: showMixerPage(); break;
            case 1: showBrowserPage(); break;
            case 2: showSequencerPage(); break;
            case 3: showEditPage(true); break;
            case 4: showSetupPage(); break;
            default: break;
            }
            updateChannelButtons(-1);
            frame->invalid();
        } else if (base == master::ChorusOn || base == master::ReverbOn) {
            // The row is base − ChorusOn, so chorus uses row 0 and reverb row 1, with column 0 as
            // the on switch.
            setValueOf(systemEffectControls[base - master::ChorusOn][0], switchValue(v));
        } else if (base >= master::ChorusFirst && base <= 16) {
            // Each effect has four parameters in columns 1..4. For example, k = 5 gives row 1 and
            // column 2.
            const int32_t k = base - master::ChorusFirst;
            setValueOf(systemEffectControls[k / 4][1 + k % 4], v);
        }
        break;
    case tagChannelSetting:
        if (base == local::Mode) {
            updateChannelButtons(index);
        } else if (base == local::On) {
            setValueOf(channelControls[index][numberButton], switchValue(v));
            updateChannelButtons(index);
        } else if (base == local::Link && index >= 1) {
            setValueOf(channelControls[index][linkButton], switchValue(v));
        }
        break;
    case tagSequencerSetting:
        if (base == local::SeqOn)
            setValueOf(channelControls[index][modeButton], switchValue(v));
        break;
    case tagSpecial:
        // The engine's beat: PANIC is a command, and a lit PANIC would read as an emergency under way,
        // so the switch stays dark.
        if (tag == editorTag::panic)
            setValueOf(panicSwitch, 0.0f);
        break;
    case tagChannelGroup:
        if (base == editorTag::channelName) {
            if (v >= 0.0f) {
                setChannelLabel(index);
            } else {
                refreshDrumSelection();
            }
        } else {
            // Each activity notice restarts the channel's LED timer at 0.099 and lights the
            // indicator.
            channelLedTimers[index] = 0.099f;
            setValueOf(channelControls[index][activityIndicator], 1.0f);
        }
        break;
    case tagEditor:
        updateEditorTag(tag, v);
        break;
    default:
        break;
    }

    if (pageShown[pageMixer]) {
        if (category == tagMaster) {
            if (base == master::Tune) {
                editortext::tune(text, sizeof text, v);
                setLabelText(masterTuneField, text);
            } else if (base == master::Transpose) {
                editortext::transpose(text, sizeof text, v);
                setLabelText(masterTransposeLabel, text);
            } else if (base == master::VoiceLimit) {
                // v × 1023 rounded plus one gives a range of 1..1024: v = 0 shows "1" and v = 1
                // shows "1024".
                std::snprintf(text, sizeof text, "%d", int(scaled(v, 1023) + 1));
                setLabelText(masterVoiceLimitLabel, text);
            } else if (base == master::InsertEffectsOn) {
                setValueOf(insertEffectsButton, switchValue(v));
            }
        } else if (category == tagChannelSetting) {
            CControl **row = channelControls[index];
            switch (base) {
            case local::Volume:
                setValueOf(row[levelFader], v);
                setDisplayText(row[levelText], tag);
                break;
            case local::Pan:
                setValueOf(row[panFader], v);
                setDisplayText(row[panText], tag);
                break;
            case local::VoiceLimit:
                editortext::voices(text, sizeof text, v);
                setLabelText(row[voiceLimitText], text);
                break;
            case local::Transpose:
                editortext::transpose(text, sizeof text, v);
                setLabelText(row[transposeText], text);
                break;
            case local::OutputBus:
                setValueOf(row[outputBusList], v);
                updateChannelButtons(index);
                break;
            case local::ChorusSend:
            case local::ReverbSend:
                // The knob and text columns of the two sends are reached by the same offset, base
                // − ChorusSend, so reverb uses the column after chorus.
                setValueOf(row[chorusSendKnob + base - local::ChorusSend], v);
                setDisplayText(row[chorusSendText + base - local::ChorusSend], tag);
                break;
            default:
                break;
            }
        }
    }
    // Depends on the enum order: only the categories from tagChannelSetting to tagInstrument pass,
    // and only for the channel being edited.
    if (pageShown[pageSequencer] && index == currentChannel && category >= tagChannelSetting &&
        category <= tagInstrument)
        updateSequencerPage(tag, category, base, v);
    if ((pageShown[pageMelodyEdit] || pageShown[pageDrumEdit]) && index == currentChannel &&
        category >= tagChannelSetting && category <= tagInstrument)
        updateEditPages(tag, category, base, v);
    // While a value is typed into the LCD it stays on its parameter: the entry would go to whatever
    // the engine moved in the meantime.
    const bool typing = frame && lcdValueField && frame->getFocusView() == lcdValueField;
    // engineBulkLoading is set by the lcdValue tag, so a bulk load does not flood the LCD with
    // every parameter it touches.
    if (!engineBulkLoading && !typing && anyPageShown({pageMixer, pageMelodyEdit, pageDrumEdit}))
        showParameterInLcd(tag, true);
}

void Quorix_Editor::updateEditorTag(int32_t tag, float v)
{
    if (tag >= editorTag::channelMeter && tag < editorTag::channelMeter + channelCount) {
        setValueOf(channelControls[tag - editorTag::channelMeter][levelMeter], v);
    } else if (tag >= editorTag::lfoLevel && tag < editorTag::lfoLevel + 2 * channelCount) {
        // There are two levels per channel. For example, offset 7 is channel 3, LFO 1, and it is
        // shown only while channel 3 is current.
        if ((tag - editorTag::lfoLevel) / 2 == currentChannel)
            showLfoLevel((tag - editorTag::lfoLevel) % 2, v);
    } else if (tag >= editorTag::drumSlot && tag < editorTag::drumSlot + drumSlotCount) {
        const int32_t slot = tag - editorTag::drumSlot;
        // The float's sign picks the action: negative selects the slot, zero clears every note
        // display, and positive refreshes that slot's LEDs.
        if (v < 0.0f)
            selectDrumSlot(slot, false, 0.0f);
        else if (v == 0.0f)
            clearNoteDisplays(-1);
        else
            refreshDrumLeds(slot);
    } else if (tag == editorTag::pitchWheel) {
        setValueOf(pitchWheel, v);
    } else if (tag == editorTag::modulationWheel) {
        setValueOf(modulationWheel, v);
    } else if (tag >= editorTag::outputMeter && tag < editorTag::outputMeter + 4) {
        setValueOf(outputMeters[tag - editorTag::outputMeter], v);
    } else if (tag >= editorTag::clipIndicator && tag < editorTag::clipIndicator + 2) {
        setValueOf(clipIndicators[tag - editorTag::clipIndicator], v);
    } else if (tag == editorTag::temperament) {
        // Only a negative value re-reads the configuration block and redraws the setup page.
        if (v < 0.0f) {
            engine->getConfiguration(&configurationCopy);
            refreshSetupPage();
        }
    } else if (tag == editorTag::tempo) {
        updateTempoLabel();
    } else if (tag == editorTag::hostTempoSync) {
        updateSyncButton();
    } else if (tag == editorTag::voiceCount) {
        // The float's bits carry two packed counts, not a value.
        uint32_t packed;
        std::memcpy(&packed, &v, sizeof packed);
        showVoiceCount(packed);
    } else if (tag == editorTag::lcdValue) {
        // A negative value clears the LCD. Any other value sets or ends bulk loading, with 0.5 as
        // the threshold.
        if (v < 0.0f)
            clearLcd();
        else
            engineBulkLoading = v > 0.5f;
    } else if (tag >= editorTag::sequencerPosition && tag < editorTag::sequencerPosition + channelCount) {
        // Maps 0..1 onto steps 0..63, rounding half away from zero: v = 0.5 gives 31.5, which
        // becomes 32.
        setSequencerPosition(tag - editorTag::sequencerPosition, int32_t(std::lround(v * 63.0f)));
    } else if (tag == editorTag::midiLearn) {
        refreshAssignmentOverlay(true);
    }
}

void Quorix_Editor::showVoiceCount(uint32_t packed)
{
    // The high and low halves: 0x00030005 shows "3" and "5". A high half of 0 leaves its label
    // blank.
    const int32_t high = int32_t(packed >> 16), low = int32_t(packed & 0xFFFF);
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(high));
    setLabelText(voiceCountLabels[0], high == 0 ? "" : text);
    std::snprintf(text, sizeof text, "%d", int(low));
    setLabelText(voiceCountLabels[1], text);
    // The peak label changes only when the low count rises above every earlier one; voicePeak is
    // never lowered here.
    if (low > voicePeak) {
        voicePeak = low;
        setLabelText(voiceCountLabels[2], text);
    }
}

void Quorix_Editor::updateTempoLabel()
{
    const float tempo = engine->getTempo();
    // A tempo below 1 leaves the field showing its previous text.
    if (tempo >= 1.0f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", double(tempo));
        setLabelText(tempoField, text);
    }
}

void Quorix_Editor::updateSyncButton()
{
    if (!syncButton)
        return;
    const bool follow = engine->getUseHostTempo();
    syncButton->setValue(follow ? 1.0f : 0.0f);
    // While the host's tempo is followed, the tempo field takes the disabled text colour.
    if (tempoField)
        editorbuild::setTextColour(tempoField, vgcSkinColor(follow ? skinFontDisabled : skinFontDefault));
}

void Quorix_Editor::refreshDrumSelection()
{
    // The channel is selected first, then the old slot selection is cleared, and only then is the
    // engine's slot selected.
    selectChannel(currentChannel);
    clearDrumSlotSelection();
    selectDrumSlot(engine->getSelectedDrumSlot(currentChannel), false, 0.0f);
}

void Quorix_Editor::refreshTempoControls()
{
    postMessage(editorTag::tempo, 0);
    postMessage(editorTag::hostTempoSync, 0);
    // A payload of 0 reads as the float 0.0, which is non-negative, so on the channelName tag it
    // takes the name branch for channel 0 rather than the drum selection.
    postMessage(editorTag::channelName, 0);
}

void Quorix_Editor::setChannelLabel(int32_t channel)
{
    // A channel outside 0..channelCount − 1 is ignored.
    if (channel < 0 || channel >= channelCount)
        return;
    setLabelText(channelControls[channel][nameField], engine->getChannelName(channel).getNarrow());
}

void Quorix_Editor::setLabelText(CControl *control, const char *text)
{
    // vgcTextLabel is tried before CTextLabel. A null control, or one of any other type, is left
    // unchanged, and only the plain branch turns a null text into an empty one.
    if (auto *label = dynamic_cast<vgcTextLabel *>(control)) {
        label->setPartText(text, 0);
        label->invalid();
    } else if (auto *plain = dynamic_cast<CTextLabel *>(control)) {
        plain->setText(text ? text : "");
        plain->invalid();
    }
}

void Quorix_Editor::setDisplayText(CControl *control, int32_t parameter)
{
    if (!control)
        return;
    // The buffer is zero-filled, so the label is empty if the engine writes nothing.
    char text[kParameterTextSize] = {};
    engine->parameterDisplayString(parameter, text);
    setLabelText(control, text);
}
