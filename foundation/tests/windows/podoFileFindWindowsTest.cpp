// Entries as this system's files give them: hidden and read-only are attributes of the file, and its
// times are its own, in local time.
#include "foundation/podoFileFind.h"

#include "foundation/podoTime.h"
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

    struct Expected {
        const char *name;
        uint32_t attributes;
        uint64_t size;
    };
    const Expected entries[] = {
        {"hidden.txt", podoFileAttributes::hidden | podoFileAttributes::readOnly, 5},
        {"plain.bin", 0, 3},
        {"Skins", podoFileAttributes::folder, 0},
    };
    podoFileFind find;
    podoStr name;
    uint32_t attributes = 0;
    uint64_t size = 0, creation = 0, write = 0, access = 0;
    bool more =
        find.findFirst(podoStr(folder.path("*").c_str()), &name, &attributes, &size, &creation, &write, &access);
    for (const Expected &e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(more);
        EXPECT_STREQ(name.getNarrow(), e.name);
        EXPECT_EQ(attributes, e.attributes);
        EXPECT_EQ(size, e.size);
        EXPECT_NE(creation, 0u);
        if (std::string(e.name) == "plain.bin") {
            EXPECT_EQ(write, localMilliseconds(written));
            EXPECT_EQ(access, localMilliseconds(accessed));
        }
        more = find.findNext(&name, &attributes, &size, &creation, &write, &access);
    }
    EXPECT_FALSE(more);
    SetFileAttributesW(widePath(folder.path("hidden.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace podo_file_find_windows_test
