#include "foundation/platform/podoPlatform.h"

#include <gtest/gtest.h>

#include <windows.h>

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

} // namespace
