// The editor on an engine, headless: opening shows the return page; a click on a control reaches
// the engine parameter of its channel; an engine change reaches the controls on the next idle.
#include "editor/tests/EditorTestSupport.h"

#include "editor-framework/controls/vgcButtons.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "editor-framework/podoSkin.h"
#include "engine/ParameterIndex.h"
#include "foundation/podoDesktop.h"
#include "gui/CFrame.h"
#include "gui/COptionMenu.h"
#include "gui/CViewContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace editor_roads_test {

using namespace editortest;
using namespace engine;
using namespace qgui;

namespace {

using Roads = OpenEditor;

TEST_F(Roads, OpeningShowsTheMainPagesAndTheMixerOnce)
{
    EXPECT_TRUE(editor->isEditorOpen());
    EXPECT_TRUE(editor->isPageShown(pageChannelList));
    EXPECT_TRUE(editor->isPageShown(pageKeyboard));
    EXPECT_TRUE(editor->isPageShown(pageMixer));
    for (int32_t page : {pageBrowser, pageSequencer, pageMelodyEdit, pageDrumEdit, pageSetup})
        EXPECT_FALSE(editor->isPageShown(page)) << page;
    EXPECT_EQ(editor->pageButtons[0]->getValue(), 1.0f);
    // The shared LCD belongs to the mixer's container while the mixer is shown.
    EXPECT_EQ(editor->lcdValueField->getParentView(), editor->getPage(pageMixer));
    // Already open: a second open is refused and changes nothing.
    EXPECT_FALSE(editor->onOpen(nullptr));
    EXPECT_TRUE(editor->isPageShown(pageMixer));
}

TEST_F(Roads, ClicksReachTheEngineParameterOfTheirChannel)
{
    const float before = engine->getParameterValue(ch(3, local::On));
    click(editor->getChannelControl(3, Quorix_Editor::numberButton));
    const float after = engine->getParameterValue(ch(3, local::On));
    EXPECT_NE(after, before);
    const std::vector<EngineCall> calls = engine->take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, EngineCall::automated);
    EXPECT_EQ(calls[0].a, ch(3, local::On));

    // The mode button of a row switches that channel's sequencer.
    click(editor->getChannelControl(6, Quorix_Editor::modeButton));
    EXPECT_EQ(engine->getParameterValue(ch(6, local::SeqOn)), 1.0f);

    // The chorus switch of the channel list's block is master parameter 7.
    const float chorus = engine->getParameterValue(master::ChorusOn);
    click(editor->systemEffectControls[0][0]);
    EXPECT_NE(engine->getParameterValue(master::ChorusOn), chorus);
}

