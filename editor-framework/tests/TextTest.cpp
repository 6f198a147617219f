// Text labels and text entry: parts, drag steps and double clicks of the label; the end of an entry and
// its report, the frame's text-entry flag, and the length and paste requests answered by the editor.
#include "editor-framework/controls/vgcOptionMenu.h"
#include "editor-framework/controls/vgcTextLabel.h"
#include "editorTestSupport.h"
#include "gui/CBitmap.h"
#include "gui/CDrawContext.h"
#include "gui/CTextEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace text_test {

using namespace qgui;
using namespace edtest;

namespace {

// Rows of a surface that hold a pixel of the colour (exact red, green or blue channel above 128).
std::vector<int> rowsWith(IDrawSurface &s, int channel)
{
    std::vector<int> rows;
    const SurfacePixels pixels(s);
    const int w = s.getWidth(), h = s.getHeight();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels.rgb(x, y);
            const int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
            if (c[channel] > 128 && c[(channel + 1) % 3] < 64 && c[(channel + 2) % 3] < 64) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

int32_t entryFlag(CFrame *frame)
{
    int32_t flag = -1;
    uint32_t got = 0;
    frame->getAttribute(kTextEntryFlagAttribute, sizeof flag, &flag, got);
    return flag;
}

// An editor that answers the text field's requests the way a concrete editor does in preValueChanged.
class AnsweringEditor : public podoVSTEditor
{
public:
    using podoVSTEditor::podoVSTEditor;
    bool onOpen(void *) override { return true; }
    void preValueChanged(CControl *control, int32_t &, float &) override
    {
        int32_t request = 0;
        uint32_t got = 0;
        if (!control->getAttribute(kTextEntryVetoAttribute, sizeof request, &request, got))
            return;
        // The attribute keeps the last answer between requests: only request codes are questions.
        if (request != kTextEntryAskLength && request != kTextEntryAskPaste && request != kTextEntryAskOverLong)
            return;
        requests.push_back(request);
        auto answer = answers.find(request);
        if (answer != answers.end())
            control->setAttribute(kTextEntryVetoAttribute, sizeof answer->second, &answer->second);
    }
    std::map<int32_t, int32_t> answers;
    std::vector<int32_t> requests;
};

std::vector<int64_t> hostTags;
intptr_t countingProcedure(void *, int64_t tag, int64_t, int64_t)
{
    hostTags.push_back(tag);
    return 0;
}

} // namespace

TEST(TextLabel, PartsAreDrawnOnSuccessiveLinesInTheirColours)
{
    vgcTextLabel label(CRect(0, 0, 80, 14), nullptr, -1, nullptr, 3, kNoFrame);
    label.setTransparency(true);
    label.setHoriAlign(kLeftText);
    const CColor colours[3] = {kRedCColor, kGreenCColor, kBlueCColor};
    for (int32_t i = 0; i < 3; ++i) {
        label.setPartText("MMMM", i);
        label.setPartColor(colours[i], i);
    }
    auto s = drawBackend().createSurface(80, 60);
    {
        CDrawContext context(*s, CRect(0, 0, 80, 60), 1.0);
        label.draw(&context);
    }
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<int> rows = rowsWith(*s, channel == 0 ? 0 : channel == 1 ? 1 : 2);
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), 14 * channel);
        EXPECT_LT(rows.back(), 14 * (channel + 1));
    }
}

