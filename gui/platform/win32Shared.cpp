#include "gui/platform/win32Shared.h"

#include "gui/platform/win32Keys.h"

namespace qgui::win32 {

namespace {

template <typename Function>
void lookUp(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

const DpiFunctions& dpiFunctions() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        HMODULE user = GetModuleHandleW(L"user32.dll");
        lookUp(user, "GetThreadDpiAwarenessContext", f.threadContext);
        lookUp(user, "SetThreadDpiAwarenessContext", f.setThreadContext);
        lookUp(user, "GetWindowDpiAwarenessContext", f.windowContext);
        lookUp(user, "GetAwarenessFromDpiAwarenessContext", f.awarenessOf);
        lookUp(user, "GetDpiForWindow", f.dpiOfWindow);
        return f;
    }();
    return functions;
}

bool readClipboardText(HWND owner, std::string& text) {
    if (!OpenClipboard(owner)) return false;
    bool ok = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const size_t limit = GlobalSize(data) / sizeof(wchar_t);
            size_t n = 0;
            while (n < limit && wide[n]) ++n;
            text = toUtf8(std::wstring(wide, n));
            ok = true;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return ok;
}

}  // namespace qgui::win32
