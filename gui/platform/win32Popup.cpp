// The popup menu on Windows: the system's own, tracked with TrackPopupMenuEx over the owner window, in the
// system's menu font and size (the owner's zoom does not scale it).
#include "gui/platform/win32Keys.h"
#include "gui/platform/win32Shared.h"
#include "gui/popupMenu.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace qgui {

namespace {

class MenuBuilder {
public:
    ~MenuBuilder() {
        if (top) DestroyMenu(top);  // its submenus go with it
    }

    bool build(const PopupMenuList& menu) {
        top = fill(menu, {});
        return top != nullptr;
    }

    HMENU top = nullptr;
    std::vector<std::vector<int32_t>> paths;  // by command id - 1

private:
    HMENU fill(const PopupMenuList& list, const std::vector<int32_t>& at) {
        HMENU menu = CreatePopupMenu();
        if (!menu) return nullptr;
        int32_t defaultItem = -1;
        for (size_t i = 0; i < list.items.size(); ++i) {
            const PopupItem& item = list.items[i];
            UINT flags = 0;
            if (item.columnBreak || (list.itemsPerColumn > 0 && i > 0 && i % size_t(list.itemsPerColumn) == 0))
                flags |= MF_MENUBARBREAK;
            if (item.separator) {
                AppendMenuW(menu, flags | MF_SEPARATOR, 0, nullptr);
                continue;
            }
            if (!item.enabled) flags |= item.greyed ? MF_GRAYED : MF_DISABLED;
            if (item.checked) flags |= MF_CHECKED;
            std::vector<int32_t> path = at;
            path.push_back(static_cast<int32_t>(i));
            const std::wstring title = win32::toUtf16(list.mnemonics ? item.title : escaped(item.title));
            if (item.submenu) {
                HMENU sub = fill(*item.submenu, path);
                if (!sub || !AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), title.c_str())) {
                    if (sub) DestroyMenu(sub);
                    continue;
                }
            } else {
                paths.push_back(path);
                AppendMenuW(menu, flags | MF_STRING, paths.size(), title.c_str());
            }
            if (item.isDefault && defaultItem < 0) defaultItem = static_cast<int32_t>(i);
        }
        if (defaultItem >= 0) SetMenuDefaultItem(menu, static_cast<UINT>(defaultItem), TRUE);
        return menu;
    }

    // "&" stands for itself where the menu has no mnemonics.
    static std::string escaped(const std::string& title) {
        std::string out;
        for (char c : title) {
            if (c == '&') out += '&';
            out += c;
        }
        return out;
    }
};

// A host that runs its editor's thread unaware of the DPI gets the menu in 96 DPI's size. Windows
// stretches it with the owner; Wine before 9 stretches neither, keeps the font of the program's first
// menu for all others and shows each window at the coordinates of its own awareness. There the menu is
// tracked aware of the system's DPI, in the system's size, at the point mapped in the owner's awareness.
bool unawareWindowsUnstretched() {
    using Version = const char*(CDECL*)();
    auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version && std::atoi(version()) < 9;
}

class SystemAwareThread {
public:
    explicit SystemAwareThread(bool wanted) {
        if (!wanted) return;
        const win32::DpiFunctions& user = win32::dpiFunctions();
        constexpr int kUnaware = 0;                             // DPI_AWARENESS_UNAWARE
        const auto systemAware = reinterpret_cast<HANDLE>(-2);  // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE
        if (user.threadContext && user.awarenessOf && user.setThreadContext &&
            user.awarenessOf(user.threadContext()) == kUnaware)
            previous = user.setThreadContext(systemAware);
    }
    ~SystemAwareThread() {
        if (previous) win32::dpiFunctions().setThreadContext(previous);
    }
    SystemAwareThread(const SystemAwareThread&) = delete;
    SystemAwareThread& operator=(const SystemAwareThread&) = delete;

private:
    HANDLE previous = nullptr;
};

}  // namespace

PopupResult systemPopupMenu(const PopupMenuList& menu, const PopupRequest& request) {
    HWND owner = reinterpret_cast<HWND>(request.ownerWindow);
    if (!IsWindow(owner)) return {};
    MenuBuilder builder;
    if (!builder.build(menu)) return {};
    POINT at{static_cast<LONG>(request.position.x), static_cast<LONG>(request.position.y)};
    ClientToScreen(owner, &at);
    SystemAwareThread aware(unawareWindowsUnstretched());
    // The menu closes on a click elsewhere only while its owner's window is in the foreground.
    SetForegroundWindow(GetAncestor(owner, GA_ROOT));
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        builder.top, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, owner,
        nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    PopupResult result;
    if (chosen >= 1 && chosen <= builder.paths.size()) result.path = builder.paths[chosen - 1];
    return result;
}

}  // namespace qgui
