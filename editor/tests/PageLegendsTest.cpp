// The names on the factory skin's pages: every control of every page is named, each name sits on its
// page clear of the controls and of the other names, and the editor, drawn headless at 100 % and 300 %,
// shows text in every name's place (pixels of the place, not a file's hash).
#include "editor/tests/EditorTestSupport.h"
#include "editor/tests/FactorySkinEditor.h"

#include "banks/PatchBanks.h"
#include "banks/SampleBanks.h"
#include "banks/Wavetables.h"
#include "engine/ParameterIndex.h"
#include "foundation/podoGlobals.h"
#include "gui/CFrame.h"
#include "gui/CViewContainer.h"
#include "tools/vsthost/EditorPage.h"

#include <filesystem>
#include <sstream>

using namespace qgui;
using namespace factoryskin;

namespace {

struct PageOrigin {
    int32_t page;
    CPoint origin;
    CPoint size;
};

constexpr PageOrigin pageOrigins[] = {
    {pageChannelList, {0, 0}, {157, 446}},  {pageKeyboard, {0, 446}, {745, 149}},
    {pageMixer, {157, 0}, {588, 446}},      {pageBrowser, {157, 0}, {588, 446}},
    {pageSequencer, {157, 0}, {588, 446}},  {pageMelodyEdit, {157, 0}, {588, 446}},
    {pageDrumEdit, {157, 0}, {588, 446}},   {pageSetup, {157, 0}, {588, 446}},
};

const PageOrigin *originOf(int32_t page)
{
    for (const PageOrigin &o : pageOrigins)
        if (o.page == page)
            return &o;
    return nullptr;
}

// A control a musician sees and uses: value-entry areas are invisible.
bool isVisibleControl(CView *view)
{
    auto *control = dynamic_cast<CControl *>(view);
    return control && !dynamic_cast<vgcArea *>(view) && view->isVisible();
}

std::string describe(CView *view)
{
    std::ostringstream out;
    const CRect r = view->getViewSize();
    auto *control = dynamic_cast<CControl *>(view);
    out << "tag " << (control ? control->getTag() : -1) << " at (" << r.left << ", " << r.top << ") " << r.getWidth()
        << " x " << r.getHeight();
    return out.str();
}

bool overlaps(const CRect &a, const CRect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}


TEST_F(FactorySkinEditor, EveryControlOfEveryPageIsNamed)
{
    for (const PageOrigin &o : pageOrigins) {
        CViewContainer *page = editor->getPage(o.page);
        ASSERT_NE(page, nullptr) << o.page;
        int32_t controls = 0;
        for (CView *view : page->getChildren()) {
            if (!isVisibleControl(view))
                continue;
            ++controls;
            EXPECT_TRUE(editor->isNamed(view)) << "page " << o.page << ": " << describe(view) << " has no name";
        }
        EXPECT_GT(controls, 0) << o.page;
    }
}

TEST_F(FactorySkinEditor, NamesSitOnTheirPageClearOfControlsAndOfEachOther)
{
    const std::vector<Quorix_Editor::Legend> legends = editor->legends();
    ASSERT_GT(legends.size(), 150u);
    for (const Quorix_Editor::Legend &legend : legends) {
        SCOPED_TRACE(testing::Message() << legend.text << " at (" << legend.box.left << ", " << legend.box.top << ") "
                                        << legend.box.getWidth() << " x " << legend.box.getHeight());
        const PageOrigin *o = originOf(legend.page);
        ASSERT_NE(o, nullptr) << legend.page;
        EXPECT_GE(legend.box.getHeight(), 10) << "names are at least 9 pixels high";
        EXPECT_TRUE(legend.box.left >= 0 && legend.box.top >= 0 && legend.box.right <= o->size.x &&
                    legend.box.bottom <= o->size.y)
            << "page " << legend.page << ": outside the page";
        for (CView *view : editor->getPage(legend.page)->getChildren()) {
            if (isVisibleControl(view)) {
                EXPECT_FALSE(overlaps(legend.box, view->getViewSize()))
                    << "page " << legend.page << ": over " << describe(view);
            }
        }
        for (const Quorix_Editor::Legend &other : legends) {
            if (&other != &legend && other.page == legend.page) {
                EXPECT_FALSE(overlaps(legend.box, other.box))
                    << "page " << legend.page << ": over \"" << other.text << "\"";
            }
        }
    }
}

// A host shows an edit page through the plug-in's state before the editor opens: the editor opens on a
// channel that already has the page's mode (channel 10 is the drum channel, so its kit fills the drum
// page) and no channel's mode changes. With no channel of that mode the host is told so, and nothing
// changes.
TEST_F(FactorySkinEditor, TheHostsEditPagesOpenOnAChannelOfTheirModeInsteadOfChangingOne)
{
    auto modes = [&] {
        std::vector<int32_t> m;
        for (int32_t c = 0; c < 16; ++c)
            m.push_back(engine->getChannelMode(c));
        return m;
    };
    const std::vector<int32_t> before = modes();
    ASSERT_EQ(before[0], 0);
    ASSERT_EQ(before[9], 1);
    struct Case {
        int32_t hostPage, page, channel;
    };
    for (const Case &c : {Case{4, pageDrumEdit, 9}, Case{3, pageMelodyEdit, 0}, Case{4, pageDrumEdit, 9}}) {
        SCOPED_TRACE(c.hostPage);
        std::string error;
        ASSERT_TRUE(qhost::showEditorPage(engine->getAeffect(), c.hostPage, error)) << error;
        open();
        EXPECT_TRUE(editor->isPageShown(c.page));
        EXPECT_EQ(editor->currentChannelNow(), c.channel);
        EXPECT_EQ(engine->getCurrentChannel(), c.channel);
        EXPECT_EQ(modes(), before);
        if (c.page == pageDrumEdit) {
            // The page opens with its cells' selection cleared, the one the channel selected before
            // included.
            int32_t lit = 0;
            for (CView *view : editor->getPage(pageDrumEdit)->getChildren())
                if (auto *cell = dynamic_cast<CControl *>(view);
                    cell && cell->getTag() >= 29017 && cell->getTag() < 29017 + 65 && cell->getValue() == 1.0f)
                    ++lit;
            EXPECT_EQ(lit, 0);
        }
        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }
    engine->setParameterValue(9 * engine::kChannelParameterCount + engine::local::Mode, 0.0f);
    const std::vector<int32_t> melodyOnly = modes();
    std::string error;
    EXPECT_FALSE(qhost::showEditorPage(engine->getAeffect(), 4, error));
    EXPECT_EQ(error, "no channel plays drums");
    EXPECT_EQ(modes(), melodyOnly) << "no channel is made a drum channel";
    EXPECT_EQ(engine->getCurrentChannel(), 9) << "nor another one edited";
}

// At 100 % and 300 %, every page shown: each name's place holds light text on the
// dark page (a blank place, or a control drawn over the name, fails).
TEST_F(FactorySkinEditor, EveryPageShowsItsNamesAtOneAndThreeTimes)
{
    open();
    const std::vector<Quorix_Editor::Legend> legends = editor->legends();
    for (int32_t percent : {100, 300}) {
        zoom(percent);
        ASSERT_EQ(screen->getWidth(), 745 * percent / 100);
        for (int32_t hostPage = 0; hostPage <= 5; ++hostPage) {
            show(hostPage);
            static const int32_t editorPages[6] = {pageMixer, pageBrowser, pageSequencer, pageMelodyEdit, pageDrumEdit,
                                                   pageSetup};
            const int32_t shown = editorPages[hostPage];
            ASSERT_TRUE(editor->isPageShown(shown)) << hostPage;
            for (const Quorix_Editor::Legend &legend : legends) {
                if (legend.page != shown && legend.page != pageChannelList && legend.page != pageKeyboard)
                    continue;
                SCOPED_TRACE(testing::Message() << percent << "% page " << legend.page << " \"" << legend.text << "\"");
                const CPoint origin = originOf(legend.page)->origin;
                const int32_t k = percent / 100;
                int32_t light = 0;
                for (int32_t y = int32_t(origin.y + legend.box.top) * k; y < int32_t(origin.y + legend.box.bottom) * k; ++y)
                    for (int32_t x = int32_t(origin.x + legend.box.left) * k; x < int32_t(origin.x + legend.box.right) * k;
                         ++x) {
                        const CColor c = screen->getPixel(x, y);
                        if (c.red + c.green + c.blue > 3 * 120)
                            ++light;
                    }
                // The narrowest name ("A", "S", a step number) lights a few pixels per scale step squared.
                EXPECT_GE(light, 6 * k * k);
            }
        }
    }
}

} // namespace

