#include "foundation/platform/podoPlatform.h"

#include "foundation/platform/windows/podoWinText.h"
#include "foundation/podoStr.h"

#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

namespace {
// The module's instance handle as the module entry received it.
std::atomic<HMODULE> recordedModule{nullptr};
} // namespace

// The module entry only records the handle: everything else is built by the process-wide
// constructors and by the host's first call.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    recordedModule.store(instance, std::memory_order_release);
    return TRUE;
}

namespace podo::platform {

constexpr char16_t pathSeparatorsText[3] = u"\\/";

namespace {

// The system's message for a code as it gives it; empty when it has none.
std::string systemMessage(int code)
{
    wchar_t *message = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    if (n == 0 || !message)
        return std::string();
    std::string text = win::narrow(message, int(n));
    LocalFree(message);
    return text;
}

} // namespace

const char *systemErrorMessage(int code)
{
    // One text per thread, kept until the thread's next call.
    thread_local std::string text;
    text = systemMessage(code);
    return text.empty() ? nullptr : text.c_str();
}

const char *systemErrorText(int code)
{
    thread_local std::string text;
    text = systemMessage(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? nullptr : text.c_str();
}

void initCommonControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
}

ModuleHandle currentModule()
{
    // A program has no module entry: its own handle stands for it.
    HMODULE module = recordedModule.load(std::memory_order_acquire);
    return module ? module : GetModuleHandleW(nullptr);
}

bool moduleFileName(ModuleHandle module, podoStr &path)
{
    if (!module)
        return false;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return false;
        if (n < buffer.size()) {
            path.setNarrow(win::narrow(buffer.data(), int(n)).c_str(), -1);
            return true;
        }
        if (buffer.size() >= 32768)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

ModuleHandle loadModule(const std::string &path, std::string &error)
{
    // The module's own folder is searched for what it depends on, as hosts load plug-ins.
    HMODULE module = LoadLibraryExW(win::widePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        const DWORD code = GetLastError();
        const char *why = systemErrorText(int(code));
        error = why ? why : "cannot load (error " + std::to_string(code) + ")";
    }
    return module;
}

void *moduleSymbol(ModuleHandle module, const char *name)
{
    // A module's export table holds only its own functions (forwarders aside).
    return module ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

void unloadModule(ModuleHandle module)
{
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

} // namespace podo::platform
