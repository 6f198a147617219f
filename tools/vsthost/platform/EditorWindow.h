// The host's top-level window that holds a plug-in's editor: one implementation per system beside this
// header (linux/, windows/), and none (nowindow/) where the build has no editor.
#pragma once

#include "host/vst24abi.h"

#include <functional>
#include <memory>
#include <string>

namespace qhost::platform {

class EditorWindow {
public:
  virtual ~EditorWindow() = default;
  // What effEditOpen takes: an X11 window id, an HWND.
  virtual void* handle() const = 0;
  // A new size of the window's inside.
  virtual void resize(int width, int height) = 0;
  // Handles what the window system has sent since the last call (on Windows this also delivers the
  // editor's own messages); false once the user has closed the window.
  virtual bool pumpEvents() = 0;
  // The window's inside as a PNG file; false with why.
  virtual bool writeScreenshot(const std::string& path, std::string& error) = 0;
  // Where keys reach the host's window rather than the editor's (Windows: the editor's window has not
  // the keyboard), the window hands them to `handler` (down, then up), as a host passes them on to the
  // plug-in; the handler answers whether the plug-in took the key.
  using KeyHandler = std::function<bool(const VstKeyCode& key, bool down)>;
  virtual void passKeysTo(KeyHandler handler) { (void)handler; }
  // The window's title, which the window system shows (and which scripts find the window by).
  virtual void setTitle(const std::string& title) = 0;
};

// A shown window titled "quorix-host (opening)" whose inside is width × height; null with why when there is no
// display.
std::unique_ptr<EditorWindow> openEditorWindow(int width, int height, std::string& error);

}  // namespace qhost::platform