TEST_F(Roads, EngineChangesReachTheControlsOnIdle)
{
    CControl *fader = editor->getChannelControl(5, Quorix_Editor::levelFader);
    engine->setParameterValue(ch(5, local::Volume), 0.25f);
    EXPECT_NE(fader->getValue(), 0.25f); // nothing before the idle
    settle();
    EXPECT_EQ(fader->getValue(), 0.25f);
    char display[64] = {};
    engine->parameterDisplayString(ch(5, local::Volume), display);
    EXPECT_EQ(text(editor->getChannelControl(5, Quorix_Editor::levelText)), display);
    // The LCD echoes the parameter that changed.
    EXPECT_EQ(editor->lcdTag, ch(5, local::Volume));

    struct Case {
        int32_t index;
        float value;
        int32_t channel, entry;
        const char *shown;
    } cases[] = {
        {ch(2, local::VoiceLimit), 0.0f, 2, Quorix_Editor::voiceLimitText, "LEG"},
        {ch(2, local::VoiceLimit), 1.0f / 64, 2, Quorix_Editor::voiceLimitText, "RET"},
        {ch(2, local::VoiceLimit), 16.0f / 64, 2, Quorix_Editor::voiceLimitText, "16"},
        {ch(9, local::Transpose), 0.5f, 9, Quorix_Editor::transposeText, "0"},
        {ch(9, local::Transpose), 60.0f / 96, 9, Quorix_Editor::transposeText, "+12"},
        {ch(9, local::Transpose), 0.0f, 9, Quorix_Editor::transposeText, "-48"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        engineSets(c.index, c.value);
        EXPECT_EQ(text(editor->getChannelControl(c.channel, c.entry)), c.shown);
    }
}

// Notifications a full ring dropped leave the editor out of step: the next idle reads every value
// again, and the controls show what the engine holds.
TEST_F(Roads, ChangesAFullRingDroppedShowAfterTheNextIdle)
{
    CControl *fader = editor->getChannelControl(5, Quorix_Editor::levelFader);
    CControl *pan = editor->getChannelControl(3, Quorix_Editor::panFader);
    const int32_t room = editor->queueCapacity() - editor->queuePending();
    for (int32_t i = 0; i < room; ++i)
        editor->postMessage(40000, 0); // a tag no control carries
    engine->setParameterValue(ch(5, local::Volume), 0.25f);
    engine->setParameterValue(ch(3, local::Pan), 0.75f);
    ASSERT_EQ(editor->queueDropped(), 2);
    settle();
    EXPECT_EQ(fader->getValue(), 0.25f);
    EXPECT_EQ(pan->getValue(), 0.75f);
}

TEST_F(Roads, MasterValuesShowAsTheirTexts)
{
    struct Case {
        int32_t index;
        float value;
        const char *shown;
    } cases[] = {
        {master::Tune, 1.0f, "466.2"}, {master::Tune, 0.0f, "415.3"}, {master::Tune, 0.5f, "440.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        engineSets(c.index, c.value);
        EXPECT_EQ(text(editor->masterTuneField), c.shown);
    }
}

TEST_F(Roads, NothingChangesWhileTheEditorIsClosed)
{
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->isEditorOpen());
    for (int32_t page = 0; page < editorPageCount; ++page)
        EXPECT_FALSE(editor->isPageShown(page));
    CControl *fader = editor->getChannelControl(1, Quorix_Editor::levelFader);
    const float shown = fader->getValue();
    engine->setParameterValue(ch(1, local::Volume), shown > 0.5f ? 0.1f : 0.9f);
    editor->idle();
    EXPECT_EQ(fader->getValue(), shown);
}

// Hosts suspend and resume from other threads than the interface thread (the audio thread, at the
// end of a song): the view drops its focus and clears its note lights only at the next idle, on the
// interface thread; there a suspend reaches it at once.
TEST_F(Roads, ASuspendOrResumeFromAnotherThreadReachesTheViewAtTheNextIdle)
{
    podo::setUserInterfaceThread(); // as the module entry records this thread
    CFrame *frame = editor->getFrame();
    CControl *light = editor->drumHitLeds[0];
    ASSERT_NE(light, nullptr);
    for (intptr_t running : {1, 0}) {
        SCOPED_TRACE(running ? "resume" : "suspend");
        frame->setFocusView(editor->lcdValueField);
        light->setValue(1.0f);
        std::thread([&] { engine->dispatcher(effMainsChanged, 0, running, nullptr, 0.0f); }).join();
        EXPECT_EQ(frame->getFocusView(), editor->lcdValueField) << "the host's thread touched the view";
        EXPECT_EQ(light->getValue(), 1.0f);
        editor->idle();
        EXPECT_EQ(frame->getFocusView(), nullptr);
        EXPECT_EQ(light->getValue(), 0.0f);
    }
    engine->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    frame->setFocusView(editor->lcdValueField);
    engine->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(frame->getFocusView(), nullptr) << "a suspend on the interface thread waits for no idle";
}

TEST_F(Roads, MasterParameterSixChoosesTheView)
{
    struct Case {
        float value;
        int32_t page;
    } cases[] = {
        {0.25f, pageBrowser}, {0.6f, pageSequencer}, {0.625f, pageMelodyEdit}, {1.0f, pageSetup}, {0.0f, pageMixer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        engineSets(master::Page, c.value);
        for (int32_t page = pageMixer; page < editorPageCount; ++page)
            EXPECT_EQ(editor->isPageShown(page), page == c.page) << page;
    }
}

TEST_F(Roads, PageButtonsSwitchTheViewWithoutReportingToTheHost)
{
    click(editor->pageButtons[2]);
    const std::vector<EngineCall> calls = engine->take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, EngineCall::plain);
    EXPECT_EQ(calls[0].a, master::Page);
    EXPECT_EQ(calls[0].value, 0.5f);
    settle();
    EXPECT_TRUE(editor->isPageShown(pageSequencer));
    EXPECT_FALSE(editor->isPageShown(pageMixer));
    EXPECT_EQ(editor->pageButtons[2]->getValue(), 1.0f);
    EXPECT_EQ(editor->pageButtons[0]->getValue(), 0.0f);
    // The LCD went with the mixer.
    EXPECT_EQ(editor->lcdValueField->getParentView(), nullptr);
}

TEST_F(Roads, TheEditViewFollowsTheChannelMode)
{
    engineSets(master::Page, 0.75f);
    EXPECT_TRUE(editor->isPageShown(pageMelodyEdit));
    engineSets(ch(0, local::Mode), 1.0f); // the current channel becomes a drum kit
    engineSets(master::Page, 0.75f);
    EXPECT_TRUE(editor->isPageShown(pageDrumEdit));
    EXPECT_FALSE(editor->isPageShown(pageMelodyEdit));
    EXPECT_EQ(editor->lcdValueField->getParentView(), editor->getPage(pageDrumEdit));
}

TEST_F(Roads, PlayKeyboardPlaysTheCurrentChannelOnce)
{
    CControl *key = editor->whiteKeyControls[60 - 21];
    const CRect r = windowRect(key);
    const CPoint middle((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    screen->mouseDown(middle);
    screen->mouseUp(middle);
    std::vector<EngineCall> calls = engine->take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, EngineCall::noteOn);
    EXPECT_EQ(calls[0].c, 60);
    EXPECT_GE(calls[0].value, 7.0f);
    EXPECT_LE(calls[0].value, 127.0f);
    EXPECT_EQ(calls[1].kind, EngineCall::noteOff);
    EXPECT_EQ(calls[1].c, 60);

    // A key the engine reports for another channel changes nothing shown and plays nothing.
    editor->setKeyState(4, 62, 100.0f, false);
    EXPECT_TRUE(engine->take().empty());
    EXPECT_EQ(editor->whiteKeyControls[62 - 21]->getValue(), 0.0f);
    // For the current channel it lights the key, once.
    editor->setKeyState(0, 62, 100.0f, false);
    EXPECT_EQ(editor->whiteKeyControls[62 - 21]->getValue(), 1.0f);
}

TEST_F(Roads, ActivityLedGoesOutAfterItsTime)
{
    engineSets(ch(2, local::On), 1.0f);
    settle();
    editor->postFloat(editorTag::channelActivity + 2, 0.0f);
    editor->onIdle();
    CControl *led = editor->getChannelControl(2, Quorix_Editor::activityIndicator);
    EXPECT_EQ(led->getValue(), 1.0f);
    editor->onTimer(0.0f); // no time passed
    editor->onTimer(0.033f);
    editor->onTimer(0.033f);
    EXPECT_EQ(led->getValue(), 1.0f);
    editor->onTimer(0.033f);
    EXPECT_EQ(led->getValue(), 0.0f);
    EXPECT_EQ(editor->channelLedTimers[2], 0.0f);
    // An unknown step counts as 0.033 s.
    editor->postFloat(editorTag::channelActivity + 2, 0.0f);
    editor->onIdle();
    for (int i = 0; i < 3; ++i)
        editor->onTimer(-1.0f);
    EXPECT_EQ(led->getValue(), 0.0f);
}

// A click anywhere on a channel's activity light stops that channel's notes, and anywhere on a link
// box links its channel: neither control lies under another, the next row's link box included.
TEST_F(Roads, EachChannelLightAndLinkBoxTakesEveryClickOnIt)
{
    for (int32_t c = 0; c < Quorix_Editor::channelCount; ++c) {
        for (int32_t entry : {Quorix_Editor::activityIndicator, Quorix_Editor::linkButton}) {
            CControl *control = editor->getChannelControl(c, entry);
            if (!control)
                continue;
            const CRect r = windowRect(control);
            int32_t elsewhere = 0;
            for (CCoord y = r.top; y < r.bottom; ++y)
                for (CCoord x = r.left; x < r.right; ++x)
                    if (editor->getFrame()->getViewAt(CPoint(x + 0.5, y + 0.5), true, true) != control)
                        ++elsewhere;
            EXPECT_EQ(elsewhere, 0) << "channel " << c + 1 << (entry == Quorix_Editor::linkButton ? " link" : " light");
        }
    }
}

// While a song plays: only what the user does lights.
TEST_F(Roads, LightsShowWhatTheUserDidNotWhatElseMoved)
{
    // A channel switched off may flash as its notes are silenced, and goes dark even when no audio
    // comes to time the flash out; a channel that is on keeps its light until audio has played.
    editor->postFloat(editorTag::channelActivity + 3, 0.0f);
    editor->postFloat(editorTag::channelActivity + 4, 0.0f);
    settle();
    CControl *led = editor->getChannelControl(3, Quorix_Editor::activityIndicator);
    CControl *onLed = editor->getChannelControl(4, Quorix_Editor::activityIndicator);
    ASSERT_EQ(led->getValue(), 1.0f);
    if (engine->getParameterValue(ch(3, local::On)) >= 0.5f)
        click(editor->getChannelControl(3, Quorix_Editor::numberButton));
    if (engine->getParameterValue(ch(4, local::On)) < 0.5f)
        click(editor->getChannelControl(4, Quorix_Editor::numberButton));
    ASSERT_LT(engine->getParameterValue(ch(3, local::On)), 0.5f);
    settle();
    for (int i = 0; i < 4; ++i)
        editor->onTimer(0.0f);
    EXPECT_EQ(led->getValue(), 0.0f);
    EXPECT_EQ(onLed->getValue(), 1.0f);

    // The engine's beat never makes PANIC look pressed, and a press while a song plays always stops
    // the notes: a switch lit by the beat would turn off under the click and stop nothing.
    for (float beat : {1.0f, 0.67f, 0.0f}) {
        editor->postFloat(editorTag::panic, beat);
        settle();
        EXPECT_EQ(editor->panicSwitch->getValue(), 0.0f) << beat;
        engine->take();
        click(editor->panicSwitch);
        settle();
        const std::vector<EngineCall> calls = engine->take();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [](const EngineCall &c) { return c.kind == EngineCall::allNotesOff; }))
            << beat;
    }
}