namespace {

using MissingLibrary = FactorySkinEditor;

// Without its sound library the instrument plays silence: the pages say so, what is missing and
// where it was looked for, in the missing skins' look, over every page until a click closes the
// notice; each opening says it again. With a library nothing is said.
TEST_F(MissingLibrary, ThePagesSayWhatIsMissingAndWhereUntilClicked)
{
    ASSERT_EQ(numSampleBanks + numWavetableCategories + firstUserCategory, 0) << "this home holds no library";
    // The notice's first line, amber on its dark ground (right of the setup page's amber titles).
    const auto amberOfFirstLine = [&] {
        editor->getFrame()->paintInvalid();
        int32_t amber = 0;
        for (int32_t y = 40; y < 60; ++y)
            for (int32_t x = 270; x < 480; ++x) {
                const CColor p = screen->getPixel(x, y);
                amber += p.red > 220 && p.green > 140 && p.green < 200 && p.blue < 90;
            }
        return amber;
    };
    for (int32_t opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, window, 0.0f), 1);
        screen = editor->getFrame()->getOffscreen();
        settle();
        ASSERT_TRUE(editor->isLibraryNoticeShown());
        const std::string text = editor->missingLibraryText();
        EXPECT_NE(text.find("No sound library: the instrument plays silence."), std::string::npos) << text;
        EXPECT_NE(text.find(".smp, .wvt, .pth"), std::string::npos) << text;
        EXPECT_NE(text.find(folder), std::string::npos) << "where it was looked for: " << text;
        EXPECT_GT(amberOfFirstLine(), 100) << "the notice is drawn over the page";
        // Another page is put below it, not over it.
        show(5);
        EXPECT_GT(amberOfFirstLine(), 100) << "the notice stays over the setup page";
        screen->click(CPoint(450, 220));
        settle();
        EXPECT_FALSE(editor->isLibraryNoticeShown());
        EXPECT_EQ(amberOfFirstLine(), 0) << "the page shows again";
        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }

    // Another instance, on a library of one samples file: nothing to say.
    std::vector<SampleBank> banks(1);
    SampleBank *const savedBanks = sampleBanks;
    sampleBanks = banks.data();
    numSampleBanks = 1;
    FactorySkinEngine other(folder.c_str());
    other.dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    char otherWindow[16] = {};
    ASSERT_EQ(other.dispatcher(effEditOpen, 0, 0, otherWindow, 0.0f), 1);
    for (int round = 0; round < 3; ++round)
        other.editor()->idle();
    EXPECT_FALSE(other.editor()->isLibraryNoticeShown());
    EXPECT_EQ(other.editor()->missingLibraryText(), "");
    other.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    numSampleBanks = 0;
    sampleBanks = savedBanks;
}

