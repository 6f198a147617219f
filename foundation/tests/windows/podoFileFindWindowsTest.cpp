// Entries as this system's files give them: hidden and read-only are attributes of the file, and its
// times are its own, in local time.
#include "foundation/podoFileFind.h"

#include "foundation/podoTime.h"
#include "foundation/tests/podoFoundEntries.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace podo_file_find_windows_test {

namespace {

std::wstring widePath(const std::string &path)
{
    std::wstring out(path.begin(), path.end()); // the test's folders are ASCII
    for (wchar_t &c : out)
        if (c == L'/')
            c = L'\\';
    return out;
}

FILETIME fileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD millisecond)
{
    const SYSTEMTIME utc{year, month, 0, day, hour, minute, second, millisecond};
    FILETIME time{};
    SystemTimeToFileTime(&utc, &time);
    return time;
}

// The moment on the local wall clock, as podoTime counts it.
uint64_t localMilliseconds(const FILETIME &utc)
{
    SYSTEMTIME utcFields{}, local{};
    FileTimeToSystemTime(&utc, &utcFields);
    SystemTimeToTzSpecificLocalTime(nullptr, &utcFields, &local);
    podoTime t;
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    t.millisecond = local.wMilliseconds;
    return t.toMilliseconds();
}

} // namespace

TEST(podoFileFindEntries, CarryAttributesSizeAndTimes)
{
    podoTestFolder folder;
    std::filesystem::create_directory(folder.path("Skins"));
    folder.write("hidden.txt", "12345");
    folder.write("plain.bin", "123");
    ASSERT_TRUE(SetFileAttributesW(widePath(folder.path("hidden.txt")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    // The creation time is set too, though Wine's files keep none of their own.
    const FILETIME created = fileTime(2023, 11, 2, 8, 0, 0, 500), written = fileTime(2024, 3, 7, 13, 5, 9, 250),
                   accessed = fileTime(2024, 7, 15, 12, 0, 0, 125);
    HANDLE file = CreateFileW(widePath(folder.path("plain.bin")).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);

    expectFoundEntries(folder.path("*"),
                       {
                           {"hidden.txt", podoFileAttributes::hidden | podoFileAttributes::readOnly, 5},
                           {"plain.bin", 0, 3},
                           {"Skins", podoFileAttributes::folder, 0},
                       },
                       "plain.bin", localMilliseconds(written), localMilliseconds(accessed));
    SetFileAttributesW(widePath(folder.path("hidden.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace podo_file_find_windows_test
