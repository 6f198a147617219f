// The editor frame: open and close with the window gate, the value-change road to the host procedure,
// keys while a text field is edited, zoom limits, the timer from the audio processed, host window size.
#include "editor-framework/controls/vgcTextLabel.h"
#include "editorTestSupport.h"
#include "foundation/podoDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qgui;
using namespace edtest;

namespace {

struct HostCall {
    int64_t tag;
    float value;
};
// Every call of hostProcedure appends here, so each case clears it before the call it checks.
std::vector<HostCall> hostCalls;

// Records a as the tag and b, read through bitsToFloat, as the value of one host call.
intptr_t hostProcedure(void *, int64_t a, int64_t b, int64_t)
{
    hostCalls.push_back({a, bitsToFloat(b)});
    return 0;
}

void registerHostProcedure(Instrument &fx)
{
    // Hands hostProcedure to the effect through the vendor-specific dispatcher code, so
    // valueChanged below ends in hostCalls.
    fx.dispatcher(effVendorSpecific, vstFourCC("host"), vstFourCC("pSPr"), reinterpret_cast<void *>(&hostProcedure),
                  0.0f);
}

struct Key {
    int32_t virt;
    bool shift, alternate, command, control;
};

class TestEditor : public podoVSTEditor
{
public:
    using podoVSTEditor::onKeyDown;
    using podoVSTEditor::podoVSTEditor;

    bool onOpen(void *) override
    {
        ++opens;
        // Returning accept lets a test refuse the open; open then returns false and leaves no
        // frame.
        return accept;
    }
    void onClose() override
    {
        ++closes;
        podoVSTEditor::onClose();
    }
    void onTimer(float seconds) override { timer.push_back(seconds); }
    bool onKeyDown(VstKeyCode key, bool shift, bool alternate, bool command, bool control) override
    {
        keys.push_back({key.virt, shift, alternate, command, control});
        return true;
    }
    void preValueChanged(CControl *control, int32_t &tag, float &value) override
    {
        // tag and value are references, so whatever the hook writes is what the rest of
        // valueChanged sees.
        if (rewrite)
            rewrite(control, tag, value);
    }

    bool accept = true;
    int opens = 0, closes = 0;
    std::vector<float> timer;
    std::vector<Key> keys;
    std::function<void(CControl *, int32_t &, float &)> rewrite;
};

// Counts the times the editor sets its value.
struct CountingControl : CControl {
    using CControl::CControl;
    int sets = 0;
    // setValueRaw bypasses this count, so sets counts only the setValue calls valueChanged makes.
    void setValue(float v) override
    {
        ++sets;
        CControl::setValue(v);
    }
};

} // namespace

TEST(EditorFrame, ARefusedOpenLeavesNothingBehindAndASecondOpenIsRefused)
{
    LogCapture log;
    Instrument fx;
    TestEditor editor(&fx);
    editor.accept = false;
    EXPECT_FALSE(editor.open(nullptr));
    EXPECT_TRUE(log.has("[ERROR] VST:ed:failed to open editor."));
    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(editor.getFrame(), nullptr);
    editor.postFloat(3, 1.0f);
    EXPECT_EQ(editor.queuePending(), 0) << "closed again: posts are ignored";

    editor.accept = true;
    ASSERT_TRUE(editor.open(nullptr)) << "a refusal does not block the next open";
    ASSERT_NE(editor.getFrame(), nullptr);
    EXPECT_EQ(editor.getFrame()->getViewSize(), CRect(0, 0, 745, 595));
    EXPECT_FALSE(editor.open(nullptr));
    EXPECT_TRUE(log.has("[ERROR] VST:ed:duplicate frame."));
    EXPECT_TRUE(editor.isOpen()) << "the open frame stays";

    const int closesBefore = editor.closes;
    editor.close();
    editor.close();
    EXPECT_EQ(editor.closes, closesBefore + 2) << "a close while closed still reaches onClose";
    EXPECT_EQ(editor.getFrame(), nullptr);
}

