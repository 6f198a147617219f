// de_DE when installed, else a locale of our own made with the system's locale sources.
#include "foundation/tests/podoTestLocale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qtestlocale {

namespace {

// Where makeLocale built its locale; empty while none was made, which tells restore whether
// LOCPATH and the folder need undoing.
std::filesystem::path madeFolder;

// Compiles a numeric section with a comma decimal point and dot grouping through localedef, then
// points LOCPATH at the folder so setlocale finds xx_XX.UTF-8; a failing localedef shows only as
// setlocale returning null.
bool makeLocale()
{
    char name[] = "/tmp/quorix-locale-XXXXXX";
    if (!mkdtemp(name))
        return false;
    madeFolder = name;
    {
        std::ofstream source(madeFolder / "comma.src");
        source << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
                  "END LC_NUMERIC\n";
    }
    const std::string command = "localedef -c -i '" + (madeFolder / "comma.src").string() + "' -f UTF-8 '" +
                                (madeFolder / "xx_XX.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1)
        return false;
    setenv("LOCPATH", madeFolder.c_str(), 1);
    return setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
}

} // namespace

bool useDecimalComma(std::string &why)
{
    // The installed de_DE is tried first, so makeLocale runs only where it is missing.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !makeLocale()) {
        why = "no locale with a decimal comma can be made here";
        return false;
    }
    return true;
}

void restore()
{
    setlocale(LC_NUMERIC, "C");
    if (!madeFolder.empty()) {
        unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(madeFolder, ignored);
        madeFolder.clear();
    }
}

} // namespace qtestlocale
