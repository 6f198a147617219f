// The C runtime's German locale (code page 1252), which every Windows has.
#include "foundation/tests/podoTestLocale.h"

#include <clocale>

namespace qtestlocale {

bool useDecimalComma(std::string &why)
{
    if (!setlocale(LC_NUMERIC, "German_Germany.1252")) {
        why = "the C runtime has no German locale";
        return false;
    }
    return true;
}

void restore() { setlocale(LC_NUMERIC, "C"); }

} // namespace qtestlocale