// Without its skins folder, or with a skin that lacks the page backgrounds, the window says what is
// missing and where it was looked for, in light text on a dark ground.
TEST(MissingSkin, TheWindowSaysWhatIsMissingAndWhere)
{
    struct Case {
        const char *name;
        bool withList;
        std::string expected;
    };
    const Case cases[] = {
        {"no skins folder", false, "images.lst"},
        {"a skin without its pages", true, "Missing: 01-back-keyboard.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path app = std::filesystem::path(getenv("HOME")) / (std::string("bare-") + (c.withList ? "1" : "0"));
        std::filesystem::create_directories(app / "skins" / "Default");
        if (c.withList) {
            FILE *f = std::fopen((app / "skins" / "images.lst").string().c_str(), "wb");
            std::fputs("01-back-keyboard\n02-back-channel\n", f);
            std::fclose(f);
        }
        const std::string folder = app.string() + char(podo::preferredSeparator());
        FactorySkinEngine engine(folder.c_str());
        engine.dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        Quorix_Editor *editor = engine.editor();
        ASSERT_NE(editor, nullptr);
        char window[16] = {};
        ASSERT_EQ(engine.dispatcher(effEditOpen, 0, 0, window, 0.0f), 1);
        for (int round = 0; round < 3; ++round)
            editor->idle();
        const std::string text = editor->missingSkinText();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // The folder in the system's own separators, and the module the user installed by its file name.
        const std::string separator(1, char(podo::preferredSeparator()));
        EXPECT_NE(text.find(folder + "skins" + separator), std::string::npos) << "where it was looked for: " << text;
        EXPECT_NE(text.find("Default" + separator), std::string::npos) << text;
#ifdef _WIN32
        EXPECT_NE(text.find("comes with editor_tests.exe beside it"), std::string::npos) << text;
#else
        EXPECT_NE(text.find("comes with editor_tests beside it"), std::string::npos) << text;
#endif
        COffscreenPlatform *screen = editor->getFrame()->getOffscreen();
        ASSERT_NE(screen, nullptr);
        int32_t light = 0, dark = 0;
        for (int32_t y = 40; y < 100; ++y)
            for (int32_t x = 24; x < 400; ++x) {
                const CColor p = screen->getPixel(x, y);
                (p.red + p.green + p.blue > 3 * 150 ? light : dark) += 1;
            }
        EXPECT_GT(light, 200) << "the message is drawn";
        EXPECT_GT(dark, light) << "on a dark ground";
        engine.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }
}

} // namespace
