/*
 * Tests the shared string constants, version text, module handle and podoError against what each
 * system gives. The constants are checked for holding both narrow and wide forms from load, and
 * for keeping the same buffers while many threads read them. The module test expects no instance
 * yet, so it relies on nothing earlier in the process having called setModuleInstance.
 */
#include "foundation/podoError.h"
#include "foundation/podoGlobals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(podoGlobals, ConstantsHoldBothFormsFromLoad)
{
    // Read the stored lengths first: they show what was built before any reader came.
    EXPECT_EQ(podo::emptyString.narrowBufferLength(), 0);
    EXPECT_EQ(podo::emptyString.wideBufferLength(), 0);
    // A stored length of 2 means both separators are present in each form; their order is checked
    // per system below.
    EXPECT_EQ(podo::pathSeparators.narrowBufferLength(), 2);
    EXPECT_EQ(podo::pathSeparators.wideBufferLength(), 2);
    EXPECT_EQ(podo::driveSeparator.narrowBufferLength(), 1);
    EXPECT_EQ(podo::driveSeparator.wideBufferLength(), 1);

    // The system's preferred separator first: what a user reads in paths is the system's own.
#ifdef _WIN32
    EXPECT_STREQ(podo::pathSeparators.getNarrow(), "\\/");
    EXPECT_EQ(podo::preferredSeparator(), u'\\');
#else
    EXPECT_STREQ(podo::pathSeparators.getNarrow(), "/\\");
    EXPECT_EQ(podo::preferredSeparator(), u'/');
#endif
    EXPECT_EQ(podo::pathSeparatorsLength, 2);
    EXPECT_EQ(podo::driveSeparatorLength, 1);
    EXPECT_TRUE(podo::isPathSeparator(u'/') && podo::isPathSeparator(u'\\'));
    // Zero is a character code here, so the string terminator never counts as a separator.
    EXPECT_FALSE(podo::isPathSeparator(u':') || podo::isPathSeparator(0));
    EXPECT_TRUE(podo::isDriveSeparator(u':'));
    EXPECT_FALSE(podo::isDriveSeparator(u'/'));

    EXPECT_TRUE(podo::logFilePath.isEmpty());
}

TEST(podoGlobals, ConstantsAreReadFromManyThreadsWithoutWrites)
{
    // Addresses are taken before any thread starts, so the checks after the joins show whether a
    // reader rebuilt a form in place.
    const char16_t *wideBefore = podo::pathSeparators.getWide();
    const char *narrowBefore = podo::emptyString.getNarrow();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                // Each thread owns its podoStr; only the constants are shared. The file name is
                // split at either separator, so "a/b\c.txt" gives "c.txt".
                podoStr path(u"a/b\\c.txt");
                EXPECT_STREQ(path.getNarrowFileName(), "c.txt");
                EXPECT_TRUE(podo::emptyString.isEmpty());
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Nothing was rebuilt: the same buffers are still there.
    EXPECT_EQ(podo::pathSeparators.getWide(), wideBefore);
    EXPECT_EQ(podo::emptyString.getNarrow(), narrowBefore);
}

TEST(podoGlobals, VersionText)
{
    struct Case
    {
        uint32_t version;
        const char *text;
    };
    // Each byte is one part, most significant first, and zero parts after the second are dropped
    // from the end. So 0x01040600 gives 1.4.6 and 0x01000000 gives 1.0, while 0x01000100 keeps its
    // zero second part and gives 1.0.1.
    const Case cases[] = {
        {0x01040601, "1.4.6.1"}, {0x01040600, "1.4.6"}, {0x01000000, "1.0"}, {0x01000100, "1.0.1"},
        {0x00000000, "0.0"},     {0xFFFFFFFF, "255.255.255.255"},          {0x00010000, "0.1"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(podo::versionToText(c.version), c.text);
}

TEST(podoGlobals, ModuleHandleNamesThisModulesFile)
{
    EXPECT_EQ(podo::getModuleInstance(), nullptr); // until an instance copies it
    const podo::ModuleHandle module = podo::setModuleInstance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(podo::getModuleInstance(), module);
    podoStr path;
    ASSERT_TRUE(podo::platform::moduleFileName(module, path));
#ifdef _WIN32
    EXPECT_EQ(std::filesystem::path(path.getNarrow()).filename(), "foundation_tests.exe");
    EXPECT_TRUE(std::filesystem::exists(path.getNarrow()));
#else
    // canonical resolves the link, so the comparison is with the real executable file.
    EXPECT_EQ(std::filesystem::path(path.getNarrow()), std::filesystem::canonical("/proc/self/exe"));
#endif
    // A null handle is refused rather than named.
    EXPECT_FALSE(podo::platform::moduleFileName(nullptr, path));
}

TEST(podoError, MessagesAndValues)
{
    podoStr text;
    EXPECT_FALSE(podoError().text(text).isEmpty()); // the system's text for success
#ifdef _WIN32
    // The system's own words for "file not found" (they differ between versions).
    EXPECT_FALSE(podoError().setCode(2).text(text).isEmpty());
#else
    EXPECT_STREQ(podoError().setCode(ENOENT).text(text).getNarrow(), "No such file or directory");
#endif
    // A code the system has no text for gives the same fallback text on both systems.
    EXPECT_STREQ(podoError().setCode(987654).text(text).getNarrow(), "Unknown error");

    podoError a, b;
    a.setCode(5);
    a.second = 7;
    EXPECT_TRUE(a.isCode(5));
    EXPECT_TRUE(a != b);
    b.copyFrom(a);
    EXPECT_TRUE(a == b);
    // Only code and second were copied into b, so changing third alone must break equality.
    b.third = 1; // the other values count in comparisons
    EXPECT_TRUE(a != b);
    // clear answers 0 and resets every value, so b equals a fresh podoError again.
    EXPECT_EQ(b.clear(), 0);
    EXPECT_TRUE(b == podoError());
}

} // namespace
