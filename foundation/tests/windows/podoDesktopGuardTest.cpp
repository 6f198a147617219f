// Where no user sees the desktop, the system's dialogs are never shown: each gives its unanswered
// result at once instead of waiting for ever. Under Wine without an X display no one sees it.
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/platform/windows/podoWinDesktop.h"
#include "foundation/podoShell.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace podo_desktop_guard_test {

namespace {

bool headlessWine()
{
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

} // namespace

TEST(NoOneSeesTheDesktop, DialogsGiveTheirUnansweredResultAtOnce)
{
    if (!headlessWine())
        GTEST_SKIP() << "a user may see this desktop";
    EXPECT_FALSE(podo::platform::win::userSeesDesktop());

    podo::platform::FileChoice choice;
    choice.save = true;
    choice.title = "Export Patterns";
    choice.filters = {{"Patterns (*.ptn)", "*.ptn"}};
    choice.proposedPath = "C:\\start.ptn";
    std::string chosen = "unchanged";
    EXPECT_FALSE(podo::platform::chooseFile(choice, chosen));
    EXPECT_EQ(chosen, "unchanged");
    EXPECT_EQ(podo::platform::askQuestion("Export Patterns", "Replace it?", 0), -1);
    EXPECT_EQ(podo::platform::messageBox(0, "Kestrane Quorix", "Patches file is damaged.", 0x10), 0);
    std::string name = "Strings";
    EXPECT_EQ(podo::platform::enterText("Save as Patch", "Name of the patch:", name, 0), -1);
    EXPECT_EQ(name, "Strings");
    podoStr proposed("Strings");
    EXPECT_TRUE(podo::askText(podoStr("Save as Patch"), podoStr("Name of the patch:"), proposed, nullptr))
        << "the proposal stands";
    EXPECT_STREQ(proposed.getNarrow(), "Strings");

    podoStr path("start.ptn");
    EXPECT_FALSE(podo::fileDialog(true, path, podoStr("C:\\patterns\\last.ptn"), podoStr(".ptn"), podoStr("Patterns"),
                                  podoStr(""), nullptr));
    EXPECT_STREQ(path.getNarrow(), "start.ptn");
}

} // namespace podo_desktop_guard_test
