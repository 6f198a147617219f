// An editor built on the factory skin the build draws, in a home of its own, opened headless: for
// the checks of what the pages look like (names, texts, lights, meters).
#pragma once

#include "editor/tests/EditorTestSupport.h"

#include "gui/platform/COffscreenPlatform.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace factoryskin {

using namespace qgui;

inline intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// An engine whose editor is built on the factory skin the build draws.
class FactorySkinEngine : public Quorix
{
public:
    explicit FactorySkinEngine(const char *appFolder) : Quorix(quietHost) { paths.appFolder = appFolder; }
    Quorix_Editor *createEditor() override { return new editortest::TestEditor(this); }
    editortest::TestEditor *editor()
    {
        return static_cast<editortest::TestEditor *>(static_cast<Quorix_Editor *>(instrumentEditor));
    }
};

class FactorySkinEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        app = std::filesystem::path(getenv("HOME")) / "factory-app";
        std::error_code error;
        std::filesystem::create_directories(app, error);
#ifdef _WIN32
        // Wine makes no symbolic links: the skin is copied once for the process.
        if (!std::filesystem::exists(app / "skins" / "images.lst"))
            std::filesystem::copy(QUORIX_SKINS_DIR, app / "skins", std::filesystem::copy_options::recursive, error);
#else
        std::filesystem::create_directory_symlink(QUORIX_SKINS_DIR, app / "skins", error);
#endif
        folder = app.string() + "/";
        engine = std::make_unique<FactorySkinEngine>(folder.c_str());
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        editor = engine->editor();
        ASSERT_NE(editor, nullptr);
    }
    void open()
    {
        ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, window, 0.0f), 1);
        screen = editor->getFrame()->getOffscreen();
        ASSERT_NE(screen, nullptr);
        screen->setMonitorRect(CRect(0, 0, 2400, 1900)); // room for 300 %
        settle();
        // This home holds no sound library: the notice that says so over the pages is closed as a
        // user closes it, with a click.
        if (editor->isLibraryNoticeShown()) {
            screen->click(CPoint(450, 220));
            screen->mouseMove(CPoint(0, 0)); // where the pointer was
        }
    }
    void settle()
    {
        for (int round = 0; round < 6; ++round)
            editor->idle();
    }
    // mixer 0, browser 1, sequencer 2, melody 3, drum 4, setup 5, as a user shows them: the edit pages
    // on the edited channel when it has their mode, else on the first channel that has it.
    void show(int32_t page)
    {
        if (page == 3 || page == 4) {
            const int32_t mode = page == 4 ? 1 : 0;
            int32_t channel = editor->currentChannelNow();
            for (int32_t c = 0; c < engine::kChannelCount && engine->getChannelMode(channel) != mode; ++c)
                channel = c;
            ASSERT_EQ(engine->getChannelMode(channel), mode) << "no channel has the page's mode";
            editor->selectChannel(channel);
        }
        engine->setParameterValue(engine::master::Page, float(page <= 3 ? page : page - 1) * 0.25f);
        settle();
    }
    // As the zoom menu asks for it.
    void zoom(int32_t percent)
    {
        engine->changeSkin(podoStr(), percent);
        settle();
    }

    std::filesystem::path app;
    std::string folder;
    std::unique_ptr<FactorySkinEngine> engine;
    editortest::TestEditor *editor = nullptr;
    COffscreenPlatform *screen = nullptr;
    char window[16] = {};
};

} // namespace factoryskin