TEST(EditorFrame, ControlSignalsAreTakenOffBeforeTheHostProcedure)
{
    struct Case {
        float reported;
        float expected;
        bool setAgain;
    };
    // The host gets only the fractional part of a signal: 9.25 reaches the host and the control as
    // 0.25, with one setValue. -1.3 and 0.5 pass unchanged, with no setValue.
    const Case cases[] = {
        {11.0f, 0.0f, true},   // a finished text edit
        {9.25f, 0.25f, true},  // a drop on a control at 0.25
        {5.4f, 0.4f, true},    // a double click at 0.4
        {7.55f, 0.55f, true},  // a wheel notch
        {-1.3f, -1.3f, false}, // the right button on a control at 0.3 passes as it is
        {0.5f, 0.5f, false},   // a plain change is not set again
    };
    Instrument fx;
    registerHostProcedure(fx);
    TestEditor editor(&fx);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        hostCalls.clear();
        // A fresh control for each case, with the editor as its listener and tag 42, so sets
        // starts at 0.
        CountingControl control(CRect(0, 0, 10, 10), &editor, 42);
        control.setValueRaw(c.reported);
        editor.valueChanged(&control);
        ASSERT_EQ(hostCalls.size(), 1u);
        EXPECT_EQ(hostCalls[0].tag, 42);
        EXPECT_NEAR(hostCalls[0].value, c.expected, 1e-6);
        EXPECT_NEAR(control.getValue(), c.expected, 1e-6);
        EXPECT_EQ(control.sets, c.setAgain ? 1 : 0);
    }

    // The concrete editor may rewrite tag and value before anything else sees them.
    hostCalls.clear();
    // The rewrite runs before the signal is taken off: 9.5 reaches the host and the control as
    // 0.5, and tag 7 replaces 42.
    editor.rewrite = [](CControl *, int32_t &tag, float &value) {
        tag = 7;
        value = 9.5f;
    };
    CountingControl control(CRect(0, 0, 10, 10), &editor, 42);
    control.setValueRaw(0.1f);
    editor.valueChanged(&control);
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].tag, 7);
    EXPECT_FLOAT_EQ(hostCalls[0].value, 0.5f);
    EXPECT_FLOAT_EQ(control.getValue(), 0.5f);
}

TEST(EditorFrame, KeysReachTheEditorWithTheirModifiersExceptWhileATextFieldIsEdited)
{
    Instrument fx;
    TestEditor editor(&fx);
    ASSERT_TRUE(editor.open(nullptr));
    COffscreenPlatform *screen = editor.getFrame()->getOffscreen();
    ASSERT_NE(screen, nullptr);

    // Each F5 press carries one modifier and is sent twice, once through the frame and once
    // through the host, giving 8 entries.
    const uint8_t modifiers[] = {MODIFIER_SHIFT, MODIFIER_ALTERNATE, MODIFIER_COMMAND, MODIFIER_CONTROL};
    for (uint8_t m : modifiers) {
        VstKeyCode key{0, VKEY_F5, m};
        EXPECT_EQ(screen->keyDown(key), 1) << "through the frame's keyboard hook";
        EXPECT_TRUE(editor.onKeyDown(key)) << "through the host";
    }
    ASSERT_EQ(editor.keys.size(), 8u);
    // Only the even entries, those from the frame's hook, are checked; flag i must be set only for
    // the i-th modifier.
    for (size_t i = 0; i < 4; ++i) {
        const Key &k = editor.keys[2 * i];
        EXPECT_EQ(k.virt, VKEY_F5);
        EXPECT_EQ(k.shift, i == 0);
        EXPECT_EQ(k.alternate, i == 1);
        EXPECT_EQ(k.command, i == 2);
        EXPECT_EQ(k.control, i == 3);
    }

    vgcTextEdit *field = editor.addTextEdit(10, 10, 100, 20, nullptr, 5, 0);
    editor.getFrame()->addView(field);
    // A click at (20, 15) opens the field's entry. From then on the host's onKeyDown returns
    // false, and neither F1 nor typed text reaches keys until Return ends the entry with the text
    // x.
    screen->click(CPoint(20, 15));
    ASSERT_TRUE(field->isEntryOpen());
    editor.keys.clear();
    VstKeyCode letter{'a', 0, 0};
    VstKeyCode f1{0, VKEY_F1, 0};
    EXPECT_FALSE(editor.onKeyDown(f1));
    screen->keyDown(f1);
    screen->typeText("x");
    EXPECT_TRUE(editor.keys.empty()) << "the field keeps the keys while it is edited";
    screen->keyDown(VstKeyCode{0, VKEY_RETURN, 0});
    EXPECT_FALSE(field->isEntryOpen());
    EXPECT_EQ(field->getText(), "x");
    EXPECT_TRUE(editor.onKeyDown(letter));
    EXPECT_EQ(editor.keys.size(), 1u);
    editor.getFrame()->removeView(field, false);
    field->forget();
}

