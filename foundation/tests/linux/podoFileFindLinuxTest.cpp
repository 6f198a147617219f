// Entries as this system's files give them: a name starting with a dot is hidden, the owner's write
// permission is the read-only bit, and times are the file's, in local time.
#include "foundation/podoFileFind.h"

#include "foundation/podoTime.h"
#include "foundation/tests/podoFoundEntries.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace podo_file_find_linux_test {

namespace fs = std::filesystem;

TEST(podoFileFindEntries, CarryAttributesSizeAndTimes)
{
    podoTestFolder folder;
    fs::create_directory(folder.path("Skins"));
    folder.write(".hidden", "12345");
    fs::permissions(folder.path(".hidden"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    folder.write("plain.bin", "123");

    // A known modification time: 2024-03-07 13:05:09.250 UTC.
    const timespec times[2] = {{1709816709, 250'000'000}, {1709816709, 250'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.path("plain.bin").c_str(), times, 0), 0);
    struct tm local {};
    const time_t seconds = times[1].tv_sec;
    ASSERT_TRUE(localtime_r(&seconds, &local));
    podoTime expected;
    expected.year = local.tm_year + 1900;
    expected.month = local.tm_mon + 1;
    expected.day = local.tm_mday;
    expected.hour = local.tm_hour;
    expected.minute = local.tm_min;
    expected.second = local.tm_sec;
    expected.millisecond = 250;

    expectFoundEntries(folder.path("*"),
                       {
                           {".hidden", podoFileAttributes::hidden | podoFileAttributes::readOnly, 5},
                           {"plain.bin", 0, 3},
                           {"Skins", podoFileAttributes::folder, 0},
                       },
                       "plain.bin", expected.toMilliseconds(), expected.toMilliseconds());
}

} // namespace podo_file_find_linux_test