TEST(TextLabel, PartTextsAreKeptAsGivenWithinThePartCount)
{
    vgcTextLabel label(CRect(0, 0, 80, 14), nullptr, -1, nullptr, 2, kNoFrame);
    EXPECT_EQ(label.getPartText(0), " ");
    label.setPartText("", 1);
    EXPECT_EQ(label.getPartText(1), " ") << "an empty text is one blank";
    label.setDirty(false);
    label.setPartText("abc", 1);
    EXPECT_TRUE(label.isDirty());
    label.setDirty(false);
    label.setPartText("abc", 1);
    EXPECT_FALSE(label.isDirty()) << "the same text again draws nothing new";
    label.setPartText(nullptr, 1);
    EXPECT_EQ(label.getPartText(1), "");
    label.setPartText("first", 0);
    EXPECT_EQ(label.getText(), "first") << "part 0 is the label's own text";
    label.setPartValue(-42, 1);
    EXPECT_EQ(label.getPartText(1), "-42");
    label.setPartText("beyond", 2);
    EXPECT_EQ(label.getPartText(2), "");
    label.clearParts();
    EXPECT_EQ(label.getText(), "");
    EXPECT_EQ(label.getPartText(0), "");
    label.truncateParts(1);
    EXPECT_EQ(label.getPartCount(), 1);
    label.setPartText("x", 1);
    EXPECT_EQ(label.getPartText(1), "");
}

