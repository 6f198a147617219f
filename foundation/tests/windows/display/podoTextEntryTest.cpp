// A line of text asked of the user in the system's own dialog: a thread plays the user, reads the
// dialog's title, prompt and proposal, types into its field and presses a button.
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"
#include "foundation/tests/podoScriptedUser.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace podo_text_entry_test {

namespace {

std::wstring text(HWND window)
{
    std::wstring out(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    out.resize(size_t(GetWindowTextW(window, out.data(), int(out.size()))));
    return out;
}

struct Seen {
    std::wstring title, prompt, proposal;
    HWND owner = nullptr;
    bool proposalSelected = false;
};

// Answers the next dialog of the given thread that has a field: types `typed` into it (unless null)
// and presses `button`.
class LineUser
{
public:
    LineUser(const wchar_t *typed, int button)
        : thread([this, typed, button, of = GetCurrentThreadId()] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
              HWND dialog = nullptr, field = nullptr;
              while (!dialog && std::chrono::steady_clock::now() < deadline) {
                  EnumThreadWindows(
                      of,
                      [](HWND w, LPARAM context) -> BOOL {
                          if (!IsWindowVisible(w) || !FindWindowExW(w, nullptr, L"Edit", nullptr))
                              return TRUE;
                          *reinterpret_cast<HWND *>(context) = w;
                          return FALSE;
                      },
                      reinterpret_cast<LPARAM>(&dialog));
                  if (!dialog)
                      Sleep(5);
              }
              if (!dialog) {
                  // Whatever the thread shows instead is cancelled, so the test ends.
                  EnumThreadWindows(
                      of,
                      [](HWND w, LPARAM) -> BOOL {
                          PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                          return TRUE;
                      },
                      0);
                  return;
              }
              field = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
              seen.title = text(dialog);
              seen.owner = GetWindow(dialog, GW_OWNER);
              seen.proposal = text(field);
              DWORD from = 0, to = 0;
              SendMessageW(field, EM_GETSEL, WPARAM(&from), LPARAM(&to));
              seen.proposalSelected = from == 0 && to == seen.proposal.size();
              // The prompt: the dialog's static text.
              for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                  wchar_t name[16] = {};
                  GetClassNameW(c, name, 16);
                  if (_wcsicmp(name, L"Static") == 0)
                      seen.prompt = text(c);
              }
              if (typed)
                  SendMessageW(field, WM_SETTEXT, 0, LPARAM(typed));
              PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
              shown = true;
          })
    {
    }
    ~LineUser() { finish(); }
    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
    std::atomic<bool> shown{false};
    Seen seen;

private:
    std::thread thread;
};

} // namespace

TEST(DesktopTextEntry, TheUserNamesWhatIsSavedOrCancels)
{
    qtestuser::OwnerWindow ownerWindow;
    podoWnd owner(ownerWindow.handle());
    const podoStr title("Save as Patch"), prompt("Name of the patch in [120 User 1] 003:");
    struct Case {
        const char *name;
        const wchar_t *typed;
        int button;
        bool answered;
        std::u16string result;
    } cases[] = {
        {"a new name", L"Streicher \u00c4 \u266b", IDOK, true, u"Streicher Ä ♫"},
        {"the proposal taken", nullptr, IDOK, true, u"Strings \u00fc"},
        {"an emptied field", L"", IDOK, true, u""},
        {"cancelled", L"Brass", IDCANCEL, false, u"Strings \u00fc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        podoStr name(u"Strings \u00fc");
        auto user = std::make_unique<LineUser>(c.typed, c.button);
        EXPECT_EQ(podo::askText(title, prompt, name, &owner), c.answered);
        user->finish();
        ASSERT_TRUE(user->shown) << "no dialog";
        const Seen &seen = user->seen;
        EXPECT_EQ(std::u16string(name.getWide()), c.result);
        EXPECT_EQ(seen.title, L"Save as Patch");
        EXPECT_EQ(seen.prompt, L"Name of the patch in [120 User 1] 003:");
        EXPECT_EQ(seen.proposal, L"Strings \u00fc");
        EXPECT_TRUE(seen.proposalSelected) << "typing replaces the proposal";
        EXPECT_EQ(seen.owner, static_cast<HWND>(ownerWindow.handle()));
    }
}

} // namespace podo_text_entry_test
