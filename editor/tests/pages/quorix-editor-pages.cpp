// quorix-editor-pages PLUGIN_FOLDER OUT_FOLDER: the editor on the skin and library beside the plug-in,
// opened headless, every page at 100, 200 and 300 %: OUT_FOLDER/<page>-<zoom>.png holds what the window
// shows and OUT_FOLDER/<page>-<zoom>.txt every visible view with its rectangle in the window and the text
// it shows. Built for Linux and Windows alike, so that the two editors can be compared.
#include "editor-framework/controls/vgcTextLabel.h"
#include "editor/Quorix_Editor.h"
#include "engine/ParameterIndex.h"
#include "engine/Quorix.h"
#include "gui/CFrame.h"
#include "gui/CParamDisplay.h"
#include "gui/platform/COffscreenPlatform.h"
#include "tools/tests/TemporaryHome.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

class PagesEngine : public Quorix
{
public:
    explicit PagesEngine(const std::string &appFolder) : Quorix(quietHost) { paths.appFolder = appFolder.c_str(); }
};

// Each visible view: its class, its rectangle in unzoomed window coordinates and, for a label, the
// text as drawn, marked where its box cut it.
void listViews(qgui::CViewContainer *container, const qgui::CPoint &origin, std::ostream &out)
{
    for (qgui::CView *v : container->getChildren()) {
        if (!v->isVisible())
            continue;
        qgui::CRect r = v->getViewSize();
        r.offset(origin.x, origin.y);
        char rect[96];
        std::snprintf(rect, sizeof rect, "%g %g %g %g", r.left, r.top, r.right, r.bottom);
        out << typeid(*v).name() << ' ' << rect;
        if (auto *label = dynamic_cast<vgcTextLabel *>(v)) {
            for (int32_t part = 0; part < label->getPartCount(); ++part)
                out << " | " << label->getShownText(part) << (label->isPartCut(part) ? " (cut)" : "");
        } else if (auto *text = dynamic_cast<qgui::CTextLabel *>(v)) {
            out << " | " << text->getText();
        }
        out << '\n';
        if (auto *c = v->asViewContainer())
            listViews(c, origin + r.getTopLeft() - v->getViewSize().getTopLeft() + c->getChildOffset(), out);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorix-editor-pages PLUGIN_FOLDER OUT_FOLDER\n");
        return 1;
    }
    const std::string home = qtestos::makeTempFolder("quorix-pages");
    if (home.empty())
        return 1;
    qtest::pointFoldersAt(home);
    qtestos::unsetEnv("DISPLAY");
    std::string appFolder = std::filesystem::absolute(argv[1]).generic_string();
    if (appFolder.back() != '/')
        appFolder += '/';
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    // The engine loads its library while it is made, from the folder the machine's "Path" value
    // names: set afterwards, the folder would give the pages a skin but no sounds.
    {
        const std::filesystem::path key = std::filesystem::path(home) / "registry" / "HKEY_LOCAL_MACHINE" / "Software" /
                                          "Kestrane" / "Quorix.reg";
        std::filesystem::create_directories(key.parent_path());
        std::ofstream(key, std::ios::binary) << "Path=" << appFolder << '\n';
    }
    int rc = 0;
    {
        PagesEngine engine(appFolder);
        engine.dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        engine.dispatcher(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        engine.dispatcher(effSetBlockSize, 0, 512, nullptr, 0.0f);
        engine.dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        // The drum page with the kick selected (key 36), whose wave carries its sound's name.
        engine.setSelectedDrumSlot(9, 12);
        static char standInWindow[16];
        if (engine.dispatcher(effEditOpen, 0, 0, standInWindow, 0.0f) != 1) {
            std::fprintf(stderr, "quorix-editor-pages: the editor did not open\n");
            rc = 1;
        }
        auto *editor = dynamic_cast<Quorix_Editor *>(engine.getEditor());
        qgui::CFrame *frame = editor ? editor->getFrame() : nullptr;
        // Room for 300 %.
        if (frame && frame->getOffscreen())
            frame->getOffscreen()->setMonitorRect(qgui::CRect(0, 0, 2400, 1900));
        const char *const names[] = {"mixer", "browser", "sequencer", "melody", "drum", "setup"};
        for (int zoom : {100, 200, 300}) {
            for (int page = 0; page < 6 && frame; ++page) {
                // The page and the zoom as a user chooses them: the edit pages on the first channel of
                // their mode (the drum kit on channel 10).
                if (page == 3 || page == 4) {
                    int32_t channel = 0;
                    while (channel < engine::kChannelCount - 1 && engine.getChannelMode(channel) != (page == 4 ? 1 : 0))
                        ++channel;
                    editor->selectChannel(channel);
                }
                engine.setParameterValue(engine::master::Page, float(page <= 3 ? page : page - 1) * 0.25f);
                engine.changeSkin(podoStr(), zoom);
                for (int round = 0; round < 6; ++round)
                    engine.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
                frame->paintInvalid();
                const std::string name = std::string(names[page]) + "-" + std::to_string(zoom);
                if (!frame->getBackBuffer() || !frame->getBackBuffer()->writePNG((out / (name + ".png")).string()))
                    rc = 1;
                std::ofstream layout(out / (name + ".txt"), std::ios::binary);
                layout << "window " << frame->getBackBuffer()->getWidth() << ' ' << frame->getBackBuffer()->getHeight()
                       << '\n';
                listViews(frame, qgui::CPoint(), layout);
            }
        }
        engine.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return rc;
}