// The LCD shows every parameter that changes, a song's controllers (here as the host sets them)
// included, except while a value is typed into it: that value belongs to the parameter the user opened.
TEST_F(Roads, TheLcdEchoesEveryChangeButKeepsAValueBeingTyped)
{
    ConfigurationBlock configuration;
    engine->getConfiguration(&configuration);
    configuration.hoverDisplay = 0;
    engine->setConfiguration(&configuration);
    editor->configurationCopy = configuration;
    editor->clearLcd();
    engineSets(ch(9, local::ChorusSend), 0.5f);
    EXPECT_EQ(text(editor->lcdNameLabel), "CH10:Chan.SFX.Chorus");
    CControl *level = editor->getChannelControl(1, Quorix_Editor::levelFader);
    level->setValue(0.3f);
    editor->valueChanged(level);
    settle();
    EXPECT_EQ(text(editor->lcdNameLabel), "CH02:Chan.Volume");
    engineSets(ch(9, local::ChorusSend), 0.25f);
    EXPECT_EQ(text(editor->lcdNameLabel), "CH10:Chan.SFX.Chorus");

    engineSets(ch(1, local::ChorusSend), 0.0f);
    engineSets(ch(9, local::ReverbSend), 0.5f);
    CControl *knob = editor->getChannelControl(1, Quorix_Editor::chorusSendKnob);
    const CRect r = windowRect(knob);
    screen->doubleClick(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_EQ(editor->getFrame()->getFocusView(), editor->lcdValueField);
    screen->typeText("2");
    engineSets(ch(9, local::ReverbSend), 0.25f);
    EXPECT_EQ(text(editor->lcdNameLabel), "CH02:Chan.SFX.Chorus");
    screen->typeText("0");
    VstKeyCode enter{};
    enter.virt = VKEY_RETURN;
    screen->keyDown(enter);
    settle();
    EXPECT_NEAR(engine->getParameterValue(ch(1, local::ChorusSend)), 0.2f, 1e-4f);
    EXPECT_EQ(engine->getParameterValue(ch(9, local::ReverbSend)), 0.25f) << "the song's value stays";
    // Once the entry is done the LCD follows the song again.
    engineSets(ch(9, local::ReverbSend), 0.5f);
    EXPECT_EQ(text(editor->lcdNameLabel), "CH10:Chan.SFX.Reverb");
}

TEST_F(Roads, VoiceCountShowsBothCountsAndThePeak)
{
    editor->showVoiceCount((3u << 16) | 16u);
    EXPECT_EQ(text(editor->voiceCountLabels[0]), "3");
    EXPECT_EQ(text(editor->voiceCountLabels[1]), "16");
    EXPECT_EQ(text(editor->voiceCountLabels[2]), "16");
    editor->showVoiceCount(5u);
    EXPECT_EQ(text(editor->voiceCountLabels[0]), "");
    EXPECT_EQ(text(editor->voiceCountLabels[1]), "5");
    EXPECT_EQ(text(editor->voiceCountLabels[2]), "16");
}

} // namespace

