// The editor's font travels with the module that draws: DejaVu Sans and its licence lie beside it and
// are loaded privately, so a Windows machine without the font draws the same texts.
#include "gui/gdiplus/GdiplusDrawBackend.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::filesystem::path programFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

TEST(ShippedFont, DejaVuSansAndItsLicenceLieBesideTheModuleAndAreLoadedPrivately) {
    const auto folder = programFolder();
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVu-LICENSE.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / file));
    }
    std::ifstream licence(folder / "DejaVu-LICENSE.txt");
    std::stringstream text;
    text << licence.rdbuf();
    EXPECT_NE(text.str().find("Bitstream Vera"), std::string::npos) << "the fonts' own licence";

    const auto families = qgui::gdiplusShippedFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
}

}  // namespace
