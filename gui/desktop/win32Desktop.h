// The foundation's window system on Windows: its windows of the system class "static", monitors and
// titles through the Win32 API, its popup menus through TrackPopupMenuEx, its message boxes through
// MessageBoxW and the clipboard's text. Linked into a module, the layer installs itself when the module
// loads and removes itself when it unloads.
#pragma once

#include "foundation/podoDesktop.h"

#include <mutex>
#include <set>

namespace qgui {

class Win32Desktop : public podo::DesktopLayer {
public:
    void* createWindow(void* parent, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void destroyWindow(void* window) override;
    void showWindow(void* window, bool visible) override;
    bool isWindowVisible(void* window) override;
    void updateWindow(void* window) override;
    void bringToFront(void* window) override;
    void setWindowBounds(void* window, int32_t x, int32_t y, int32_t width, int32_t height, bool move,
                         bool size) override;
    bool getWindowSize(void* window, int32_t& width, int32_t& height) override;
    int32_t getMonitorRect(void* window, int32_t rect[4]) override;
    float dpiScale(void* window) override;
    bool setWindowText(void* window, const podoStr& text) override;
    int32_t messageBox(void* owner, const podoStr& caption, const podoStr& text, int32_t flags) override;
    uint32_t trackMenu(const podoMenu& menu, void* owner, int32_t x, int32_t y) override;
    bool getClipboardText(std::string& text) override;

private:
    std::mutex lock;
    std::set<void*> created;  // windows this layer made and may destroy
};

// The layer installed at load.
Win32Desktop& win32Desktop();

}  // namespace qgui
