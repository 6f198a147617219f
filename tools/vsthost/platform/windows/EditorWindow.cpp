// The editor's window on Windows: a top-level window whose inside holds the editor, its thread's messages
// delivered as a host's message loop does, and its pixels written as a PNG through GDI+.
#include "tools/vsthost/platform/EditorWindow.h"

#include "gui/platform/win32Keys.h"

#include <windows.h>
// GDI+'s headers need min and max, which the C++ headers keep from windows.h.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <vector>

namespace qhost::platform {

namespace {

// No resizing frame and no maximize button. outerSize uses the same style, so the inside comes out
// exactly as asked.
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr const wchar_t* className = L"QuorixHostEditorWindow";

// Measures first, then converts. Text that cannot be converted gives an empty string.
std::wstring wide(const std::string& text)
{
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

// The window's outer size for an inside of width × height.
SIZE outerSize(int width, int height)
{
  // AdjustWindowRectEx widens the rectangle by the frame and caption of that style, so for an
  // inside of 640 × 480 the left and top become negative and the right and bottom grow. The
  // difference is the outer size.
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, windowStyle, FALSE, 0);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The first call sizes a buffer that holds the ImageCodecInfo array together with the strings it
// points into. The second call fills it, and the first encoder whose MIME type is image/png gives
// its CLSID.
bool pngEncoder(CLSID& clsid)
{
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<uint8_t> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// GetKeyState is negative while a key is down. Either Windows key counts as the command modifier.
uint8_t keyModifiers()
{
  uint8_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= qgui::MODIFIER_SHIFT;
  if (GetKeyState(VK_MENU) < 0) m |= qgui::MODIFIER_ALTERNATE;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) m |= qgui::MODIFIER_COMMAND;
  if (GetKeyState(VK_CONTROL) < 0) m |= qgui::MODIFIER_CONTROL;
  return m;
}

// The window procedure finds its object through GWLP_USERDATA. WM_CLOSE only sets closed, and keys
// go to the handler given to passKeysTo.
class Win32EditorWindow : public EditorWindow {
public:
  // Unregistering the class lets a later create register it again.
  ~Win32EditorWindow() override
  {
    if (window) DestroyWindow(window);
    UnregisterClassW(className, GetModuleHandleW(nullptr));
  }

  bool create(int width, int height)
  {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    // The procedure is static; `this` reaches it as the creation parameter passed to
    // CreateWindowExW below.
    c.lpfnWndProc = &Win32EditorWindow::procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = className;
    if (!RegisterClassExW(&c)) return false;
    // CreateWindowExW takes the outer size, worked out from the inside that was asked for.
    const SIZE outer = outerSize(width, height);
    window = CreateWindowExW(0, className, L"quorix-host (opening)", windowStyle, 0, 0, outer.cx, outer.cy, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
    if (!window) return false;
    // Shown and painted before returning, so the editor opens into a visible window.
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return true;
  }

  void* handle() const override { return window; }

  void passKeysTo(KeyHandler handler) override { keys = std::move(handler); }

  // The UTF-8 title becomes UTF-16 for the wide API.
  void setTitle(const std::string& title) override { SetWindowTextW(window, wide(title).c_str()); }

  void resize(int width, int height) override
  {
    const SIZE outer = outerSize(width, height);
    // Only the size changes: the position, z-order and activation are left as they are.
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  bool pumpEvents() override
  {
    MSG message;
    // A null window takes every message of this thread, the editor's child windows included.
    // TranslateMessage adds the character messages the editor expects.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return !closed;
  }

  // What the screen shows of the inside, the editor's child window included.
  bool writeScreenshot(const std::string& path, std::string& error) override
  {
    RECT inside;
    GetClientRect(window, &inside);
    // The client rectangle starts at 0, 0, so its right and bottom are the width and height.
    const int width = inside.right, height = inside.bottom;
    if (width <= 0 || height <= 0) {
      error = "the window has no inside";
      return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, and at 32 bits a row is exactly width × 4
    // bytes. That is the layout the GDI+ bitmap below reads from bits.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP pixels = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && pixels) {
      HGDIOBJ old = SelectObject(memory, pixels);
      // BitBlt from the window's device context copies what is on screen within the inside.
      ok = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      // GdiFlush makes sure GDI has finished writing the pixels before they are read straight from
      // memory.
      GdiFlush();
    }
    if (ok) {
      Gdiplus::GdiplusStartupInput input;
      ULONG_PTR token = 0;
      // GDI+ is started and shut down for each screenshot. The bitmap lives in an inner scope so
      // it is destroyed before GdiplusShutdown.
      ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
      if (ok) {
        {
          // The bitmap reads the DIB's pixels in place; PixelFormat32bppRGB ignores the fourth
          // byte of each pixel.
          Gdiplus::Bitmap image(width, height, width * 4, PixelFormat32bppRGB, static_cast<BYTE*>(bits));
          CLSID png;
          ok = pngEncoder(png) && image.Save(wide(path).c_str(), &png, nullptr) == Gdiplus::Ok;
        }
        Gdiplus::GdiplusShutdown(token);
      }
      if (!ok) error = "cannot write " + path;
    } else {
      error = "cannot read the window";
    }
    // Every object made above is freed on each path, after GDI+ is done with the pixels.
    if (pixels) DeleteObject(pixels);
    if (memory) DeleteDC(memory);
    ReleaseDC(window, screen);
    return ok;
  }

private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l)
  {
    // WM_NCCREATE is the first message that carries CREATESTRUCTW, and the object pointer is
    // stored then. Messages that come before it find self null and go to DefWindowProcW.
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* self = reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Closing ends the session; the window stays until the editor in it has closed.
    if (message == WM_CLOSE && self) {
      // Returning 0 without DefWindowProcW keeps the window from being destroyed; pumpEvents then
      // reports false.
      self->closed = true;
      return 0;
    }
    // Keys while the editor's window has not the keyboard: the plug-in's (effEditKeyDown), as a host
    // passes them on; what it does not take goes on as usual (Alt to the menu).
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (self && self->keys && (down || message == WM_KEYUP || message == WM_SYSKEYUP)) {
      // The high bit that MapVirtualKeyW sets for dead keys is cleared, leaving just the
      // character.
      const uint32_t unshifted = MapVirtualKeyW(UINT(w), MAPVK_VK_TO_CHAR) & 0x7FFFFFFF;
      // Bit 24 of lParam is the extended-key flag.
      const qgui::win32::TranslatedKey k =
          qgui::win32::translateKey(unsigned(w), (l >> 24) & 1, keyModifiers(), unshifted, std::wstring());
      // Only a key the plug-in took is swallowed; any other goes on to DefWindowProcW.
      if (k.valid && self->keys(k.code, down)) return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
  }

  HWND window = nullptr;
  bool closed = false;
  KeyHandler keys;
};

}  // namespace

std::unique_ptr<EditorWindow> openEditorWindow(int width, int height, std::string& error)
{
  auto window = std::make_unique<Win32EditorWindow>();
  if (!window->create(width, height)) {
    // GetLastError is read while the message is built, before the window's destructor runs at
    // return.
    error = "cannot make a window (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return window;
}

}  // namespace qhost::platform