namespace {

TEST_F(Roads, HoverShowsTheParameterUnderTheMouseInTheLcd)
{
    ConfigurationBlock configuration;
    engine->getConfiguration(&configuration);
    configuration.hoverDisplay = 1;
    engine->setConfiguration(&configuration);
    const CRect r = windowRect(editor->getChannelControl(7, Quorix_Editor::panFader));
    screen->mouseMove(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    editor->idle();
    EXPECT_EQ(editor->lcdTag, ch(7, local::Pan));
    char name[64] = {};
    engine->parameterName(ch(7, local::Pan), name, 0);
    EXPECT_EQ(text(editor->lcdNameLabel), name);
    configuration.hoverDisplay = 0;
    engine->setConfiguration(&configuration);
}

TEST_F(Roads, GlissandoOnThePlayKeyboardPlaysTheNewKeyBeforeReleasingTheOld)
{
    const CRect a = windowRect(editor->whiteKeyControls[60 - 21]);
    const CRect b = windowRect(editor->whiteKeyControls[62 - 21]);
    const double y = a.top + 10;
    screen->mouseDown(CPoint((a.left + a.right) / 2, y));
    screen->mouseMove(CPoint((b.left + b.right) / 2, y), kLButton);
    editor->idle();
    const std::vector<EngineCall> calls = engine->take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, EngineCall::noteOn);
    EXPECT_EQ(calls[0].c, 60);
    EXPECT_EQ(calls[1].kind, EngineCall::noteOn);
    EXPECT_EQ(calls[1].c, 62);
    EXPECT_EQ(calls[2].kind, EngineCall::noteOff);
    EXPECT_EQ(calls[2].c, 60);
    screen->mouseUp(CPoint((b.left + b.right) / 2, y));
}

TEST(EditorLifetime, TheLastInstancesEditorReleasesTheSharedFonts)
{
    auto first = std::make_unique<EditorEngine>();
    auto second = std::make_unique<EditorEngine>();
    first->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    second->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    ASSERT_NE(sharedFontMedium, nullptr);
    second.reset();
    EXPECT_NE(sharedFontMedium, nullptr);
    first.reset();
    EXPECT_EQ(sharedFontMedium, nullptr);
}

} // namespace

