// The system's own dialogs: the common file dialogs, a question box and the shell's open. None of them
// blocks where no one can answer: without a visible desktop they give the unanswered result at once.
#include "foundation/platform/podoPlatformShell.h"

#include "foundation/platform/windows/podoWinDesktop.h"
#include "foundation/platform/windows/podoWinText.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

namespace podo::platform {

namespace win {

bool userSeesDesktop()
{
    // Services run in session 0, where no user logs on: an interactive service's desktop there is
    // visible to the system but seen by no one.
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == 0)
        return false;
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) ||
        !(flags.dwFlags & WSF_VISIBLE))
        return false;
    // A hidden top-level window, made and destroyed at once: where none can be made, no dialog shows
    // either, and one that waits for an answer would wait for ever.
    HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe)
        return false;
    DestroyWindow(probe);
    return true;
}

} // namespace win

std::string fileChooserProgram() { return std::string(); }

bool findProgram(const std::string &name)
{
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, win::wide(name).c_str(), L".exe", MAX_PATH, found, nullptr) > 0;
}

bool chooseFile(const FileChoice &choice, std::string &chosen)
{
    if (!win::userSeesDesktop())
        return false;
    // "Text\0pattern\0...\0\0"
    std::wstring filter;
    for (const auto &[text, pattern] : choice.filters) {
        filter += win::wide(text);
        filter += L'\0';
        filter += win::wide(pattern);
        filter += L'\0';
    }
    filter += L'\0';
    std::wstring proposed = win::widePath(choice.proposedPath);
    std::wstring folder, name = proposed;
    const size_t slash = proposed.find_last_of(L'\\');
    if (slash != std::wstring::npos) {
        folder = proposed.substr(0, slash + 1);
        name = proposed.substr(slash + 1);
    }
    std::vector<wchar_t> file(32768, L'\0');
    name.copy(file.data(), std::min(name.size(), file.size() - 1));
    const std::wstring title = win::wide(choice.title);
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = reinterpret_cast<HWND>(choice.owner);
    request.lpstrFilter = choice.filters.empty() ? nullptr : filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = DWORD(file.size());
    request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    request.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // The caller asks before replacing a file: the dialog does not.
    request.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                    (choice.save ? OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    BOOL done = choice.save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    // A proposed name the system finds invalid fails the dialog before it shows: shown once more
    // with an empty name field.
    if (!done && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        file[0] = L'\0';
        done = choice.save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    }
    if (!done || !file[0])
        return false;
    chosen = win::narrow(file.data());
    return true;
}

int32_t messageBox(uintptr_t owner, const std::string &caption, const std::string &text, int32_t flags)
{
    if (!win::userSeesDesktop())
        return 0;
    const std::wstring wideCaption = win::wide(caption);
    const int answer = MessageBoxW(reinterpret_cast<HWND>(owner), win::wide(text).c_str(),
                                   wideCaption.empty() ? nullptr : wideCaption.c_str(), UINT(flags));
    // A box that could not be shown (Wine without a display answers -1) is no answer.
    return answer > 0 ? answer : 0;
}

int askQuestion(const std::string &title, const std::string &text, uintptr_t owner)
{
    if (!win::userSeesDesktop())
        return -1;
    const int answer = MessageBoxW(reinterpret_cast<HWND>(owner), win::wide(text).c_str(), win::wide(title).c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    return answer == IDYES ? 1 : answer == IDNO ? 0 : -1;
}

int enterText(const std::string &, const std::string &, std::string &, uintptr_t)
{
    // Only the editor asks for a line of text; its window and dialogs come with the editor here.
    return -1;
}

bool openDocument(const std::string &target)
{
    // A web address goes whole, its '/' kept. A path goes whole too (the program is handed it as
    // it stands), and its folder becomes the program's working folder.
    std::wstring file, folder;
    if (target.find("://") != std::string::npos) {
        file = win::wide(target);
    } else {
        file = win::widePath(target);
        const size_t slash = file.find_last_of(L"\\:");
        if (slash != std::wstring::npos)
            folder = file.substr(0, slash + 1);
    }
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // The default verb, and the start complete before the call returns: the calling thread may end
    // at once.
    request.fMask = SEE_MASK_NOASYNC;
    request.lpFile = file.c_str();
    request.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    request.nShow = SW_SHOWDEFAULT;
    return ShellExecuteExW(&request) != 0;
}

} // namespace podo::platform
