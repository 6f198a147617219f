#include "foundation/platform/podoPlatform.h"
#include "foundation/podoError.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

// The module entry records the handle it is given whatever the reason, and never refuses; a
// program, which has no entry called, stands for itself.
TEST(ModuleEntry, RecordsTheHandleForEveryReason)
{
    EXPECT_EQ(podo::platform::currentModule(), GetModuleHandleW(nullptr));
    const DWORD reasons[] = {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH};
    const HMODULE self = GetModuleHandleW(nullptr);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    for (DWORD reason : reasons) {
        SCOPED_TRACE(reason);
        HMODULE given = reason % 2 ? kernel : self;
        EXPECT_TRUE(DllMain(given, reason, nullptr));
        EXPECT_EQ(podo::platform::currentModule(), given);
    }
    DllMain(self, DLL_PROCESS_ATTACH, nullptr);
}

// An error's text is the system's message as the system words it, its line end included.
TEST(SystemErrorText, IsTheSystemsMessageUnchanged)
{
    for (DWORD code : {DWORD(ERROR_SUCCESS), DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED)}) {
        SCOPED_TRACE(code);
        wchar_t message[1024];
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       message, 1024, nullptr);
        ASSERT_GT(n, 0u);
        podoStr text;
        podoError().setCode(int32_t(code)).text(text);
        const char16_t *wide = text.getWide();
        EXPECT_EQ(std::u16string(wide), std::u16string(reinterpret_cast<const char16_t *>(message), n));
        EXPECT_EQ(message[n - 1], L'\n') << "the system's messages end their line";
    }
}

} // namespace
