// A process locale that writes numbers with a decimal comma, as hosts may set one.
#pragma once

#include <string>

namespace qtestlocale {

// Switches LC_NUMERIC to such a locale; false, with the reason, when the system has none.
bool useDecimalComma(std::string &why);
// Back to the "C" locale, and whatever the switch set up gone.
void restore();

} // namespace qtestlocale
