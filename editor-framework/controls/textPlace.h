// Where the text-bearing controls (label, entry, option menu) put their text: the right and bottom
// insets shrink the box, the left and top insets and the offset move the text within it.
#pragma once

#include "gui/guiTypes.h"

namespace textPlace {

// `r` less the right and bottom insets.
inline qgui::CRect shrunk(qgui::CRect r, const qgui::CRect &insets)
{
    r.right -= insets.right;
    r.bottom -= insets.bottom;
    return r;
}

// Where the text goes in `r` (already less the right and bottom insets): past the left and top insets,
// moved by the offset.
inline qgui::CRect textArea(const qgui::CRect &r, const qgui::CRect &insets, const qgui::CPoint &offset)
{
    return qgui::CRect(r.left + insets.left, r.top + insets.top, r.right, r.bottom).offset(offset.x, offset.y);
}

} // namespace textPlace
