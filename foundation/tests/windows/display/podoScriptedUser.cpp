// The user at the system's dialogs: a thread of its own waits for each dialog the test's thread
// shows, reads it through its window and answers it with the buttons a user would press.
#include "foundation/tests/podoScriptedUser.h"
#include "foundation/platform/windows/podoWinText.h"

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qtestuser {

namespace {

// Generous on a loaded machine: a dialog shows in well under a second.
constexpr auto dialogWait = std::chrono::seconds(60);

using podo::platform::win::narrow;
using podo::platform::win::wide;

std::string windowText(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, int(std::size(text)));
    return narrow(text);
}

struct Search {
    HWND skip = nullptr; // the dialog last answered, while it closes
    HWND found = nullptr;
};

BOOL CALLBACK findDialog(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<Search *>(context);
    wchar_t name[16] = {};
    // A dialog a user can act on: shown and not disabled by another in front of it.
    if (window != search->skip && GetClassNameW(window, name, int(std::size(name))) && wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) &&
        IsWindowEnabled(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK longestStatic(HWND window, LPARAM context)
{
    wchar_t name[16] = {};
    if (GetClassNameW(window, name, int(std::size(name))) && _wcsicmp(name, L"Static") == 0) {
        std::string text = windowText(window);
        auto *longest = reinterpret_cast<std::string *>(context);
        if (text.size() > longest->size())
            *longest = text;
    }
    return TRUE;
}

ShownDialog read(HWND dialog)
{
    ShownDialog shown;
    shown.title = windowText(dialog);
    shown.owner = reinterpret_cast<uintptr_t>(GetWindow(dialog, GW_OWNER));
    HWND types = GetDlgItem(dialog, cmb1);
    if (!types) {
        // A message box: its text is the longest of its static controls (the icon has none).
        shown.question = true;
        EnumChildWindows(dialog, longestStatic, reinterpret_cast<LPARAM>(&shown.text));
        return shown;
    }
    wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(name));
    std::string path = narrow(folder);
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    shown.proposedPath = slashes(path + narrow(name));
    const int count = int(SendMessageW(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        if (SendMessageW(types, CB_GETLBTEXTLEN, i, 0) < LRESULT(std::size(text)))
            SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        shown.filters.push_back(narrow(text));
    }
    return shown;
}

void press(HWND dialog, int button)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

void answer(HWND dialog, const ShownDialog &shown, const Answer *given)
{
    if (shown.question) {
        press(dialog, given && given->kind == Answer::yes ? IDYES : IDNO);
        return;
    }
    if (!given || given->kind != Answer::choose) {
        press(dialog, IDCANCEL);
        return;
    }
    // The name field: a combo box in the dialogs of today, an edit field in older ones.
    std::wstring path = wide(given->path);
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(path.c_str()));
    SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(path.c_str()));
    press(dialog, IDOK);
}

} // namespace

struct ScriptedUser::State {
    DWORD thread = GetCurrentThreadId();
    std::vector<Answer> answers;
    std::mutex lock;
    std::vector<ShownDialog> shown;
    std::atomic<bool> stop{false};
    std::thread player;

    // The next dialog of the test's thread other than `last`, or null once stopped or after the wait.
    HWND nextDialog(HWND last)
    {
        const auto deadline = std::chrono::steady_clock::now() + dialogWait;
        while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
            if (last && !IsWindow(last))
                last = nullptr; // gone: its handle may come again for a new dialog
            Search search;
            search.skip = last;
            EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return search.found;
            Sleep(10);
        }
        return nullptr;
    }

    void play()
    {
        HWND last = nullptr;
        size_t next = 0;
        while (!stop.load()) {
            HWND dialog = nextDialog(last);
            if (!dialog)
                continue;
            ShownDialog seen = read(dialog);
            if (seen.question && seen.title.empty() && seen.text.empty()) {
                // A chooser on its way out, its parts already gone: no dialog a user would answer.
                last = dialog;
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                shown.push_back(seen);
            }
            answer(dialog, seen, next < answers.size() ? &answers[next] : nullptr);
            ++next;
            last = dialog;
        }
    }
};

ScriptedUser::ScriptedUser(const std::vector<Answer> &answers) : state(std::make_unique<State>())
{
    state->answers = answers;
    state->player = std::thread([s = state.get()] { s->play(); });
}

ScriptedUser::~ScriptedUser()
{
    state->stop = true;
    state->player.join();
}

std::vector<ShownDialog> ScriptedUser::shown()
{
    std::lock_guard<std::mutex> hold(state->lock);
    return state->shown;
}

OwnerWindow::OwnerWindow()
{
    window = CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
}

OwnerWindow::~OwnerWindow()
{
    if (window)
        DestroyWindow(static_cast<HWND>(window));
}

} // namespace qtestuser
