// A build without an editor: --editor says so.
#include "tools/vsthost/platform/EditorWindow.h"

namespace qhost::platform {

std::unique_ptr<EditorWindow> openEditorWindow(int, int, std::string& error)
{
  error = "this host has no editor window on this system";
  return nullptr;
}

}  // namespace qhost::platform
