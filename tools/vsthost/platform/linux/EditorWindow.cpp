// The editor's window on X11, and its pixels written through cairo.
#include "tools/vsthost/platform/EditorWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>

namespace qhost::platform {

namespace {

// Each window owns its own display connection as well as the window; the destructor destroys the
// window before closing the display that made it.
class X11EditorWindow : public EditorWindow {
public:
  X11EditorWindow(Display* d, Window w) : dpy(d), window(w) {}
  ~X11EditorWindow() override
  {
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
  }

  // An X11 Window is an integer id, so the id itself travels as the pointer effEditOpen takes.
  void* handle() const override { return reinterpret_cast<void*>(window); }

  void resize(int width, int height) override { XResizeWindow(dpy, window, unsigned(width), unsigned(height)); }

  void setTitle(const std::string& title) override
  {
    XStoreName(dpy, window, title.c_str());
    XFlush(dpy);
  }

  bool pumpEvents() override
  {
    // Every queued event is read and dropped, so the queue never grows; the result here is always
    // true.
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
    XFlush(dpy);
    return true;
  }

  bool writeScreenshot(const std::string& path, std::string& error) override
  {
    // XSync waits until the server has handled every request sent so far, so the image holds what
    // was drawn up to now.
    XSync(dpy, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a)) {
      error = "the window is gone";
      return false;
    }
    // The image covers the whole inside at its current size, read from the window's attributes.
    XImage* image = XGetImage(dpy, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) {
      error = "cannot read the window";
      return false;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        // Only the low 24 bits of each pixel value are kept; cairo's RGB24 reads a 32-bit word as
        // 0x00RRGGBB, so a value of 0xFF8000 becomes an orange pixel.
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(p & 0xFFFFFF);
      }
    XDestroyImage(image);
    // The pixels were written straight into cairo's buffer, and cairo must be told before it
    // encodes them.
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) error = "cannot write " + path;
    return ok;
  }

private:
  Display* dpy;
  Window window;
};

}  // namespace

std::unique_ptr<EditorWindow> openEditorWindow(int width, int height, std::string& error)
{
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    error = "cannot open the X display";
    return nullptr;
  }
  Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
  XStoreName(dpy, window, "quorix-host (opening)");
  XSelectInput(dpy, window, StructureNotifyMask);
  XMapWindow(dpy, window);
  // StructureNotifyMask makes the server report the mapping, and this waits for it, so the window
  // is on screen before an editor is opened into it.
  for (XEvent ev;;) {
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) break;
  }
  return std::make_unique<X11EditorWindow>(dpy, window);
}

}  // namespace qhost::platform
