#include "foundation/podoFileFind.h"

#include "podoTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class podoFileFindTest : public testing::Test
{
protected:
    podoStr pattern(const std::string &tail) const { return podoStr(folder.path(tail).c_str()); }

    // Every name a search gives, in order.
    std::vector<std::string> names(const std::string &tail)
    {
        std::vector<std::string> out;
        podoFileFind find;
        podoStr name;
        for (bool more = find.findFirst(pattern(tail), &name); more; more = find.findNext(&name))
            out.emplace_back(name.getNarrow());
        return out;
    }

    podoTestFolder folder;
};

TEST_F(podoFileFindTest, NothingToFind)
{
    podoFileFind find;
    podoStr name("unchanged");
    uint32_t attributes = 7;
    uint64_t size = 9;
    EXPECT_FALSE(find.findFirst(pattern("*"), &name, &attributes, &size)); // only "." and ".."
    EXPECT_FALSE(find.findFirst(pattern("missing/*"), &name, &attributes, &size));
    EXPECT_STREQ(name.getNarrow(), "unchanged");
    EXPECT_EQ(attributes, 7u);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(find.count(pattern("missing/*")), 0u);
    EXPECT_FALSE(find.findNext(&name));
}

TEST_F(podoFileFindTest, PatternsMatchLikeTheOriginalSystem)
{
    for (const char *name : {"b10.pth", "B2.pth", "a.PTH", "c.txt", "README", "x.pth.bak", "a1.usr", "a10.usr"})
        folder.write(name, "");
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Sorted by name: natural order, letters in either case.
        {"*.pth", {"a.PTH", "B2.pth", "b10.pth"}},
        {"*.*", {"a.PTH", "a1.usr", "a10.usr", "B2.pth", "b10.pth", "c.txt", "README", "x.pth.bak"}},
        {"*", {"a.PTH", "a1.usr", "a10.usr", "B2.pth", "b10.pth", "c.txt", "README", "x.pth.bak"}},
        {"a?.usr", {"a1.usr"}},
        {"readme", {"README"}},
        {"*.pt", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(names(c.pattern), c.names);
    }
}

TEST_F(podoFileFindTest, ExhaustedSearchStaysExhaustedUntilClosed)
{
    for (const char *name : {"1.wvt", "2.wvt", "3.wvt"})
        folder.write(name, "");
    podoFileFind find;
    podoStr name;
    ASSERT_TRUE(find.findFirst(pattern("*.wvt"), &name));
    EXPECT_STREQ(name.getNarrow(), "1.wvt");
    EXPECT_TRUE(find.findNext(&name));
    EXPECT_TRUE(find.findNext(&name));
    EXPECT_STREQ(name.getNarrow(), "3.wvt");
    EXPECT_FALSE(find.findNext(&name));
    EXPECT_FALSE(find.findNext(&name));
    EXPECT_STREQ(name.getNarrow(), "3.wvt");

    find.close();
    EXPECT_TRUE(find.findNext(&name)); // starts over with the last pattern
    EXPECT_STREQ(name.getNarrow(), "1.wvt");
    EXPECT_EQ(find.count(pattern("*.wvt")), 3u);

    // The other separator is accepted in a pattern.
    const std::string backslashed = folder.root.string() + "\\*.wvt";
    EXPECT_EQ(find.count(podoStr(backslashed.c_str())), 3u);
}

} // namespace
