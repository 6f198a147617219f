// A build without an editor window (Windows until its editor comes): --editor says so.
#include "tools/vsthost/EditorSession.h"

namespace qhost {

int editorPageNumber(const std::string& name)
{
  static const char* const names[] = {"mixer", "browser", "sequencer", "melody", "drum", "setup"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i;
  return -1;
}

bool runEditorSession(VstPlugin&, double, const std::string&, std::string& error, const EditorView&,
                      const std::function<void()>&)
{
  error = "this host has no editor window on this system";
  return false;
}

}  // namespace qhost
