// On Windows the initial preset lives in the system registry: under the user's key of the maker and
// product, in the 32-bit view, where every build of the plug-in reads it.
#ifdef _WIN32
#include "banks/PatchBanks.h"
#include "engine/tests/PlaySupport.h"
#include "foundation/tests/portable/PortableTest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace system_registry_test {

using namespace enginetest;

constexpr const wchar_t *kKey = L"Software\\Kestrane\\Quorix";
constexpr const wchar_t *kValue = L"Initial Preset";

// The value as the system holds it; false when there is none.
bool readValue(std::wstring &text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    wchar_t data[64] = {};
    DWORD type = 0, bytes = sizeof data - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE *>(data), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    text.assign(data, bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return true;
}

void removeValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, kValue);
        RegCloseKey(key);
    }
}

// The test's own registry store set aside: the instance reaches the system's registry.
class SystemRegistry : public Player
{
protected:
    void SetUp() override
    {
        Player::SetUp();
        start(44100.0f);
        const char *user = std::getenv("QUORIX_REGISTRY");
        const char *system = std::getenv("QUORIX_REGISTRY_SYSTEM");
        userStore = user ? user : "";
        systemStore = system ? system : "";
        qtestos::unsetEnv("QUORIX_REGISTRY");
        qtestos::unsetEnv("QUORIX_REGISTRY_SYSTEM");
        removeValue();
    }
    void TearDown() override
    {
        removeValue();
        qtestos::setEnv("QUORIX_REGISTRY", userStore.c_str());
        qtestos::setEnv("QUORIX_REGISTRY_SYSTEM", systemStore.c_str());
        Player::TearDown();
    }
    std::string userStore, systemStore;
};

TEST_F(SystemRegistry, TheInitialPresetIsWrittenUnderTheUsersKeyOfMakerAndProduct)
{
    ASSERT_GT(numPatchCategories, 0);
    const int32_t number = patchCategories[0].number;
    ASSERT_TRUE(q->setInitialPreset(0, 5));
    std::wstring text;
    ASSERT_TRUE(readValue(text));
    wchar_t expected[16];
    swprintf(expected, 16, L"%03d005", number);
    EXPECT_EQ(text, expected);
}

} // namespace system_registry_test
#endif
