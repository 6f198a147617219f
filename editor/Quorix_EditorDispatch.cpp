// Control to engine: every value change of a control, with its tag made the parameter of the
// current channel, or the command or menu of an editor tag.
#include "editor/Quorix_Editor.h"

#include "editor-framework/controls/vgcTextLabel.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "gui/CFrame.h"
#include "gui/CTextEdit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace qgui;
using namespace engine;

namespace {

// Caption of the two confirmation dialogs in dispatchEditorCommand.
constexpr const char *errorCaption = "Kestrane Quorix";
// Distance in parameter indices between one channel's parameters and the next. A channel-relative
// tag becomes absolute by adding channel times this.
constexpr int32_t channelSpan = kChannelParameterCount;

// A text field's text, cut at 23 characters.
std::string fieldText(CControl *control)
{
    // A control that is not a text label yields an empty string, so the strtod and strtol callers
    // read no digits from it.
    auto *field = dynamic_cast<CTextLabel *>(control);
    std::string text = field ? field->getText() : std::string();
    // Names and numbers reach the engine with at most 23 characters; a 30-character channel name
    // arrives as its first 23.
    if (text.size() > 23)
        text.resize(23);
    return text;
}

// A non-zero text-entry request of a text field is in progress (a paste or a key query).
bool isTextEntryRequest(CControl *control)
{
    uint32_t size = 0;
    // A missing attribute, or one of 0 or more than 4 bytes, counts as no request; only sizes 1 to
    // 4 fit the buffer read below.
    if (!control->getAttributeSize(kTextEntryVetoAttribute, size) || size < 1 || size > 4)
        return false;
    // Zeroed so that bytes the control does not write cannot make the test below true.
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t got = 0;
    control->getAttribute(kTextEntryVetoAttribute, sizeof bytes, bytes, got);
    // Any non-zero byte is a request; the 0 that preValueChanged writes back reads as none.
    return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

// std::round rounds halves away from zero, so 16.5 becomes 17 and -16.5 becomes -17; the
// insert-type snapping uses this.
float roundHalfAway(float v) { return std::round(v); }

} // namespace

// Makes a channel-relative tag absolute for the current channel and reports what it points at.
// decodeTag splits the tag into an index and a base. For channel-scoped categories the index is
// replaced by currentChannel and the tag is advanced by currentChannel * channelSpan, so a control
// shared by all channels edits the selected one. Null output pointers are skipped. Unset outputs
// stay 0, except channel and local, which default to the decoded index and base.
TagCategory Quorix_Editor::resolveTagParameter(int32_t &tag, int32_t *channelOut, int32_t *localOut,
                                               int32_t *kindOut, int32_t *slotOut, int32_t *laneOut,
                                               int32_t *stepOut)
{
    int32_t index = 0, base = 0;
    const TagCategory category = decodeTag(tag, &index, &base);
    int32_t channel = index, local = base, kind = 0, slot = 0, lane = 0, step = 0;
    switch (category) {
    case tagChannelSetting:
        // Only settings from InsertOn through LastChannelSetting are moved to the current channel.
        // Other channel settings keep the decoded index as their channel and leave the tag
        // unchanged.
        if (local >= local::InsertOn && local <= local::LastChannelSetting) {
            channel = currentChannel;
            tag += currentChannel * channelSpan;
        }
        break;
    case tagSequencerSetting:
        channel = currentChannel;
        tag += currentChannel * channelSpan;
        break;
    case tagLane: {
        channel = currentChannel;
        tag += currentChannel * channelSpan;
        int32_t baseLocal = local;
        // Splits the lane-local value into lane, step and a base parameter; kind tells whether it
        // is a step, a lane setting or neither.
        kind = engine->decodeSequencerParameter(local, &lane, &step, &baseLocal);
        // Step note and volume exist once per sequencer part: 16 steps and 32 tag slots per part,
        // a note and its volume side by side. Part 2 turns step 3 into step 35 and moves the tag
        // by 64.
        if (baseLocal == local::StepNote || baseLocal == local::StepVolume) {
            const int32_t part = engine->getSeqPart(channel);
            step += 16 * part;
            tag += 32 * part;
        }
        // With a decoded kind, callers compare local against the base parameter names, not the
        // lane-specific value.
        if (kind != kindNone)
            local = baseLocal;
        break;
    }
    case tagInstrument: {
        channel = currentChannel;
        const int32_t mode = engine->getChannelMode(channel);
        // In mode 0 the tag needs only the channel offset. In mode 1, per-key parameters also get
        // the selected drum slot's offset. Other modes leave the tag unchanged.
        if (mode == 0) {
            tag += channel * channelSpan;
        } else if (mode == 1) {
            tag += channel * channelSpan;
            int32_t key = 0, baseLocal = local;
            kind = engine->decodeDrumParameter(local, &key, &baseLocal);
            if (kind == kindDrumKey) {
                slot = engine->getSelectedDrumSlot(channel);
                // Each drum slot spans 17 parameters, so slot 3 moves the tag by 51;
                // dispatchStepperCommand uses the same stride.
                tag += 17 * slot;
                local = baseLocal;
            }
        }
        break;
    }
    default:
        break;
    }
    if (channelOut)
        *channelOut = channel;
    if (localOut)
        *localOut = local;
    if (kindOut)
        *kindOut = kind;
    if (slotOut)
        *slotOut = slot;
    if (laneOut)
        *laneOut = lane;
    if (stepOut)
        *stepOut = step;
    return category;
}

// Runs before a control's value reaches the engine and may rewrite both tag and value for the
// caller. The value encodes the gesture: negatives are right clicks, 3 and the double-click range
// up to 6 are area clicks, values above 6 up to drop are wheel steps, and values from drop up to
// textEntry are drops. Only ordinary values, text entries and browser-row clicks reach the
// dispatch by category.
void Quorix_Editor::preValueChanged(CControl *control, int32_t &tag, float &value)
{
    int32_t channel = 0, local = 0, kind = 0, slot = 0, lane = 0, step = 0;
    // Resolves a copy, so tag changes only at the end, after every branch has used the absolute
    // form.
    int32_t t = tag;
    const TagCategory category = resolveTagParameter(t, &channel, &local, &kind, &slot, &lane, &step);
    float v = value;
    bool dispatch = true;

    if (v < 0.0f) {
        // Right button: the menus of the control; the control keeps its own value.
        v = -1.0f - v;
        control->setValue(v);
        // Tags up to nextPatch get a MIDI-learn menu at the left and bottom of the rect scaleRect
        // gives. The rect is offset by the parent's top-left when the parent is a view other than
        // the frame.
        if (t <= editorTag::nextPatch) {
            CRect r;
            CView *parent = control->getParentView();
            const CPoint origin = parent && parent != frame ? parent->getViewSize().getTopLeft() : CPoint();
            scaleRect(r, control, int32_t(origin.x), int32_t(origin.y));
            showMidiLearnMenu(t, int32_t(r.left), int32_t(r.bottom));
        }
        if (category == tagChannelSetting && local == local::On) {
            // When the menu changes the channel's On state, the value is reread, so the control
            // shows the engine's value.
            if (showChannelMenu(channel))
                v = engine->getParameterValue(parameterIndex(channel, local::On));
        } else if (category == tagBrowserList && local == editorTag::entryRow) {
            selectBrowserEntry(channel, -1, false, false);
            showColorMenu(browserEntry);
        } else if (t == editorTag::background) {
            CPoint at;
            getMousePosition(at);
            // An empty rect carries the mouse point through the offset by the editor rect's origin
            // and the scaling by zoomFactor.
            CRect r(at.x, at.y, at.x, at.y);
            r.offset(rect.left, rect.top);
            r.scale(zoomFactor);
            at = r.getTopLeft();
            showZoomMenu(&at);
        } else if (category == tagChannelGroup && local == editorTag::channelName) {
            showProgramMenu(channel);
        } else if (t >= editorTag::drumSlot && t < editorTag::drumSlot + drumSlotCount) {
            const int32_t s = t - editorTag::drumSlot;
            // A strength of -1 selects the slot without playing it, as Shift does in
            // dispatchEditorCommand.
            selectDrumSlot(s, true, -1.0f);
            showDrumSlotMenu(control, s);
        }
        // Right clicks never reach the dispatch, so the control's value is not sent as a
        // parameter.
        dispatch = false;
    } else if (v == 3.0f || (v >= controlSignal::doubleClick && v <= 6.0f)) {
        // Area click or double click: text entry of the parameter in the LCD.
        if (anyPageShown({pageMixer, pageMelodyEdit, pageDrumEdit})) {
            // Categories from tagSpecial on, and the insert parameters from InsertParams on, get
            // no LCD entry.
            const bool ignored = category >= tagSpecial ||
                                 (category == tagChannelSetting && local >= local::InsertParams &&
                                  local <= local::LastChannelSetting);
            if (!ignored) {
                // The control for this tag is refreshed with the engine's value before the LCD
                // field takes focus for typing.
                updateControlByTag(t, engine->getParameterValue(t));
                if (frame && lcdValueField)
                    frame->setFocusView(lcdValueField);
            }
        }
        // Of the clicks, only a browser entry row goes on to the dispatch, where v >= doubleClick
        // is passed to selectBrowserEntry.
        dispatch = category == tagBrowserList && local == editorTag::entryRow;
    } else if (v > 6.0f && v < controlSignal::drop) {
        // The wheel: a step of the parameter, kept within 0..1; the control then shows the result.
        const float stepSize = v - controlSignal::wheel;
        if (t >= 0 && t <= kLastParameterIndex && category != tagEditor) {
            // Clamped, so a step past either end stops at 0 or 1: 0.98 + 0.05 gives 1.
            const float next = std::clamp(engine->getParameterValue(t) + stepSize, 0.0f, 1.0f);
            engine->setParameterValueAutomated(t, next);
            // Handed back in the same +7 form as the else branch uses, so a new value of 1.0
            // returns as 8.0.
            v = next + 7.0f;
        } else {
            // Editor tags and indices outside the parameter range are not stepped; the old value
            // comes back instead.
            v = control->getOldValue() + 7.0f;
        }
        dispatch = false;
    } else if (v >= controlSignal::drop && v < controlSignal::textEntry) {
        dispatch = false; // drops are the pages' business
    }

    // A text field asking before a paste or about its length is no value change.
    const bool request = dispatch && isTextEntryRequest(control);
    if (dispatch && !request) {
        switch (category) {
        case tagMaster:
            if (t == master::Tune) {
                if (v == controlSignal::textEntry) {
                    // Master tune is typed as a frequency around 440. A text that is not a
                    // positive number resends the current value, so the field shows it again.
                    double f = std::strtod(fieldText(masterTuneField).c_str(), nullptr);
                    if (!(f > 0.0)) {
                        engine->setParameterValue(master::Tune, engine->getParameterValue(master::Tune));
                    } else {
                        // The clamp range is about a semitone either side of 440, mapped to 0..1
                        // with 440 at 0.5. So 466.2 gives 0.5 + 0.5 * 12 * log2(466.2 / 440),
                        // about 1.0.
                        f = std::clamp(f, 415.3, 466.2);
                        double x = 0.5;
                        if (f < 440.0)
                            x = 0.5 - 0.5 * 12.0 * std::log2(440.0 / f);
                        else if (f > 440.0)
                            x = 0.5 + 0.5 * 12.0 * std::log2(f / 440.0);
                        // The last clamp keeps rounding at the range ends inside 0..1.
                        engine->setParameterValue(master::Tune, float(std::clamp(x, 0.0, 1.0)));
                    }
                }
            } else if (t == master::Transpose) {
                // Transpose and voice limit are picked from menus; their control value itself is
                // not sent.
                showTransposeMenuB(masterTransposeLabel, t);
            } else if (t == master::VoiceLimit) {
                showCountMenu(masterVoiceLimitLabel, t);
            } else {
                engine->setParameterValueAutomated(t, v);
            }
            break;
        case tagChannelSetting: {
            const bool editShown = anyPageShown({pageMelodyEdit, pageDrumEdit});
            if (local == local::Mode) {
                // A Mode control writes the channel's SeqOn parameter: 0.5 and above sets it to 1,
                // anything lower to 0.
                engine->setParameterValueAutomated(parameterIndex(channel, local::SeqOn), v >= 0.5f ? 1.0f : 0.0f);
            } else if (local == local::VoiceLimit) {
                // With an edit page shown, the menu opens at the clicked control; otherwise it
                // opens at the channel's own text control in channelControls.
                showVoiceModeMenu(editShown ? control : channelControls[channel][voiceLimitText], t, channel);
            } else if (local == local::Transpose) {
                showTransposeMenuB(editShown ? control : channelControls[channel][transposeText], t);
            } else if (local == local::InsertType || local == local::InsertType + 1) {
                // Each of the two insert types has its on switch at the same distance from
                // InsertOn, so type 0 switches the insert off and any other type switches it on.
                const int32_t onIndex = parameterIndex(channel, local::InsertOn + local - local::InsertType);
                engine->setParameterValueAutomated(onIndex, v == 0.0f ? 0.0f : 1.0f);
                // The type is snapped to steps of 1/33: 0.5 becomes round(16.5) / 33 = 17/33.
                engine->setParameterValueAutomated(t, roundHalfAway(v * 33.0f) / 33.0f);
            } else {
                engine->setParameterValueAutomated(t, v);
            }
            break;
        }
        case tagSequencerSetting:
            if (local == local::SeqLength)
                showStepCountMenu(control, t);
            else if (local == local::SeqRootPitch)
                showSequencerNoteMenu(control, t);
            else
                engine->setParameterValueAutomated(t, v);
            break;
        case tagLane:
            if (kind == kindStep && local == local::StepNote) {
                // Step notes run from -48 to 52 and are stored as (note + 48) * 0.01. The volume
                // of the same step sits at t + 1.
                const int32_t current = engine->getStepNote(channel, lane, step);
                int32_t next;
                // A value of 0 opens the step menu. A current note of 49 to 52 resets to 0.
                // Otherwise a value above 0.75 steps up by one, and anything else steps down by
                // one.
                if (v == 0.0f)
                    next = showStepMenu(control, t);
                else if (current >= 49 && current <= 52)
                    next = 0;
                else
                    next = v > 0.75f ? current + 1 : current - 1;
                // Results outside the range are dropped: stepping down from -48 gives -49 and
                // leaves the step untouched. A note of 5 is stored as 0.53.
                if (next >= -48 && next <= 52) {
                    engine->setParameterValueAutomated(t, float(next + 48) * 0.01f);
                    // Leaving 52 sets the step's volume to 1; entering 52 sets it to 0.
                    if (current == 52 && next != 52)
                        engine->setParameterValueAutomated(t + 1, 1.0f);
                    else if (next == 52 && current != 52)
                        engine->setParameterValueAutomated(t + 1, 0.0f);
                }
            } else if (kind == kindStep && local == local::StepVolume) {
                // Editing a volume whose note is 52 first sets the note to 0, since 0.48 = (0 +
                // 48) * 0.01.
                if (engine->getStepNote(channel, lane, step) == 52)
                    engine->setParameterValueAutomated(t - 1, 0.48f);
                engine->setParameterValueAutomated(t, v);
            } else if (kind == kindLane && local == local::LaneBase) {
                showLaneBaseMenu(control, t);
            } else {
                engine->setParameterValueAutomated(t, v);
            }
            break;
        case tagInstrument: {
            const int32_t mode = engine->getChannelMode(channel);
            // Range, wave and semitone come as pairs of neighbouring parameters; t tells the menus
            // which one of the pair to edit.
            if (mode == 0 && (local == local::KeyRangeLow || local == local::KeyRangeHigh))
                showNoteMenu(control, t);
            else if (mode == 0 && (local == local::VelocityRangeLow || local == local::VelocityRangeHigh))
                showValueMenu(control, t);
            else if (mode == 0 && (local == local::OscWave || local == local::OscWave + 1))
                showWaveMenu(local - local::OscWave);
            else if (mode == 0 && (local == local::OscSemitone || local == local::OscSemitone + 1))
                showTransposeMenu(control, t);
            else if (mode == 1 && kind == kindDrumKey && local == local::DrumWave)
                showWaveMenu(slot);
            else if (mode == 1 && kind == kindDrumKey && local == local::DrumSemitone)
                showTransposeMenu(control, t);
            else if (mode == 1 && (local == local::KitKeyRangeLow || local == local::KitKeyRangeHigh))
                showNoteMenu(control, t);
            else
                engine->setParameterValueAutomated(t, v);
            break;
        }
        case tagSpecial:
            if (t == editorTag::panic) {
                // Only a press of 1 acts, and the caller's value is set back to 0 afterwards.
                if (v == 1.0f) {
                    engine->allNotesOff();
                    v = 0.0f;
                }
            } else if (t == editorTag::previousPatch || t == editorTag::nextPatch) {
                if (v == 1.0f)
                    moveBrowserSelection(t == editorTag::previousPatch ? -1 : 1, true);
            } else {
                // Other special tags only update their own control.
                updateControlByTag(t, v);
            }
            break;
        case tagBrowserList:
            if (local == editorTag::categoryRow) {
                // A category row shows that category and then reselects the current browserEntry
                // in it.
                showBrowserCategory(channel, -1);
                selectBrowserEntry(browserEntry, -1, false, false);
            } else {
                selectBrowserEntry(channel, -1, v >= controlSignal::doubleClick, false);
            }
            break;
        case tagChannelGroup:
            if (local == editorTag::channelActivity) {
                // The activity display silences the channel instead of selecting it.
                engine->allSoundOff(channel, 0.0f);
            } else if (v == controlSignal::textEntry) {
                engine->setChannelName(channel, podoStr(fieldText(control).c_str()));
                selectChannel(channel);
            } else {
                selectChannel(channel);
            }
            break;
        case tagSequencerCommand:
        case tagOscillatorStep:
        case tagDrumStep:
            dispatchStepperCommand(control, t, v);
            break;
        case tagEditor:
            dispatchEditorCommand(control, t, v);
            break;
        }
    }
    // Every dispatched event, request or not, ends with the attribute at 0, which
    // isTextEntryRequest reads as no request.
    if (dispatch) {
        // Answer a text field's request: no paste, no length limit.
        const int32_t zero = 0;
        control->setAttribute(kTextEntryVetoAttribute, sizeof zero, &zero);
    }
    // Gives the caller the resolved absolute tag and the value, which may have been rewritten.
    tag = t;
    value = v;
}

// Handles sequencer and drum-step buttons for the current channel and its selected drum slot.
// Part, mute-group and insert-bus buttons act on any value, releases included. The dialogs and
// steppers after them act only on a press of 1.
void Quorix_Editor::dispatchStepperCommand(CControl *control, int32_t t, float v)
{
    const int32_t channel = currentChannel;
    const int32_t slot = engine->getSelectedDrumSlot(channel);
    if (t >= editorTag::sequencerPart && t < editorTag::sequencerPart + 4) {
        // The four part buttons store 0, 1/3, 2/3 and 1.
        engine->setParameterValue(parameterIndex(channel, local::SeqPart), float(t - editorTag::sequencerPart) / 3.0f);
        return;
    }
    if (t >= editorTag::muteGroup && t < editorTag::muteGroup + 2) {
        // The two buttons give n = 1 or 2, written as 0.5 or 1.0 into the selected slot's
        // parameter; any value other than 1 writes 0.
        const int32_t n = t - (editorTag::muteGroup - 1);
        engine->setParameterValueAutomated(parameterIndex(channel, local::DrumMuteGroup + 17 * slot),
                                           v == 1.0f ? float(n) * 0.5f : 0.0f);
        return;
    }
    if (t >= editorTag::toInsertEffect && t < editorTag::toInsertEffect + 2) {
        const int32_t n = t - (editorTag::toInsertEffect - 1);
        engine->setParameterValueAutomated(parameterIndex(channel, local::DrumInsertBus + 17 * slot),
                                           v == 1.0f ? float(n) * 0.5f : 0.0f);
        return;
    }
    // Only presses reach the dialogs and steppers below.
    if (v != 1.0f)
        return;
    if (t == editorTag::loadPattern)
        loadPatternDialog(control);
    else if (t == editorTag::savePattern)
        savePatternDialog();
    else if (t >= editorTag::loadLane && t < editorTag::loadLane + 5)
        loadLaneDialog(t - editorTag::loadLane, control);
    else if (t >= editorTag::saveLane && t < editorTag::saveLane + 5)
        saveLaneDialog(t - editorTag::saveLane);
    else if (t >= editorTag::waveDown && t < editorTag::waveDown + 2)
        stepWave(t - editorTag::waveDown, -1);
    else if (t >= editorTag::waveUp && t < editorTag::waveUp + 2)
        stepWave(t - editorTag::waveUp, 1);
    else if (t >= editorTag::pitchDown && t < editorTag::pitchDown + 2)
        stepPitch(t - editorTag::pitchDown, -1);
    else if (t >= editorTag::pitchUp && t < editorTag::pitchUp + 2)
        stepPitch(t - editorTag::pitchUp, 1);
    else if (t == editorTag::drumWaveDown || t == editorTag::drumWaveUp)
        stepWave(slot, t == editorTag::drumWaveDown ? -1 : 1);
    else if (t == editorTag::drumPitchDown || t == editorTag::drumPitchUp)
        stepPitch(slot, t == editorTag::drumPitchDown ? -1 : 1);
}

// Handles tags that belong only to the editor. v is a reference, so a branch can change what the
// caller's control shows, as the page buttons do by forcing 1.
void Quorix_Editor::dispatchEditorCommand(CControl *control, int32_t t, float &v)
{
    const bool press = v == 1.0f;
    const bool text = v == controlSignal::textEntry;
    if (t >= editorTag::drumSlot && t < editorTag::drumSlot + drumSlotCount) {
        // Shift selects the key without playing it; a release still ends a key its press played.
        const bool shift = frame && (frame->getCurrentMouseButtons() & kShift);
        float strength = v;
        if (v > 0.0f) {
            // drumPressSounded remembers whether the last press played, so a Shift release after a
            // played press still passes its value and ends the key.
            drumPressSounded = !shift;
            if (shift)
                strength = -1.0f;
        } else {
            if (shift && !drumPressSounded)
                strength = -1.0f;
            drumPressSounded = false;
        }
        selectDrumSlot(t - editorTag::drumSlot, true, strength);
    } else if (t == editorTag::pitchWheel) {
        // Pitch bend is a 14-bit value split into low and high 7-bit bytes: v = 0.5 gives n =
        // 8192, sent as 0 and 64.
        const int32_t n = int32_t(v * 16383.0f + 0.5f);
        engine->handleMidiMessage(currentChannel, 0xE0, n & 0x7F, (n >> 7) & 0x7F);
    } else if (t == editorTag::modulationWheel) {
        // Controller 1 on the current channel, with 0..1 rounded to 0..127.
        engine->handleMidiMessage(currentChannel, 0xB0, 1, int32_t(v * 127.0f + 0.5f) & 0x7F);
    } else if (t >= editorTag::firstKey && t <= editorTag::lastKey) {
        const int32_t k = t - editorTag::firstKey;
        // Only one key is held: the previous key is released before the new one sounds. Key k
        // plays MIDI note k + 21.
        if (heldKey >= 0)
            setKeyState(currentChannel, heldKey + 21, 0.0f, true);
        // A value of 0 or less is a release and leaves no key held.
        heldKey = v > 0.0f ? k : -1;
        setKeyState(currentChannel, k + 21, keyVelocity(k, control, v), true);
    } else if (t >= editorTag::outputMeter && t < editorTag::clipIndicator + 2) {
        // Clicking the meter or either clip indicator clears the engine's clip flags and sets
        // every indicator to 0.
        engine->resetOutputClips();
        for (CControl *c : clipIndicators)
            if (c)
                c->setValue(0.0f);
    } else if (t == editorTag::programName) {
        if (text)
            engine->changeProgramName(fieldText(control).c_str());
    } else if (t >= editorTag::pageButton && t < editorTag::pageButton + 5) {
        // The page button is forced on. Page k is stored as k * 0.25, so the five pages take 0 to
        // 1 in quarters.
        v = 1.0f;
        engine->setParameterValue(master::Page, float(t - editorTag::pageButton) * 0.25f);
    } else if (t == editorTag::saveMenu) {
        if (press)
            showSaveMenu();
    } else if (t == editorTag::tempo) {
        if (text) {
            engine->setTempo(float(std::strtod(fieldText(control).c_str(), nullptr)));
            updateTempoLabel();
        }
    } else if (t == editorTag::hostTempoSync) {
        engine->setUseHostTempo(v >= 0.5f);
        updateSyncButton();
    } else if (t == editorTag::voiceCount) {
        // Clears the peak shown in the third voice label.
        voicePeak = 0;
        setLabelText(voiceCountLabels[2], "0");
        engine->updateVoiceCount(1);
    } else if (t == editorTag::gmReset) {
        if (press && podo::askError("Are you sure?", "Reset all channels to GM default setting?", errorCaption))
            engine->resetToGmDefault();
    } else if (t == editorTag::lcdValue) {
        // Typed LCD text is upper-cased and parsed by the engine for lcdTag, which must be a
        // parameter index.
        if (text && lcdTag >= 0 && lcdTag <= kLastParameterIndex) {
            std::string value = fieldText(control);
            for (char &c : value)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            engine->setParameterFromText(lcdTag, podoStr(value.c_str()));
        }
    } else if (t == editorTag::resetConfiguration) {
        if (press && podo::askError("Are you sure?", "Load Default Configurations", errorCaption)) {
            engine->resetConfiguration();
            engine->getConfiguration(&configurationCopy);
            refreshSetupPage();
        }
    } else if ((t >= editorTag::velocityCurve && t <= editorTag::lastSetupOption) || t == editorTag::oversampling) {
        // Setup options change only configurationCopy, and the page is then redrawn from it.
        setSetupOption(t, v);
        refreshSetupPage();
    } else if (t == editorTag::resetMidiAssignments) {
        if (press)
            resetMidiAssignments(false);
    } else if (t == editorTag::clearMidiAssignments) {
        if (press)
            clearMidiAssignments();
    } else if (t == editorTag::reportMidiAssignments) {
        if (press)
            reportMidiAssignments();
    } else if (t == editorTag::skinMenu) {
        // The three displays are labels, whose click reports 0: any report opens their menu.
        showSkinMenu();
    } else if (t == editorTag::zoomMenu) {
        showZoomMenu();
    } else if (t == editorTag::tuningMenu) {
        showTuningMenu(control);
    } else if (t >= editorTag::tuningCents && t < editorTag::tuningCents + 12) {
        if (text) {
            const std::string digits = fieldText(control);
            char *end = nullptr;
            // end stays at the start when no digit is read, so an empty or non-numeric field is
            // refused rather than taken as 0.
            const long n = std::strtol(digits.c_str(), &end, 10);
            // The configuration keeps user offsets within 50 cents: a larger one would play now and
            // come back as 50 at the next start.
            if (end != digits.c_str() && n >= -50 && n <= 50)
                engine->setTuningOffset(t - editorTag::tuningCents, int32_t(n));
            // Also after a refused entry, so the field shows the offset in force, not the typed text.
            engine->getConfiguration(&configurationCopy);
            refreshSetupPage();
        }
    } else if (t == editorTag::manual) {
        if (press)
            openManual();
    } else if (t == editorTag::userFolder) {
        if (press)
            podo::shellOpen(engine->getUserPath());
    }
}

// Writes one setup option into configurationCopy; nothing here passes it to the engine. Boolean
// options store 1 for v >= 0.5 and 0 otherwise. Tags without a named field write raw byte offsets
// of the block, so the block's layout must keep those offsets.
void Quorix_Editor::setSetupOption(int32_t t, float v)
{
    ConfigurationBlock &c = configurationCopy;
    auto *bytes = reinterpret_cast<uint8_t *>(&c);
    const uint8_t on = v >= 0.5f ? 1 : 0;
    // Seven tags pick a velocity curve by their distance from velocityCurve: the third one sets
    // curve 2.
    if (t >= editorTag::velocityCurve && t < editorTag::velocityCurve + 7) {
        c.velocityCurve = t - editorTag::velocityCurve;
        return;
    }
    switch (t) {
    case 29217: case 29218: case 29219: case 29220: case 29221:
        bytes[4 + t - 29217] = on;
        break;
    case 29222:
        bytes[9] = 1;
        break;
    case 29223:
        c.loadOnSelect = on;
        break;
    case 29224:
        c.seqFollowPlayback = on;
        break;
    case 29225:
        c.keyboardShortcutsOn = on;
        break;
    // Paired tags act as radio buttons: the tag's place in the pair, 0 or 1, is stored whatever v
    // is.
    case 29226: case 29227:
        c.hoverDisplay = t - 29226;
        break;
    case 29228: case 29229:
        c.assignmentOverlay = t - 29228;
        // Changing the overlay also redraws it at once.
        refreshAssignmentOverlay(true);
        break;
    case 29230: case 29231:
        bytes[20 + t - 29230] = on;
        break;
    case 29232: case 29233:
        bytes[417 + t - 29232] = on;
        break;
    case 29234:
        bytes[22] = on;
        break;
    case 29235:
        bytes[24] = on;
        break;
    case 29236:
        bytes[23] = on;
        break;
    case 29237: case 29238: case 29239:
        bytes[25 + t - 29237] = on;
        break;
    case editorTag::oversampling:
        // v in 0..1 picks an exponent from 0 to 4, so the stored maximum is 1, 2, 4, 8 or 16; 0.6
        // gives lround(2.4) = 2, which stores 4.
        c.maxOversampling = uint8_t(1u << int32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 4.0f)));
        break;
    default:
        break;
    }
}