namespace {

// Each mixer row as the user meets it: it shows its own channel's values, offers the two buses, and a
// click on its transpose text reaches that channel's transpose; only the first row shows assignments
// and only the rows below the first carry a link button.
TEST_F(Roads, MixerRowsAsBuilt)
{
    for (int32_t c = 0; c < Quorix_Editor::channelCount; ++c)
        engineSets(ch(c, local::VoiceLimit), float(2 + c % 60) / 64.0f);
    for (int32_t c = 0; c < Quorix_Editor::channelCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(text(editor->getChannelControl(c, Quorix_Editor::voiceLimitText)), std::to_string(2 + c % 60))
            << "the row shows its own channel";
        auto *level = dynamic_cast<vgcGroup *>(editor->getChannelControl(c, Quorix_Editor::levelFader));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->getValueLabel() != nullptr, c == 0);
        EXPECT_FLOAT_EQ(level->asControl()->getDefaultValue(), 0.70710683f);
        auto *bus = dynamic_cast<COptionMenu *>(editor->getChannelControl(c, Quorix_Editor::outputBusList));
        ASSERT_NE(bus, nullptr);
        ASSERT_EQ(bus->getNbEntries(), 2);
        EXPECT_EQ(bus->getEntry(0)->getTitle(), "main");
        EXPECT_EQ(bus->getEntry(1)->getTitle(), "sub");
        // The wheel turned over the transpose text's lower half moves that channel's transpose and no other.
        CControl *transpose = editor->getChannelControl(c, Quorix_Editor::transposeText);
        const CRect shown = windowRect(transpose);
        const float before = engine->getParameterValue(ch(c, local::Transpose));
        const float neighbour = engine->getParameterValue(ch((c + 1) % Quorix_Editor::channelCount, local::Transpose));
        const std::string was = text(transpose);
        editor->getFrame()->onWheel(CPoint((shown.left + shown.right) / 2, shown.top + 16), 1.0f, 0);
        settle();
        EXPECT_GT(engine->getParameterValue(ch(c, local::Transpose)), before);
        EXPECT_EQ(engine->getParameterValue(ch((c + 1) % Quorix_Editor::channelCount, local::Transpose)), neighbour);
        EXPECT_NE(text(transpose), was) << "the row shows the new transpose";
        EXPECT_EQ(editor->getChannelControl(c, Quorix_Editor::linkButton) != nullptr, c > 0);
    }
}

} // namespace

