#pragma once
// Whether the system's dialogs can be answered here, and the file dialog's request (internal to
// platform/windows/ and its tests).

#include "foundation/platform/podoPlatformShell.h"

#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

namespace podo::platform::win {

// True when a user sees this desktop: the process runs in a user's session (not the services'
// session 0, where even an interactive service's desktop is seen by no one), its window station is
// the visible one, and a window can be made on it (Wine without a display makes none). The system's
// dialogs are shown and waited for only then.
bool userSeesDesktop();

// The common file dialog's request for a choice, with the texts it points into.
struct FileRequest {
    explicit FileRequest(const FileChoice &choice);
    FileRequest(const FileRequest &) = delete;
    FileRequest &operator=(const FileRequest &) = delete;

    OPENFILENAMEW request{};
    std::wstring filter, folder, title, extension;
    std::vector<wchar_t> file;
};

} // namespace podo::platform::win
