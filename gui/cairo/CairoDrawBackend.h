// The cairo backend, for the Linux window and the offscreen frames. Only code that already speaks cairo
// (the X11 window, tools painting fixtures) includes this.
#pragma once

#include "gui/CDrawBackend.h"

typedef struct _cairo_surface cairo_surface_t;

namespace qgui {

// The cairo image surface of a surface this backend made (nullptr for another backend's surface).
cairo_surface_t* cairoSurfaceOf(IDrawSurface* surface);

}  // namespace qgui
