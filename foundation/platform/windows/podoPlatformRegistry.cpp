/*
 * Reads and writes string values in the system registry under the current-user or local-machine
 * root, with an optional 32- or 64-bit view. Every public call opens its own key, does one create,
 * query or set, and closes the key before returning, so no handle outlives a call. Creating and
 * writing go through openOrCreateKey, which makes missing keys. Reading only opens, and fails when
 * the key is absent. systemRegistry is true only when registryUserRoot names no folder.
 */
#include "foundation/platform/podoPlatformRegistry.h"

#include "foundation/platform/podoPlatformShell.h"

#include <windows.h>

#include <vector>

namespace podo::platform {

namespace {

HKEY rootOf(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// View 1 selects the 32-bit registry view, 2 the 64-bit one, and any other number the default view
// of the calling process.
REGSAM viewOf(int view) { return view == 1 ? KEY_WOW64_32KEY : view == 2 ? KEY_WOW64_64KEY : 0; }

const wchar_t *w(const std::u16string &text) { return reinterpret_cast<const wchar_t *>(text.c_str()); }

// The key opened with every right, or created with the class given (with its missing parents) when it
// cannot be opened; null when neither works.
HKEY openOrCreateKey(bool machine, int view, const std::u16string &keyPath, const std::u16string &keyClass)
{
    HKEY key = nullptr;
    const REGSAM access = KEY_ALL_ACCESS | viewOf(view);
    // An existing key is simply opened. RegCreateKeyExW runs only when opening fails, whatever the
    // reason.
    if (RegOpenKeyExW(rootOf(machine), w(keyPath), 0, access, &key) == ERROR_SUCCESS)
        return key;
    key = nullptr;
    if (RegCreateKeyExW(rootOf(machine), w(keyPath), 0, const_cast<wchar_t *>(w(keyClass)), 0, access, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

bool systemRegistry()
{
    // A test points the foundation at its store of files instead.
    return registryUserRoot().empty();
}

bool registryCreateKey(bool machine, int view, const std::u16string &keyPath, const std::u16string &keyClass)
{
    HKEY key = openOrCreateKey(machine, view, keyPath, keyClass);
    if (!key)
        return false;
    RegCloseKey(key);
    return true;
}

bool registryReadString(bool machine, int view, const std::u16string &keyPath, const std::u16string &name,
                        std::u16string &value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootOf(machine), w(keyPath), 0, KEY_READ | viewOf(view), &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, bytes = 0;
    LSTATUS status = RegQueryValueExW(key, w(name), nullptr, &type, nullptr, &bytes);
    std::vector<BYTE> data;
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The first query gives only the size. One extra wide unit of room follows the data, and
        // the second query rewrites bytes with the size actually read. If the value grows between
        // the two queries, the second one fails and so does the call.
        data.resize(bytes + sizeof(wchar_t));
        status = RegQueryValueExW(key, w(name), nullptr, &type, data.data(), &bytes);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The stored terminator (when there is one) is not part of the text.
    size_t units = bytes / sizeof(char16_t);
    const char16_t *text = reinterpret_cast<const char16_t *>(data.data());
    // Example: "ab" stored with its terminator is 6 bytes, so 3 units. The trailing zero is
    // dropped, leaving 2 units. Several trailing zeros are all dropped.
    while (units > 0 && text[units - 1] == 0)
        --units;
    value.assign(text, units);
    return true;
}

bool registryWriteString(bool machine, int view, const std::u16string &keyPath, const std::u16string &keyClass,
                         const std::u16string &name, const std::u16string &value)
{
    HKEY key = openOrCreateKey(machine, view, keyPath, keyClass);
    if (!key)
        return false;
    // The size counts the terminator, so "ab" is written as 6 bytes.
    const DWORD bytes = DWORD((value.size() + 1) * sizeof(char16_t));
    const LSTATUS status = RegSetValueExW(key, w(name), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace podo::platform
