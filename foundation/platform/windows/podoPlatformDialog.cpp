// The system's own dialogs: the common file dialogs, a question box and the shell's open. None of them
// blocks where no one can answer: without a visible desktop they give the unanswered result at once.
#include "foundation/platform/podoPlatformShell.h"

#include "foundation/platform/windows/podoWinDesktop.h"
#include "foundation/platform/windows/podoWinText.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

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

namespace win {

FileRequest::FileRequest(const FileChoice &choice) : file(32768, L'\0')
{
    // "Text\0pattern\0...\0\0"
    for (const auto &[text, pattern] : choice.filters) {
        filter += wide(text);
        filter += L'\0';
        filter += wide(pattern);
        filter += L'\0';
    }
    filter += L'\0';
    std::wstring proposed = widePath(choice.proposedPath);
    std::wstring name = proposed;
    const size_t slash = proposed.find_last_of(L'\\');
    if (slash != std::wstring::npos) {
        folder = proposed.substr(0, slash + 1);
        name = proposed.substr(slash + 1);
    }
    name.copy(file.data(), std::min(name.size(), file.size() - 1));
    title = wide(choice.title);
    extension = wide(choice.defaultExtension);
    request.lStructSize = sizeof request;
    request.hwndOwner = reinterpret_cast<HWND>(choice.owner);
    request.lpstrFilter = choice.filters.empty() ? nullptr : filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = DWORD(file.size());
    request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    request.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // Saving, the dialog adds the extension to a name typed without one and asks before it replaces a file.
    request.lpstrDefExt = choice.save && !extension.empty() ? extension.c_str() : nullptr;
    request.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                    (choice.save ? OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
}

} // namespace win

bool chooserAsksBeforeReplacing() { return true; }

bool chooseFile(const FileChoice &choice, std::string &chosen)
{
    if (!win::userSeesDesktop())
        return false;
    win::FileRequest asked(choice);
    OPENFILENAMEW &request = asked.request;
    BOOL done = choice.save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    // A proposed name the system finds invalid fails the dialog before it shows: shown once more
    // with an empty name field.
    if (!done && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        asked.file[0] = L'\0';
        done = choice.save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    }
    if (!done || !asked.file[0])
        return false;
    chosen = win::narrow(asked.file.data());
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

namespace {

// A dialog of a prompt, one line to edit, OK and Cancel, built in memory (no resource file): its
// template in the system's layout, every part on a 4-byte boundary.
class LineDialogTemplate
{
public:
    LineDialogTemplate()
    {
        // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; then no menu, the default
        // class, no title (set when shown), and the dialog font.
        dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        dword(0);
        words.push_back(4);
        words.insert(words.end(), {0, 0, 220, 62});
        words.insert(words.end(), {0, 0, 0});
        words.push_back(8);
        text(L"MS Shell Dlg");
        item(SS_LEFT | SS_NOPREFIX, 7, 7, 206, 10, promptId, 0x0082);
        item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 206, 12, fieldId, 0x0081);
        item(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 40, 50, 14, IDOK, 0x0080, L"OK");
        item(BS_PUSHBUTTON | WS_TABSTOP, 163, 40, 50, 14, IDCANCEL, 0x0080, L"Cancel");
    }
    const DLGTEMPLATE *get() const { return reinterpret_cast<const DLGTEMPLATE *>(words.data()); }

    static constexpr int promptId = 0x0443; // the system's stc4
    static constexpr int fieldId = 0x0480;  // and edt1

private:
    void dword(DWORD value)
    {
        words.push_back(WORD(value & 0xFFFF));
        words.push_back(WORD(value >> 16));
    }
    void text(const wchar_t *value)
    {
        for (; *value; ++value)
            words.push_back(WORD(*value));
        words.push_back(0);
    }
    // DLGITEMTEMPLATE: style, extended style, x, y, cx, cy, id; the class by its atom, the text, no
    // creation data.
    void item(DWORD style, short x, short y, short cx, short cy, int id, WORD atom, const wchar_t *caption = L"")
    {
        if (words.size() % 2)
            words.push_back(0);
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        words.insert(words.end(), {WORD(x), WORD(y), WORD(cx), WORD(cy), WORD(id)});
        words.insert(words.end(), {0xFFFF, atom});
        text(caption);
        words.push_back(0);
    }

    std::vector<WORD> words;
};

struct LineDialog {
    std::wstring title, prompt, text;
};

INT_PTR CALLBACK lineDialogProcedure(HWND dialog, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, l);
        const auto *line = reinterpret_cast<const LineDialog *>(l);
        SetWindowTextW(dialog, line->title.c_str());
        SetDlgItemTextW(dialog, LineDialogTemplate::promptId, line->prompt.c_str());
        HWND field = GetDlgItem(dialog, LineDialogTemplate::fieldId);
        SetWindowTextW(field, line->text.c_str());
        // The proposal selected, so typing replaces it.
        SendMessageW(field, EM_SETSEL, 0, -1);
        SetFocus(field);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            auto *line = reinterpret_cast<LineDialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
            HWND field = GetDlgItem(dialog, LineDialogTemplate::fieldId);
            std::wstring typed(size_t(GetWindowTextLengthW(field)) + 1, L'\0');
            typed.resize(size_t(GetWindowTextW(field, typed.data(), int(typed.size()))));
            line->text = typed;
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(w) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

int enterText(const std::string &title, const std::string &prompt, std::string &text, uintptr_t owner)
{
    if (!win::userSeesDesktop())
        return -1;
    static const LineDialogTemplate layout;
    LineDialog line{win::wide(title), win::wide(prompt), win::wide(text)};
    HWND ownerWindow = reinterpret_cast<HWND>(owner);
    const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(),
                                                   IsWindow(ownerWindow) ? ownerWindow : nullptr,
                                                   lineDialogProcedure, reinterpret_cast<LPARAM>(&line));
    if (answer < 0)
        return -1;
    if (answer == 1)
        text = win::narrow(line.text);
    return answer == 1 ? 1 : 0;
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