namespace {

// The mixer's texts of a switched-off channel and of the current channel are drawn in their colours.
TEST_F(Roads, OffAndCurrentChannelsAreDrawnInTheirColours)
{
    const CColor normal = vgcSkinColor(skinFontDefault), off = vgcSkinColor(skinFontDisabled),
                 current = vgcSkinColor(skinFontHighlight);
    editor->selectChannel(2);
    engineSets(ch(5, local::On), 0.0f);
    engineSets(ch(6, local::On), 1.0f);
    editor->updateChannelButtons(-1);
    struct Case {
        int32_t channel;
        CColor drawn;
        std::vector<CColor> absent; // the dim colour is left out: the edges of bright text blend into it
    } cases[] = {{5, off, {normal, current}}, {6, normal, {current}}, {2, current, {normal}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        CControl *level = editor->getChannelControl(c.channel, Quorix_Editor::levelText);
        ASSERT_NE(level, nullptr);
#ifdef _WIN32
        // The system's hinted glyphs cover less of a pixel than cairo's at this small size.
        EXPECT_LE(nearestTo(level, c.drawn), 48);
#else
        EXPECT_LE(nearestTo(level, c.drawn), 24);
#endif
        for (const CColor &other : c.absent)
            EXPECT_GT(nearestTo(level, other), 60);
    }
}

// A double click on a knob opens its value in the display with the whole text selected: typing 20 and
// Return replaces it, and the knob's parameter becomes 20 %.
TEST_F(Roads, TypingIntoAKnobsOpenedValueReplacesIt)
{
    engineSets(ch(1, local::ChorusSend), 0.0f);
    CControl *knob = editor->getChannelControl(1, Quorix_Editor::chorusSendKnob);
    const CRect r = windowRect(knob);
    screen->doubleClick(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_EQ(editor->getFrame()->getFocusView(), editor->lcdValueField);
    // The knob turns in the circular mode: the double click's first click set it to the pointer's
    // angle, and the entry opens on that value.
    char shown[64] = {};
    engine->parameterDisplayString(ch(1, local::ChorusSend), shown);
    EXPECT_EQ(text(editor->lcdValueField), std::string(shown) + " %");
    screen->typeText("20");
    VstKeyCode enter{};
    enter.virt = VKEY_RETURN;
    screen->keyDown(enter);
    settle();
    EXPECT_EQ(editor->getFrame()->getFocusView(), nullptr);
    EXPECT_NEAR(engine->getParameterValue(ch(1, local::ChorusSend)), 0.2f, 1e-4f);
    engine->parameterDisplayString(ch(1, local::ChorusSend), shown);
    EXPECT_STREQ(shown, "20.0");
}

} // namespace

} // namespace editor_roads_test


