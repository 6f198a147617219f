// The displays that follow playing rather than one parameter (keys, wheels, the LCD), the channel
// rows' looks and the choice of the channel being edited.
#include "editor/EditorBuild.h"
#include "editor/Quorix_Editor.h"

#include "editor-framework/controls/vgcTextLabel.h"
#include "engine/ParameterIndex.h"
#include "engine/ParameterText.h"
#include "engine/Quorix.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "gui/CFrame.h"
#include "gui/CParamDisplay.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace qgui;
using namespace engine;

// Keeps the per-channel state that playing produces (held keys and wheel positions) under
// editorLock, and draws only the current channel's copy, so a channel change redraws from stored
// state instead of losing it. The key and wheel setters store the value first, then return unless
// the channel is the current one; refreshKeys and refreshWheels redraw from the arrays. The LCD
// shows one parameter's name, value and unit, and lcdEnabled keeps it silent while bulk updates
// run. selectChannel ties these together: it retags the channel strip, sets currentChannel under
// the lock, tells the engine, then redraws wheels, keys and buttons and clears the LCD.
void Quorix_Editor::setKeyState(int32_t channel, int32_t note, float velocity, bool play)
{
    // Only notes 21 to 108 have a key: note 21 is stored at index 0 and note 108 at index 87.
    if (note < 21 || note > 108 || channel < 0 || channel >= channelCount)
        return;
    // A velocity of zero or below counts as a release.
    const bool pressed = velocity > 0.0f;
    {
        podoSyncCriticalBlock block(&editorLock);
        uint8_t &state = keyStates[channel][note - 21];
        // A repeat of the state already stored ends here, so a second press sends no second noteOn
        // and nothing is redrawn.
        if ((state != 0) == pressed)
            return;
        state = pressed ? 1 : 0;
    }
    // Other channels keep their stored key state for when they are selected, but they neither
    // sound nor redraw now.
    if (channel != currentChannel)
        return;
    if (play) {
        // first and last start at this channel and are passed to getLinkedChannelSpan, and the
        // note goes to the span it leaves there.
        int32_t first = channel, last = channel;
        engine->getLinkedChannelSpan(channel, &first, &last);
        // Velocity 1.0 gives int(120.5) + 7 = 127 and 0.5 gives int(60.5) + 7 = 67; any press gets
        // at least 7.
        if (pressed)
            engine->noteOn(first, last, note, int32_t(velocity * 120.0f + 0.5f) + 7, 0, 0, 0, -1);
        else
            engine->noteOff(first, last, note, 0);
    }
    refreshKey(note - 21);
}

float Quorix_Editor::keyVelocity(int32_t, CControl *, float value) { return value > 1.0f ? 1.0f : value; }

void Quorix_Editor::clearKeyStates(int32_t channel)
{
    // Set when the current channel is among those cleared, so the key controls are redrawn only
    // when what they show has changed; that redraw runs after the lock is released.
    bool current = false;
    {
        podoSyncCriticalBlock block(&editorLock);
        for (int32_t c = 0; c < channelCount; ++c) {
            // A channel of -1 clears every channel; any other value clears only that channel, and
            // a value out of range clears none.
            if (channel != -1 && c != channel)
                continue;
            for (uint8_t &key : keyStates[c])
                key = 0;
            current = current || c == currentChannel;
        }
    }
    if (current)
        refreshKeys();
}

void Quorix_Editor::refreshKey(int32_t keyIndex)
{
    if (keyIndex < 0 || keyIndex >= keyCount)
        return;
    // Reads the current channel's copy under the lock, then sets both the white and the black
    // control of the index; a null control is skipped.
    bool held;
    {
        podoSyncCriticalBlock block(&editorLock);
        held = keyStates[currentChannel][keyIndex] != 0;
    }
    for (CControl *key : {whiteKeyControls[keyIndex], blackKeyControls[keyIndex]})
        if (key)
            key->setValue(held ? 1.0f : 0.0f);
}

void Quorix_Editor::refreshKeys()
{
    for (int32_t i = 0; i < keyCount; ++i)
        refreshKey(i);
}

void Quorix_Editor::setWheelValue(int32_t channel, int32_t wheel, float value)
{
    // Wheel 0 is pitch and wheel 1 is modulation; any other wheel, or a channel out of range, is
    // ignored.
    if (channel < 0 || channel >= channelCount || wheel < 0 || wheel > 1)
        return;
    {
        podoSyncCriticalBlock block(&editorLock);
        wheelValues[channel][wheel] = value;
    }
    // Only the current channel's value is posted to its wheel control; other channels' values wait
    // for refreshWheels after a channel change.
    if (channel == currentChannel)
        postFloat(wheel == 0 ? editorTag::pitchWheel : editorTag::modulationWheel, value);
}

void Quorix_Editor::refreshWheels()
{
    float pitch, modulation;
    {
        podoSyncCriticalBlock block(&editorLock);
        pitch = wheelValues[currentChannel][0];
        modulation = wheelValues[currentChannel][1];
    }
    if (pitchWheel)
        pitchWheel->setValue(pitch);
    if (modulationWheel)
        modulationWheel->setValue(modulation);
}

