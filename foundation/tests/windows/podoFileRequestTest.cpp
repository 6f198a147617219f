// The request the system's file dialog is given: saving, the dialog itself adds the default
// extension and asks before a file is replaced; opening, the file must exist.
#include "foundation/platform/windows/podoWinDesktop.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(FileDialogRequest, SavingTheSystemAsksBeforeReplacingAndAddsTheExtension)
{
    struct Case {
        bool save;
        const char *extension;
        bool asksBeforeReplacing;
        const wchar_t *defaultExtension; // null: none given to the dialog
    };
    const Case cases[] = {
        {true, "ptn", true, L"ptn"},
        {true, "", true, nullptr},
        {false, "ptn", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.save ? "save " : "open ") + c.extension);
        podo::platform::FileChoice choice;
        choice.save = c.save;
        choice.title = "Export Patterns";
        choice.filters = {{"Patterns (*.ptn)", "*.ptn"}, {"Any Type (*.*)", "*.*"}};
        choice.proposedPath = "C:/music/groove.ptn";
        choice.defaultExtension = c.extension;
        podo::platform::win::FileRequest asked(choice);
        const OPENFILENAMEW &request = asked.request;
        EXPECT_EQ((request.Flags & OFN_OVERWRITEPROMPT) != 0, c.asksBeforeReplacing);
        EXPECT_EQ((request.Flags & OFN_FILEMUSTEXIST) != 0, !c.save);
        EXPECT_NE(request.Flags & OFN_NOCHANGEDIR, 0u) << "the host's working folder stays";
        if (c.defaultExtension) {
            ASSERT_NE(request.lpstrDefExt, nullptr);
            EXPECT_STREQ(request.lpstrDefExt, c.defaultExtension);
        } else {
            EXPECT_EQ(request.lpstrDefExt, nullptr);
        }
        EXPECT_STREQ(request.lpstrInitialDir, L"C:\\music\\");
        EXPECT_STREQ(request.lpstrFile, L"groove.ptn");
        EXPECT_STREQ(request.lpstrTitle, L"Export Patterns");
    }
}

} // namespace