TEST(EditorFrame, ZoomFollowsTheScreenWithinItsLimits)
{
    sizeRequests().clear();
    Instrument fx;
    TestEditor editor(&fx);
    EXPECT_EQ(editor.getDefaultZoom(), 100) << "no window yet";
    EXPECT_EQ(editor.getMaxZoom(), 300);
    ASSERT_TRUE(editor.open(nullptr));
    COffscreenPlatform *screen = editor.getFrame()->getOffscreen();

    struct DpiCase {
        double dpi;
        int32_t percent;
    };
    // The default zoom is dpi / 96 × 100: 120 dpi gives 125 % and 192 dpi gives 200 %.
    for (DpiCase c : {DpiCase{96, 100}, {120, 125}, {144, 150}, {192, 200}}) {
        screen->setScreenDPI(c.dpi);
        EXPECT_EQ(editor.getDefaultZoom(), c.percent) << c.dpi;
    }
    screen->setScreenDPI(120);
    // With the default of 125 %, the zoomed height is returned in whole pixels: 595 × 1.25 =
    // 743.75 gives 743, and the width 745 × 1.25 = 931.25 gives 931.
    EXPECT_EQ(editor.setZoom(0, 0, 0), 743) << "595 × 1.25, whole pixels";
    EXPECT_DOUBLE_EQ(editor.getFrame()->getZoom(), 1.25);
    ERect *r = nullptr;
    ASSERT_TRUE(editor.getRect(&r));
    EXPECT_EQ(r->right - r->left, 931);

    screen->setMonitorRect(CRect(0, 0, 1920, 1080));
    // A monitor 1080 high allows 1080 / 595 ≈ 1.815, taken as 182 %. The returned height 595 ×
    // 1.82 = 1082.9 is cut to 1082, while the host is asked for 1356 by 1083.
    EXPECT_EQ(editor.setZoom(500, 0, 0), 1082) << "limited to 182 %";
    EXPECT_DOUBLE_EQ(editor.getZoomFactor(), 1.82);
    EXPECT_EQ(editor.getZoomPercent(), 100) << "setZoom leaves the zoom setting alone";
    ASSERT_FALSE(sizeRequests().empty());
    EXPECT_EQ(sizeRequests().back(), std::make_pair(1356, 1083)) << "the host is asked to fit the zoomed frame";

    CView view(CRect(10, 20, 50, 60));
    editor.setZoom(150, 0, 0);
    CRect placed;
    // scaleRect offsets the view by (3, 4) and then scales by 1.5: left (10 + 3) × 1.5 = 19.5, top
    // (20 + 4) × 1.5 = 36, right 79.5, bottom 96.
    editor.scaleRect(placed, &view, 3, 4);
    EXPECT_EQ(placed, CRect(19.5, 36, 79.5, 96));

    screen->setMonitorRect(CRect(0, 0, 640, 480));
    EXPECT_EQ(editor.getMaxZoom(), 100) << "never below 100 %";

    // A window whose monitor cannot be told: the desktop's primary screen limits the zoom; with no screen
    // at all, or no desktop to ask, only the floor of 100 % is left.
    struct Screen : podo::DesktopLayer {
        // In the cases below, the answers 0 and 1 let the rect limit the zoom, and -1 leaves only
        // 100 %.
        int32_t answer = 0;
        // Read as left, top, right, bottom: the later rect {1920, 0, 3840, 1200} is 1920 wide and
        // 1200 high.
        int32_t size[4] = {0, 0, 1280, 1024};
        void *createWindow(void *, int32_t, int32_t, int32_t, int32_t) override { return nullptr; }
        void destroyWindow(void *) override {}
        void showWindow(void *, bool) override {}
        bool isWindowVisible(void *) override { return false; }
        void updateWindow(void *) override {}
        void bringToFront(void *) override {}
        void setWindowBounds(void *, int32_t, int32_t, int32_t, int32_t, bool, bool) override {}
        bool getWindowSize(void *, int32_t &, int32_t &) override { return false; }
        int32_t getMonitorRect(void *window, int32_t rect[4]) override
        {
            EXPECT_EQ(window, nullptr);
            std::copy(size, size + 4, rect);
            return answer;
        }
        float dpiScale(void *) override { return 1.0f; }
        bool setWindowText(void *, const podoStr &) override { return false; }
        int32_t messageBox(void *, const podoStr &, const podoStr &, int32_t) override { return 0; }
        uint32_t trackMenu(const podoMenu &, void *, int32_t, int32_t) override { return 0; }
        bool getClipboardText(std::string &) override { return false; }
    } desktop;
    podo::DesktopLayer *previous = podo::setDesktopLayer(&desktop);
    // An empty monitor rect sends the editor to the desktop layer. 1280 / 745 ≈ 1.718 gives 172 %,
    // and later 1200 / 595 ≈ 2.017 gives 202 %, the height being the tighter limit there.
    screen->setMonitorRect(CRect());
    EXPECT_EQ(editor.getMaxZoom(), 172) << "1280 / 745 of the screen";
    desktop.answer = 1;
    const int32_t wide[4] = {1920, 0, 3840, 1200};
    std::copy(wide, wide + 4, desktop.size);
    EXPECT_EQ(editor.getMaxZoom(), 202) << "1200 / 595 of a screen right of the origin";
    desktop.answer = -1;
    EXPECT_EQ(editor.getMaxZoom(), 100);
    // With only 100 % left, setZoom(300) returns the unzoomed 595.
    EXPECT_EQ(editor.setZoom(300, 0, 0), 595) << "no screen to grow on";
    podo::setDesktopLayer(nullptr);
    EXPECT_EQ(editor.getMaxZoom(), 100);
    podo::setDesktopLayer(previous);
}

