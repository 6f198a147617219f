// Showing a plug-in's editor the way a user's host does: in a top-level X11 window, idled at 30 Hz.
#pragma once

#include "tools/vsthost/VstPlugin.h"

#include <functional>
#include <string>

namespace qhost {

// Opens a top-level window of the editor's size, opens the editor in it, idles it for `seconds` (following
// the editor's resize requests) and, when `screenshotPath` is not empty, writes the window as a PNG before
// closing the editor. False with a reason when there is no display or the editor does not open.
// The page to open the editor with; -1 keeps the plug-in's own.
struct EditorView {
  int page = -1;  // 0 mixer, 1 browser, 2 sequencer, 3 melody, 4 drum, 5 setup
  bool passKeys = true;  // keys that reach the host's window go to the plug-in (effEditKeyDown)
};

// The page number of a name (mixer, melody, drum, sequencer, browser, setup), or -1.
int editorPageNumber(const std::string& name);

// `opened`, when given, is called once the editor is open and shows its page, before the first idle
// (the host starts its audio there, so the editor sees all of a song).
bool runEditorSession(VstPlugin& plugin, double seconds, const std::string& screenshotPath, std::string& error,
                      const EditorView& view = {}, const std::function<void()>& opened = {});

}  // namespace qhost
