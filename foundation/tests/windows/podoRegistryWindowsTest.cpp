#include "foundation/windRegistry.h"
#include "foundation/tests/portable/PortableTest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const wchar_t keyPath[] = L"Software\\Kestrane Tests\\Key Class";

// The class the system keeps for a key of the current user's 32-bit view; "?" when it cannot be read.
std::wstring classOfKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return L"?";
    wchar_t text[64] = {};
    DWORD length = 64;
    const LSTATUS status =
        RegQueryInfoKeyW(key, text, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(text, length) : L"?";
}

void deleteKey() { RegDeleteKeyExW(HKEY_CURRENT_USER, keyPath, KEY_WOW64_32KEY, 0); }

// A key made by a write carries the class of a string value; one made by openKey the class asked;
// an existing key keeps the class it has.
TEST(SystemRegistryKeys, ANewKeyGetsTheClassItIsMadeWith)
{
    qtestos::unsetEnv("QUORIX_REGISTRY");
    qtestos::unsetEnv("QUORIX_REGISTRY_SYSTEM");
    const podoStr maker("Kestrane Tests"), product("Key Class");

    deleteKey();
    ASSERT_TRUE(windRegistry::writeString(0x10001, &maker, &product, podoStr("Value"), podoStr("text")));
    EXPECT_EQ(classOfKey(), L"REG_SZ");
    windRegistryKey *key = windRegistry::openKey(0x10001, &maker, &product, podoStr("Other"));
    ASSERT_NE(key, nullptr);
    windRegistry::closeKey(key);
    EXPECT_EQ(classOfKey(), L"REG_SZ") << "an existing key is opened, not made again";

    deleteKey();
    key = windRegistry::openKey(0x10001, &maker, &product, podoStr("Other"));
    ASSERT_NE(key, nullptr);
    windRegistry::closeKey(key);
    EXPECT_EQ(classOfKey(), L"Other");
    deleteKey();
}

} // namespace