TEST(TextLabel, MouseReportsClicksDoubleClicksAndDragSteps)
{
    struct Case {
        const char *name;
        int32_t style;
        std::function<void(COffscreenPlatform *)> act;
        std::vector<float> reports;
    };
    const Case cases[] = {
        {"click", kNoFrame, [](COffscreenPlatform *o) { o->click(CPoint(20, 20)); }, {0}},
        {"double click", kNoFrame | kDoubleClickStyle, [](COffscreenPlatform *o) { o->doubleClick(CPoint(20, 20)); },
         {0, 5}},
        {"drag up 12",
         kNoFrame | kDragStepStyle,
         [](COffscreenPlatform *o) {
             o->mouseDown(CPoint(20, 50));
             for (int y = 49; y >= 38; --y)
                 o->mouseMove(CPoint(20, y), kLButton);
             o->mouseUp(CPoint(20, 38));
         },
         {1, 1}},
        {"drag down 6",
         kNoFrame | kDragStepStyle,
         [](COffscreenPlatform *o) {
             o->mouseDown(CPoint(20, 50));
             o->mouseMove(CPoint(20, 56), kLButton);
             o->mouseUp(CPoint(20, 56));
         },
         {0.5f}},
        {"press without moving", kNoFrame | kDragStepStyle, [](COffscreenPlatform *o) { o->click(CPoint(20, 50)); },
         {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        RecordingListener listener;
        auto *label = frame.add(new vgcTextLabel(CRect(10, 10, 100, 100), &listener, 8, nullptr, 1, c.style));
        c.act(frame.off);
        EXPECT_EQ(listener.values(), c.reports);
        EXPECT_FLOAT_EQ(label->getValue(), c.reports.back() >= 5 ? 0.0f : c.reports.back());
        EXPECT_FALSE(label->isEditing());
    }
}

TEST(TextEdit, AnEntryReportsItsEndWithElevenOnlyWhenTheTextChanged)
{
    struct Case {
        const char *name;
        bool returnOnly;
        const char *typed;
        std::function<void(COffscreenPlatform *)> end;
        std::string text;
        std::vector<float> reports; // after the start of the entry
    };
    auto returnKey = [](COffscreenPlatform *o) { o->keyDown(VstKeyCode{0, VKEY_RETURN, 0}); };
    auto escapeKey = [](COffscreenPlatform *o) { o->keyDown(VstKeyCode{0, VKEY_ESCAPE, 0}); };
    auto clickAway = [](COffscreenPlatform *o) { o->click(CPoint(300, 250)); };
    const Case cases[] = {
        {"return", false, "12", returnKey, "old12", {0.25f, 11}},
        {"escape", false, "12", escapeKey, "old", {0}},
        {"click away", false, "12", clickAway, "old12", {0.25f, 11}},
        {"click away, return only", true, "12", clickAway, "old", {0}},
        {"return, return only", true, "12", returnKey, "old12", {0.25f, 11}},
        {"return unchanged", false, "", returnKey, "old", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        RecordingListener listener;
        auto *field = frame.add(new vgcTextEdit(CRect(10, 10, 110, 30), &listener, 9, nullptr, c.returnOnly));
        field->setText("old");
        field->setValue(0.25f);
        frame.off->click(CPoint(20, 20));
        ASSERT_TRUE(field->isEntryOpen());
        EXPECT_EQ(entryFlag(frame.frame), 1);
        field->setValueRaw(0.25f);
        frame.off->keyDown(VstKeyCode{0, VKEY_END, 0});
        frame.off->typeText(c.typed);
        listener.reports.clear();
        c.end(frame.off);
        EXPECT_FALSE(field->isEntryOpen());
        EXPECT_EQ(entryFlag(frame.frame), 0);
        EXPECT_EQ(field->getText(), c.text);
        EXPECT_EQ(listener.values(), c.reports);
    }
}

TEST(TextEdit, PressesStartAnEntryAsItsStyleAndTheListenerAllow)
{
    Frame frame;
    RecordingListener listener;
    auto *field = frame.add(new vgcTextEdit(CRect(10, 10, 110, 30), &listener, 9, nullptr, false));
    field->setStyle(kNoFrame | kDoubleClickStyle);
    frame.off->click(CPoint(20, 20));
    EXPECT_FALSE(field->isEntryOpen()) << "a single click on a double-click field";
    EXPECT_EQ(listener.values(), std::vector<float>{0});
    frame.off->click(CPoint(20, 20), kLButton | kDoubleClick);
    EXPECT_TRUE(field->isEntryOpen());
    frame.off->keyDown(VstKeyCode{0, VKEY_ESCAPE, 0});

    listener.reports.clear();
    listener.modifierAnswer = 1;
    frame.off->click(CPoint(20, 20), kLButton | kDoubleClick | kShift);
    EXPECT_FALSE(field->isEntryOpen()) << "the listener took the modifier click";
    EXPECT_TRUE(listener.reports.empty());

    frame.off->click(CPoint(20, 20), kRButton);
    EXPECT_EQ(listener.values(), std::vector<float>{-1});

    field->setText("7");
    field->setValue(0.5f);
    EXPECT_EQ(field->getText(), "7") << "the value is a number of its own";
    field->setTextFromNumber(-12);
    EXPECT_EQ(field->getText(), "-12");
    EXPECT_EQ(field->getHoriAlign(), kRightText);
}

TEST(TextEntry, TheEditorAnswersTheLengthAndPasteRequests)
{
    Instrument fx;
    fx.dispatcher(effVendorSpecific, vstFourCC("host"), vstFourCC("pSPr"),
                  reinterpret_cast<void *>(&countingProcedure), 0.0f);
    AnsweringEditor editor(&fx);
    ASSERT_TRUE(editor.open(nullptr));
    COffscreenPlatform *screen = editor.getFrame()->getOffscreen();
    vgcTextEdit *field = editor.addTextEdit(10, 10, 200, 20, nullptr, 21, 0);
    editor.getFrame()->addView(field);
    COffscreenPlatform::setClipboardText("pasted");
    const VstKeyCode paste{'v', 0, MODIFIER_CONTROL};

    // Unanswered requests limit nothing and refuse nothing.
    screen->click(CPoint(20, 15));
    screen->typeText("a long text without any limit");
    screen->keyDown(paste);
    EXPECT_EQ(field->getPlatformTextEdit()->getText(), "a long text without any limitpasted");
    screen->keyDown(VstKeyCode{0, VKEY_ESCAPE, 0});

    // A paste refused.
    editor.answers = {{kTextEntryAskPaste, 0}};
    editor.requests.clear();
    screen->click(CPoint(20, 15));
    screen->keyDown(paste);
    ASSERT_TRUE(field->isEntryOpen());
    EXPECT_EQ(field->getPlatformTextEdit()->getText(), field->getText());
    EXPECT_EQ(editor.requests, std::vector<int32_t>{kTextEntryAskPaste});
    screen->keyDown(VstKeyCode{0, VKEY_ESCAPE, 0});

    // At most eight characters: the ninth ends the entry with the eight, the refusal is logged.
    LogCapture log;
    editor.answers = {{kTextEntryAskLength, -8}, {kTextEntryAskOverLong, 0}};
    editor.requests.clear();
    hostTags.clear();
    field->setText("");
    screen->click(CPoint(20, 15));
    screen->typeText("123456789");
    EXPECT_FALSE(field->isEntryOpen());
    EXPECT_EQ(field->getText(), "12345678");
    EXPECT_TRUE(log.has("limited!!!"));
    ASSERT_GE(editor.requests.size(), 2u);
    EXPECT_EQ(editor.requests[editor.requests.size() - 2], kTextEntryAskLength);
    EXPECT_EQ(editor.requests.back(), kTextEntryAskOverLong);
    EXPECT_GE(hostTags.size(), editor.requests.size()) << "every request runs the whole value road";
    EXPECT_EQ(entryFlag(editor.getFrame()), 0);

    editor.getFrame()->removeView(field, false);
    field->forget();
    COffscreenPlatform::clearClipboard();
}

// A text longer than its box is drawn as it is and the box cuts it: the box shows the same pixels as the
// text's start (left aligned) or end (right aligned) drawn in a box wide enough, not a shortened text.
TEST(TextLabel, TextsThatDoNotFitAreCutByTheirBox)
{
    const std::string name = "Acoustic Grand Piano";
    constexpr int narrow = 50, wide = 200, height = 14;
    for (bool field : {false, true}) {
        for (CHoriTxtAlign align : {kLeftText, kRightText}) {
            SCOPED_TRACE(std::string(field ? "field" : "label") + (align == kLeftText ? " left" : " right"));
            // The red of the `narrow` columns at the aligned edge of a box `width` wide, and whether the box
            // cut the text.
            const auto draw = [&](int width, bool &cut) {
                vgcTextLabel label(CRect(0, 0, width, height), nullptr, -1, nullptr, 1, kNoFrame);
                vgcTextEdit edit(CRect(0, 0, width, height), nullptr, -1, nullptr, false);
                CParamDisplay *box = &label;
                if (field)
                    box = &edit;
                box->setTransparency(true);
                box->setHoriAlign(align);
                label.setPartText(name.c_str(), 0);
                label.setPartColor(kRedCColor, 0);
                edit.setText(name);
                edit.setFontColor(kRedCColor);
                auto s = drawBackend().createSurface(wide, height);
                {
                    CDrawContext context(*s, CRect(0, 0, wide, height), 1.0);
                    box->draw(&context);
                }
                cut = field ? edit.isTextCut() : label.isPartCut(0);
                const SurfacePixels pixels(*s);
                const int first = align == kLeftText ? 0 : width - narrow;
                std::vector<int> red;
                for (int y = 0; y < height; ++y)
                    for (int x = first; x < first + narrow; ++x)
                        red.push_back(int((pixels.rgb(x, y) >> 16) & 0xFF));
                return red;
            };
            bool cut = true;
            const std::vector<int> whole = draw(wide, cut);
            EXPECT_FALSE(cut);
            ASSERT_GT(*std::max_element(whole.begin(), whole.end()), 128) << "the text is drawn";
            const std::vector<int> inBox = draw(narrow, cut);
            EXPECT_TRUE(cut);
            EXPECT_EQ(inBox, whole) << "the box shows the text itself up to its edge";
        }
    }
}

// A right-aligned value ends at its box's right edge at 100 %, 200 % and 300 %, a label's and a closed
// field's text alike: its last glyph's ink reaches into the box's last two unzoomed pixels.
TEST(TextLabel, RightAlignedValuesEndAtTheRightEdgeAtEveryZoom)
{
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        vgcTextLabel label(CRect(0, 0, 40, 12), nullptr, -1, nullptr, 1, kNoFrame);
        label.setTransparency(true);
        label.setHoriAlign(kRightText);
        label.setPartText("30.0", 0);
        label.setPartColor(kRedCColor, 0);
        vgcTextEdit field(CRect(0, 20, 40, 32), nullptr, -1, nullptr, false);
        field.setTransparency(true);
        field.setText("440.0");
        field.setFontColor(kRedCColor);
        auto s = drawBackend().createSurface(40 * k, 40 * k);
        {
            CDrawContext context(*s, CRect(0, 0, 40, 40), double(k));
            label.draw(&context);
            field.draw(&context);
        }
        const SurfacePixels pixels(*s);
        for (int box = 0; box < 2; ++box) {
            SCOPED_TRACE(box == 0 ? "label" : "field");
            int rightmost = -1;
            for (int y = 20 * k * box; y < 20 * k * box + 12 * k; ++y) {
                for (int x = 0; x < 40 * k; ++x)
                    if (((pixels.rgb(x, y) >> 16) & 0xFF) > 128)
                        rightmost = std::max(rightmost, x);
            }
            EXPECT_GE(rightmost, 40 * k - 2 * k) << "the text ends at the edge";
            EXPECT_LT(rightmost, 40 * k) << "inside its box";
        }
    }
}

// A text that fits its box unzoomed is drawn whole at every zoom, inside the box: the rounded glyph
// advances of a zoomed font must not make it run past its box, which would cut it. Whole means as much
// ink as the text drawn in a wide box, give or take a slightly smaller size.
TEST(TextLabel, TextsThatFitUnzoomedFitAtEveryZoom)
{
    const double zooms[] = {1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};
    for (const char *text : {"===", "OFV", "ONV", "==|", "Acoustic Bass", "127"}) {
        for (bool field : {false, true}) {
            SCOPED_TRACE(std::string(text) + (field ? " field" : " label"));
            // Draws the text in a box `width` wide at the zoom: the red ink, its rightmost column, whether
            // the box cut the text.
            const auto draw = [&](CCoord width, double zoom, int &rightmost, bool &cut) {
                vgcTextLabel label(CRect(0, 0, width, 12), nullptr, -1, nullptr, 1, kNoFrame);
                vgcTextEdit edit(CRect(0, 0, width, 12), nullptr, -1, nullptr, false);
                CParamDisplay *box = &label;
                if (field)
                    box = &edit;
                box->setTransparency(true);
                label.setPartText(text, 0);
                label.setPartColor(kRedCColor, 0);
                edit.setText(text);
                edit.setFontColor(kRedCColor);
                const int w = int(std::ceil(200 * zoom)), h = int(std::ceil(12 * zoom));
                auto s = drawBackend().createSurface(w, h);
                {
                    CDrawContext context(*s, CRect(0, 0, 200, 12), zoom);
                    box->draw(&context);
                }
                cut = field ? edit.isTextCut() : label.isPartCut(0);
                const SurfacePixels pixels(*s);
                int lit = 0;
                rightmost = -1;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (((pixels.rgb(x, y) >> 16) & 0xFF) > 96) {
                            ++lit;
                            rightmost = std::max(rightmost, x);
                        }
                return lit;
            };
            // The narrowest whole-pixel box that shows the text whole unzoomed.
            int right = -1;
            bool cut = true;
            CCoord tight = 1;
            while (tight < 200 && (draw(tight, 1.0, right, cut), cut))
                ++tight;
            ASSERT_LT(tight, 200);
            for (double zoom : zooms) {
                SCOPED_TRACE(zoom);
                const int inWide = draw(200, zoom, right, cut);
                ASSERT_GT(inWide, 0);
                const int inTight = draw(tight, zoom, right, cut);
                EXPECT_FALSE(cut) << "drawn whole";
                EXPECT_GE(inTight, inWide * 3 / 5) << "not cut by the box";
                EXPECT_LT(right, int(std::ceil(tight * zoom))) << "inside its box";
            }
        }
    }
}

// A label, a closed field or an option menu with a field image, text insets and a text offset draws its text as a plain
// one whose box is its text rectangle: left + left inset + offset x, top + top inset + offset y,
// right - right inset + offset x, bottom - bottom inset + offset y. The image moves the text nowhere.
TEST(TextLabel, TheTextRectangleIsTheBoxLessItsInsetsMovedByTheOffset)
{
    TempDir dir;
    constexpr int W = 80, H = 30;
    const CRect box(10, 8, 70, 24);
    ASSERT_TRUE(writeSolidPng(dir.file("field.png"), int(box.getWidth()), int(box.getHeight()), kBlueCColor));
    CBitmap *image = new CBitmap(dir.file("field.png"));
    ASSERT_TRUE(image->isLoaded());
    enum Kind { label, field, menu };
    struct Case {
        Kind kind;
        CHoriTxtAlign align;
        CRect insets;
        CPoint offset;
        bool flag;
    };
    const Case cases[] = {
        {label, kCenterText, CRect(0, 0, 0, 0), CPoint(0, 0), true},
        {label, kLeftText, CRect(0, 0, 0, 0), CPoint(0, 0), true},
        {label, kLeftText, CRect(3, 2, 4, 1), CPoint(2, 1), true},
        {label, kRightText, CRect(3, 2, 4, 1), CPoint(-2, 1), false},
        {field, kRightText, CRect(0, 0, 0, 0), CPoint(0, 0), true},
        {field, kLeftText, CRect(3, 2, 4, 2), CPoint(2, -1), true},
        {field, kRightText, CRect(1, 3, 5, 2), CPoint(-1, -1), true},
        {menu, kCenterText, CRect(0, 0, 0, 0), CPoint(0, 0), true},
        {menu, kLeftText, CRect(3, 2, 4, 2), CPoint(2, 1), true},
    };
    // The red of the text drawn over blue, so that the image and the plain backdrop look alike.
    const auto draw = [&](Kind kind, CHoriTxtAlign align, const CRect &r, CBitmap *back, const CRect &insets,
                          CPoint offset, bool flag, int k) {
        vgcTextLabel label(r, nullptr, -1, back, 1, kNoFrame);
        vgcTextEdit edit(r, nullptr, -1, back, false);
        vgcOptionMenu options(r, nullptr, -1, back);
        label.setTransparency(true);
        edit.setTransparency(true);
        options.setTransparency(true);
        label.setPartText("127", 0);
        label.setPartColor(kRedCColor, 0);
        edit.setText("127");
        edit.setFontColor(kRedCColor);
        options.addEntry("127");
        options.setValue(0.0f);
        options.setFontColor(kRedCColor);
        for (auto *c : {static_cast<CParamDisplay *>(&label), static_cast<CParamDisplay *>(&edit),
                        static_cast<CParamDisplay *>(&options)})
            c->setHoriAlign(align);
        label.setTextInsets(int(insets.left), int(insets.top), int(insets.right), int(insets.bottom), flag);
        edit.setTextInsets(int(insets.left), int(insets.top), int(insets.right), int(insets.bottom), flag);
        options.setTextInsets(int(insets.left), int(insets.top), int(insets.right), int(insets.bottom), flag);
        label.setTextOffset(int(offset.x), int(offset.y));
        edit.setTextOffset(int(offset.x), int(offset.y));
        options.setTextOffset(int(offset.x), int(offset.y));
        auto s = drawBackend().createSurface(W * k, H * k);
        {
            CDrawContext context(*s, CRect(0, 0, W, H), double(k));
            fillRect(context, kBlueCColor, CRect(0, 0, W, H));
            if (kind == field)
                edit.draw(&context);
            else if (kind == menu)
                options.draw(&context);
            else
                label.draw(&context);
        }
        const SurfacePixels pixels(*s);
        std::vector<int> red;
        for (int y = 0; y < H * k; ++y)
            for (int x = 0; x < W * k; ++x)
                red.push_back(int((pixels.rgb(x, y) >> 16) & 0xFF));
        return red;
    };
    for (const Case &c : cases) {
        for (int k : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (c.kind == field ? "field" : c.kind == menu ? "menu" : "label") << " align " << int(c.align) << " insets "
                                            << c.insets.left << "," << c.insets.top << "," << c.insets.right << ","
                                            << c.insets.bottom << " offset " << c.offset.x << "," << c.offset.y
                                            << " zoom " << k);
            const CRect textBox = CRect(box.left + c.insets.left, box.top + c.insets.top, box.right - c.insets.right,
                                        box.bottom - c.insets.bottom)
                                      .offset(c.offset.x, c.offset.y);
            const std::vector<int> plain = draw(c.kind, c.align, textBox, nullptr, CRect(), CPoint(), true, k);
            ASSERT_GT(*std::max_element(plain.begin(), plain.end()), 128) << "the text is drawn";
            for (CBitmap *back : {static_cast<CBitmap *>(nullptr), image}) {
                SCOPED_TRACE(back ? "with a field image" : "without an image");
                const std::vector<int> drawn = draw(c.kind, c.align, box, back, c.insets, c.offset, c.flag, k);
                int differing = 0;
                for (size_t i = 0; i < drawn.size(); ++i)
                    differing += drawn[i] != plain[i];
                EXPECT_EQ(differing, 0) << "pixels unlike the plain text's";
            }
        }
    }
    image->forget();
}

// Typing into a right-aligned field: at 100 % the text stays where the closed field drew it, up to the
// right edge, and at 100 %, 200 % and 300 % the caret after the last digit is drawn at the right edge,
// inside the box, with and without a field image. (Zoomed, the open field places its text by the
// unzoomed widths, which may leave it a little left of where the closed field drew it.)
TEST(TextEdit, AnOpenFieldKeepsItsTextInPlaceAndShowsTheCaretAfterIt)
{
    TempDir dir;
    ASSERT_TRUE(writeSolidPng(dir.file("field.png"), 50, 12, kBlueCColor));
    for (bool withImage : {false, true}) {
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(testing::Message() << (withImage ? "image " : "plain ") << k);
            Frame frame;
            RecordingListener listener;
            CBitmap *image = withImage ? new CBitmap(dir.file("field.png")) : nullptr;
            auto *field = frame.add(new vgcTextEdit(CRect(10, 10, 60, 22), &listener, 9, image, false));
            if (image)
                image->forget();
            field->setTransparency(true);
            field->setText("440.0");
            field->setFontColor(kRedCColor);
            // Red columns of the field drawn over blue, and whether any pixel of a column is red.
            const auto draw = [&](std::vector<int> &red) {
                auto s = drawBackend().createSurface(70 * k, 30 * k);
                {
                    CDrawContext context(*s, CRect(0, 0, 70, 30), double(k));
                    fillRect(context, kBlueCColor, CRect(0, 0, 70, 30));
                    field->draw(&context);
                }
                const SurfacePixels pixels(*s);
                red.assign(size_t(70 * k * 30 * k), 0);
                std::vector<bool> inked(size_t(70 * k), false);
                for (int y = 0; y < 30 * k; ++y)
                    for (int x = 0; x < 70 * k; ++x) {
                        red[size_t(y * 70 * k + x)] = int((pixels.rgb(x, y) >> 16) & 0xFF);
                        if (red[size_t(y * 70 * k + x)] > 96)
                            inked[size_t(x)] = true;
                    }
                return inked;
            };
            std::vector<int> closed, open;
            draw(closed);
            frame.off->click(CPoint(20, 15));
            ASSERT_TRUE(field->isEntryOpen());
            frame.off->keyDown(VstKeyCode{0, VKEY_END, 0});
            const std::vector<bool> inked = draw(open);
            int newInk = 0, lost = 0, rightmost = -1;
            for (size_t i = 0; i < open.size(); ++i) {
                if (closed[i] > 128 && open[i] <= 128)
                    ++lost;
                if (open[i] > 128 && closed[i] <= 64)
                    ++newInk;
            }
            for (int x = 0; x < 70 * k; ++x)
                if (inked[size_t(x)])
                    rightmost = x;
            if (k == 1) {
                EXPECT_EQ(lost, 0) << "the digits stay where they were";
            }
            EXPECT_GE(newInk, 4 * k) << "the caret is drawn";
            EXPECT_GE(rightmost, 60 * k - 2 * k) << "the caret stands at the right edge";
            EXPECT_LT(rightmost, 60 * k) << "inside the box";
            frame.off->keyDown(VstKeyCode{0, VKEY_ESCAPE, 0});
        }
    }
}

} // namespace text_test
