// The walk through a folder's listing that the file-finding tests of each system check entry by entry.
#pragma once

#include "foundation/podoFileFind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

struct podoExpectedEntry
{
    const char *name;
    uint32_t attributes;
    uint64_t size;
};

// The listing of `pattern` gives these entries in this order and no more, each with a creation time,
// and the one named `timed` with these modification and access times.
inline void expectFoundEntries(const std::string &pattern, std::initializer_list<podoExpectedEntry> entries,
                               const std::string &timed, uint64_t written, uint64_t accessed)
{
    podoFileFind find;
    podoStr name;
    uint32_t attributes = 0;
    uint64_t size = 0, creation = 0, write = 0, access = 0;
    bool more = find.findFirst(podoStr(pattern.c_str()), &name, &attributes, &size, &creation, &write, &access);
    for (const podoExpectedEntry &e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(more);
        EXPECT_STREQ(name.getNarrow(), e.name);
        EXPECT_EQ(attributes, e.attributes);
        EXPECT_EQ(size, e.size);
        EXPECT_NE(creation, 0u);
        if (e.name == timed) {
            EXPECT_EQ(write, written);
            EXPECT_EQ(access, accessed);
        }
        more = find.findNext(&name, &attributes, &size, &creation, &write, &access);
    }
    EXPECT_FALSE(more);
}