void Quorix_Editor::showParameterInLcd(int32_t tag, bool force)
{
    // While lcdEnabled is false (selectChannel and selectDrumSlot clear it during bulk updates),
    // nothing is shown.
    if (!lcdEnabled || tag < 0 || tag > kLastParameterIndex)
        return;
    if (!force)
        resolveTagParameter(tag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // An unforced request for the tag already shown does nothing; clearLcd sets lcdTag to -1, so
    // the next request after it always redraws.
    if (tag == lcdTag && !force)
        return;
    lcdTag = tag;
    char name[kParameterTextSize] = {}, value[kParameterTextSize] = {}, unit[kParameterTextSize] = {};
    engine->parameterName(tag, name, kNameStyleChannel);
    engine->parameterDisplayString(tag, value);
    engine->parameterUnit(tag, unit);
    setLabelText(lcdNameLabel, name);
    // With a unit, the value field reads the value, a space and the unit; without one, it reads
    // the value alone.
    if (unit[0]) {
        const std::string both = std::string(value) + " " + unit;
        setLabelText(lcdValueField, both.c_str());
    } else {
        setLabelText(lcdValueField, value);
    }
}

void Quorix_Editor::clearLcd()
{
    lcdFocusResetPending = true;
    lcdTag = -1;
    setLabelText(lcdNameLabel, "");
    setLabelText(lcdValueField, "");
}

void Quorix_Editor::refreshAll()
{
    // Nothing can be redrawn until the frame exists.
    if (!frame)
        return;
    updateChannelButtons(-1);
    refreshWheels();
    // -1 clears the held keys of every channel, and below the note LEDs of every channel, not only
    // those of the current one.
    clearKeyStates(-1);
    // The voice peak and its label are reset before the engine is asked for a fresh voice count.
    voicePeak = 0;
    setLabelText(voiceCountLabels[2], "0");
    engine->updateVoiceCount(1);
    clearLcd();
    clearNoteDisplays(-1);
    for (int32_t c = 0; c < channelCount; ++c)
        setSequencerPosition(c, 0);
    refreshSetupPage();
    frame->invalid();
}

void Quorix_Editor::selectChannel(int32_t channel)
{
    if (channel < 0 || channel >= channelCount)
        return;
    if (channel != currentChannel) {
        // In priority mode, leaving a channel silences every channel in its linked span that still
        // has voices.
        if (engine->getPriorityMode()) {
            int32_t first = currentChannel, last = currentChannel;
            engine->getLinkedChannelSpan(currentChannel, &first, &last);
            for (int32_t c = first; c <= last; ++c)
                if (engine->getChannelVoiceCount(c) != 0)
                    engine->allSoundOff(c, 0.0f);
        }
        // Reset only when the channel really changes; selecting the same channel keeps the count.
        recalledChannelCount = 0;
    }
    // The strip is retagged with the new channel's mode before currentChannel changes, so its
    // value areas point at the new channel's parameters.
    retagChannelStrip(channel, engine->getChannelMode(channel));
    {
        // currentChannel is written under editorLock because refreshKey, refreshWheels and the
        // drum LED code read their per-channel arrays under the same lock.
        podoSyncCriticalBlock block(&editorLock);
        currentChannel = channel;
    }
    engine->setCurrentChannel(channel);
    if (!frame || !editorOpen)
        return;
    // The LCD stays off while the pages are refilled, so the values pushed below are not shown
    // there one by one; clearLcd then leaves it blank.
    lcdEnabled = false;
    if (pageShown[pageBrowser]) {
        onProgramChanged(-1);
    } else if (anyPageShown({pageSequencer, pageMelodyEdit, pageDrumEdit})) {
        engine->applyChannelParameters(channel, false, false);
        // When the drum page is shown, its selection LED moves to the new channel's selected slot.
        if (shownEditMode == 1 && pageShown[pageDrumEdit]) {
            clearDrumSlotSelection();
            selectDrumSlot(engine->getSelectedDrumSlot(channel), false, 0.0f);
        }
    }
    refreshAssignmentOverlay(false);
    refreshWheels();
    refreshKeys();
    updateChannelButtons(-1);
    clearLcd();
    lcdEnabled = true;
}

// The value-entry areas of the edit pages' channel strip follow the channel; the strip's own
// controls are the edit pages' (retagChannelStrip may be extended there).
void Quorix_Editor::retagChannelStrip(int32_t channel, int32_t mode)
{
    // Only modes 0 and 1 have a strip.
    if (mode < 0 || mode > 1)
        return;
    // Columns 17 to 36 of the mode's row of 20 grid areas; for example, mode 1, column 17 uses
    // area 37 and gets tag channel * kChannelParameterCount + 17.
    for (int32_t column = 17; column <= 36; ++column)
        if (vgcArea *area = gridAreaTable[mode * 20 + column])
            area->setTag(channel * kChannelParameterCount + column);
    // The strips' level, pan, voice, transpose, bus and send controls carry their channel's own
    // parameters (the dispatch shifts only the insert-effect ones); both strips, as a mode change
    // shows the other page without a channel change.
    for (auto &strip : editStripControls)
        for (CControl *control : strip)
            if (control && control->getTag() >= 17) {
                // Recovers the local index from a tag of any channel: tag channel *
                // kChannelParameterCount + local gives back local whenever local lies from 17 up
                // to kChannelParameterCount + 16.
                const int32_t local = (control->getTag() - 17) % kChannelParameterCount + 17;
                if (local >= local::Volume && local < local::InsertOn)
                    control->setTag(channel * kChannelParameterCount + local);
            }
}

void Quorix_Editor::updateChannelButtons(int32_t channel)
{
    if (!frame || !editorOpen)
        return;
    // A negative channel redraws every channel row; otherwise only the one given is redrawn.
    const int32_t first = channel < 0 ? 0 : channel;
    const int32_t last = channel < 0 ? channelCount - 1 : channel;
    for (int32_t k = first; k <= last && k < channelCount; ++k) {
        const bool on = engine->getChannelOn(k) != 0;
        CColor colour = vgcSkinColor(on ? skinFontDefault : skinFontDisabled);
        // Image names are built from parts: a drum channel that is on and not current gets
        // channel-drum-normal, a current one channel-drum-selected.
        std::string image = engine->getChannelMode(k) == 1 ? "channel-drum" : "channel-melody";
        std::string nameImage = "channel-name";
        auto *name = dynamic_cast<CParamDisplay *>(channelControls[k][nameField]);
        if (k == currentChannel) {
            if (name)
                editorbuild::setTextColour(name, vgcSkinColor(engine->getPriorityMode() ? skinFontSecond : skinFontHighlight));
            colour = vgcSkinColor(skinFontHighlight);
            image += "-selected";
            nameImage += "-selected";
        } else {
            if (name)
                editorbuild::setTextColour(name, colour);
            image += on ? "-normal" : "-off";
            // On the browser page, the channels after the current one within combiSpan are marked
            // as combi; for example, current 3 with span 4 marks 4, 5 and 6.
            const int32_t span = pageShown[pageBrowser] ? combiSpan() : 0;
            if (span > 0 && k > currentChannel && k < currentChannel + span) {
                image += "-combi";
                nameImage += "-selected-combi";
            }
        }
        if (channelControls[k][modeButton])
            setControlImage(channelControls[k][modeButton], image.c_str());
        if (channelControls[k][nameField])
            setControlImage(channelControls[k][nameField], nameImage.c_str());
        for (int32_t entry : {levelText, panText, voiceLimitText, transposeText, outputBusList})
            if (auto *box = dynamic_cast<CParamDisplay *>(channelControls[k][entry]))
                editorbuild::setTextColour(box, colour);
        // The sends are greyed on channels routed to bus 1, whether or not the channel is on.
        const CColor sendColour = engine->getChannelOutputBus(k) == 1 ? vgcSkinColor(skinFontDisabled) : colour;
        for (int32_t entry : {chorusSendText, reverbSendText})
            if (auto *box = dynamic_cast<CParamDisplay *>(channelControls[k][entry]))
                editorbuild::setTextColour(box, sendColour);
    }
}

void Quorix_Editor::stepPitch(int32_t index, int32_t delta)
{
    // In drum mode index is a drum slot; in melody mode it is 0 or 1, one of the two oscillators.
    const bool drum = engine->getChannelMode(currentChannel) == 1;
    if (drum ? (index < 0 || index >= drumSlotCount) : (index < 0 || index > 1))
        return;
    // Each drum slot has 17 parameters, so slot n's semitone is at DrumSemitone + 17n.
    const int32_t local = drum ? local::DrumSemitone + 17 * index : local::OscSemitone + index;
    const int32_t parameter = currentChannel * kChannelParameterCount + local;
    // The stored value is read in steps of 1/96 centred on 48; for example, 0.5 gives 48, plus a
    // delta of 1 gives 49, which is stored as 49/96.
    int32_t n = int32_t(std::lround(engine->getParameterValue(parameter) * 96.0)) + delta;
    // Clamped to 0 to 96, that is, 48 steps either side of the centre.
    if (n - 48 > 48)
        n = 96;
    else if (n - 48 < -48)
        n = 0;
    engine->setParameterValue(parameter, float(n) * 0.010416667f);
}

void Quorix_Editor::openManual()
{
    // Only a manual in the application folder is tried.
    podoStr path = engine->getPaths().appFolder;
    path += "Quorix.pdf";
    // A button that does nothing leaves the user guessing: say why.
    if (!podo::pathExists(path))
        podo::showError(podoStr("The manual is missing."), path, podoStr("Kestrane Quorix"), getWindow());
    else if (!podo::shellOpen(path))
        podo::showError(podoStr("The manual cannot be opened: no program to show a PDF answered."), path,
                        podoStr("Kestrane Quorix"), getWindow());
}
