// The GDI+ backend's own questions, for its tests.
#pragma once

#include <string>
#include <vector>

namespace qgui {

// The families loaded privately from the fonts beside the module that draws.
std::vector<std::string> gdiplusShippedFamilies();

}  // namespace qgui