TEST(EditorFrame, TheTimerAdvancesWithTheAudioProcessed)
{
    Instrument fx;
    TestEditor editor(&fx);
    ASSERT_TRUE(editor.open(nullptr));
    editor.idle();
    editor.idle();
    fx.runningTime = 1.5f;
    editor.idle();
    fx.runningTime = 2.0f;
    editor.idle();
    // Each timer call gets the effect's running time since the previous idle: 0 and 0, then 1.5 −
    // 0 = 1.5, then 2.0 − 1.5 = 0.5.
    EXPECT_EQ(editor.timer, (std::vector<float>{0.0f, 0.0f, 1.5f, 0.5f}));

    TestEditor alone(nullptr);
    alone.idle(); // closed: no timer, the clock still moves
    ASSERT_TRUE(alone.open(nullptr));
    // Without an effect, each idle of an open editor advances the timer by a fixed 0.033 s.
    alone.idle();
    alone.idle();
    ASSERT_EQ(alone.timer.size(), 2u);
    EXPECT_NEAR(alone.timer[0], 0.033f, 1e-6);
    EXPECT_NEAR(alone.timer[1], 0.033f, 1e-6);
}

// An editor that puts its own work into the host's idle (as the instrument's does) still drains the
// queue and runs the timer when the host's dispatcher calls idle.
TEST(EditorFrame, AnEditorOverridingIdleKeepsTheDrainAndTheTimer)
{
    struct OwnIdle : TestEditor {
        using TestEditor::TestEditor;
        int own = 0;
        void idle() override
        {
            // The base idle runs first, so the effEditIdle dispatch below drains the posted 0.75
            // into the control and fires the timer with 0.5 before the override counts.
            podoVSTEditor::idle();
            ++own;
        }
    };
    Instrument fx;
    OwnIdle editor(&fx);
    auto *control = new CControl(CRect(0, 0, 10, 10), nullptr, 7);
    editor.registerControl(control);
    // Registered and indexed before the post, so tag 7's value finds this control when the queue
    // drains.
    editor.rebuildControlIndex();
    ASSERT_TRUE(editor.open(nullptr));
    editor.postFloat(7, 0.75f);
    fx.runningTime = 0.5f;
    fx.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor.own, 1);
    EXPECT_EQ(editor.queuePending(), 0);
    EXPECT_FLOAT_EQ(control->getValue(), 0.75f);
    EXPECT_EQ(editor.timer, (std::vector<float>{0.5f}));
    editor.close();
    control->forget();
}

TEST(EditorFrame, SuspendEndsATextEntryAndTheHostWindowIsSizedOnlyOnChange)
{
    sizeRequests().clear();
    Instrument fx;
    TestEditor editor(&fx);
    // sizeHostWindow reports whether it asked the host for a new size: with no window there is
    // nothing to size, and repeating the same size sends no second request.
    EXPECT_FALSE(editor.sizeHostWindow()) << "no window";
    ASSERT_TRUE(editor.open(nullptr));
    EXPECT_TRUE(editor.sizeHostWindow());
    EXPECT_FALSE(editor.sizeHostWindow()) << "the same size again";
    ASSERT_EQ(sizeRequests().size(), 1u);
    EXPECT_EQ(sizeRequests()[0], std::make_pair(745, 595));

    vgcTextEdit *field = editor.addTextEdit(10, 10, 100, 20, nullptr, 5, 0);
    editor.getFrame()->addView(field);
    editor.getFrame()->getOffscreen()->click(CPoint(20, 15));
    ASSERT_TRUE(field->isEntryOpen());
    // suspendView ends the open entry and clears the focus; the text-entry flag goes with the
    // entry, so keys reach the editor again.
    editor.suspendView();
    EXPECT_FALSE(field->isEntryOpen());
    EXPECT_EQ(editor.getFrame()->getFocusView(), nullptr);
    VstKeyCode key{0, VKEY_F2, 0};
    EXPECT_TRUE(editor.onKeyDown(key)) << "the text-entry flag was cleared with the entry";
    editor.getFrame()->removeView(field, false);
    field->forget();
}
