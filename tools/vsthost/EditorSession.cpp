#include "tools/vsthost/EditorSession.h"

#include "tools/vsthost/EditorPage.h"
#include "tools/vsthost/platform/EditorWindow.h"

#include <chrono>
#include <thread>

namespace qhost {

namespace {

constexpr double idleRate = 30.0;  // editor idles per second, as hosts commonly do

void editorSize(VstPlugin& plugin, int& width, int& height)
{
  ERect* rect = nullptr;
  plugin.dispatch(effEditGetRect, 0, 0, &rect);
  if (rect && rect->right > rect->left && rect->bottom > rect->top) {
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
  }
}

constexpr intptr_t fourCC(const char (&text)[5])
{
  return intptr_t((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                  (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}

}  // namespace

int editorPageNumber(const std::string& name)
{
  static const char* const names[] = {"mixer", "browser", "sequencer", "melody", "drum", "setup"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i;
  return -1;
}

bool runEditorSession(VstPlugin& plugin, double seconds, const std::string& screenshotPath, std::string& error,
                      const EditorView& view, const std::function<void()>& opened)
{
  if (!plugin.loaded() || !(plugin.effect()->flags & effFlagsHasEditor)) {
    error = "the plug-in has no editor";
    return false;
  }
  int width = 745, height = 595;
  editorSize(plugin, width, height);
  // The page is part of the plug-in's state, which the editor shows when it opens.
  if (view.page >= 0 && !showEditorPage(plugin.effect(), view.page, error)) return false;
  std::unique_ptr<platform::EditorWindow> window = platform::openEditorWindow(width, height, error);
  if (!window) return false;
  bool ok = plugin.dispatch(effEditOpen, 0, 0, window->handle()) != 0;
  if (view.passKeys)
    window->passKeysTo([&plugin](const VstKeyCode& key, bool down) {
      return plugin.dispatch(down ? effEditKeyDown : effEditKeyUp, key.character, key.virt, nullptr,
                             float(key.modifier)) != 0;
    });
  if (!ok) error = "the editor did not open";
  if (ok && opened) opened();
  if (ok) {
    int shownWidth = width, shownHeight = height;
    auto tick = std::chrono::steady_clock::now();
    int idles = std::max(1, int(seconds * idleRate + 0.5));
    constexpr int readyIdles = 3;
    bool open = true;
    for (int i = 0; i < idles && open; ++i) {
      plugin.dispatch(effEditIdle);
      // The editor asks for another size through audioMasterSizeWindow.
      if (plugin.windowWidth() > 0 && (plugin.windowWidth() != shownWidth || plugin.windowHeight() != shownHeight)) {
        shownWidth = plugin.windowWidth();
        shownHeight = plugin.windowHeight();
        window->resize(shownWidth, shownHeight);
      }
      open = window->pumpEvents();
      // The window takes its plain title only once the editor has idled at its page and size, so that a
      // script finding the window by that name acts on the editor as shown, not on a window still opening.
      if (i == std::min(readyIdles, idles - 1)) window->setTitle("quorix-host");
      tick += std::chrono::microseconds(int64_t(1e6 / idleRate));
      std::this_thread::sleep_until(tick);
    }
    if (!screenshotPath.empty() && !open) {
      error = "the window was closed before the screenshot";
      ok = false;
    } else if (!screenshotPath.empty()) {
      ok = window->writeScreenshot(screenshotPath, error);
    }
    plugin.dispatch(effEditClose);
  }
  return ok;
}

}  // namespace qhost
