// Stream-mode files on Windows are the runtime library's own streams: its text mode (CR LF, the
// Ctrl-Z that ends a text file), its buffer and its FILE, so that what they write and read agrees
// with every other program of the system that uses the runtime's streams.
#include "foundation/podoFile.h"

#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t openRead = podoFileFlags::read;
constexpr uint32_t readText = openRead | podoFileFlags::textStream;
constexpr uint32_t createText = podoFileFlags::write | podoFileFlags::create | podoFileFlags::textStream;

class podoFileStreamWindows : public testing::Test
{
protected:
    podoStr at(const std::string &name) const { return podoStr(folder.path(name).c_str()); }
    podoTestFolder folder;
};

TEST_F(podoFileStreamWindows, ATextStreamReadsAsTheRuntimesTextModeDoes)
{
    // Ctrl-Z ends a text file; a binary stream and a plain file read every byte.
    const std::string bytes = "ab\r\ncd\x1a" "ef\r\n";
    folder.write("z.txt", bytes);
    struct Case {
        const char *name;
        uint32_t flags;
        bool stream;
        std::string expected;
    };
    const Case cases[] = {
        {"text stream", readText, false, "ab\ncd"},
        {"binary stream", openRead, true, bytes},
        {"system handle", openRead, false, bytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        podoFile file(at("z.txt"), c.flags, c.stream);
        ASSERT_TRUE(file.isOpen());
        std::string all(64, '\0');
        all.resize(file.read(all.data(), 1, all.size()));
        EXPECT_EQ(all, c.expected);
        EXPECT_TRUE(file.isEnd());
    }

    // Line by line: the lines before the Ctrl-Z, then the end.
    podoFile lines(at("z.txt"), readText);
    podoStr line;
    EXPECT_EQ(lines.readLine(&line), 2);
    EXPECT_STREQ(line.getNarrow(), "ab");
    EXPECT_FALSE(lines.isEnd());
    EXPECT_EQ(lines.readLine(&line), 2);
    EXPECT_STREQ(line.getNarrow(), "cd");
    EXPECT_TRUE(lines.isEnd());
    EXPECT_EQ(lines.readLine(&line), 0);

    // The position is the file's own, CR LF counted as two bytes, and a seek there clears the end.
    folder.write("crlf.txt", "ab\r\ncd\r\n");
    podoFile text(at("crlf.txt"), readText);
    EXPECT_EQ(text.readLine(&line), 2);
    EXPECT_EQ(text.tell(), 4);
    EXPECT_EQ(text.readLine(&line), 2);
    EXPECT_EQ(text.readLine(&line), 0);
    EXPECT_TRUE(text.isEnd());
    EXPECT_EQ(text.seek(4, 0), 4);
    EXPECT_FALSE(text.isEnd());
    EXPECT_EQ(text.readLine(&line), 2);
    EXPECT_STREQ(line.getNarrow(), "cd");
}

TEST_F(podoFileStreamWindows, ATextStreamWritesThroughTheRuntimesBufferAndItsFile)
{
    podoFile out(at("out.txt"), createText);
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(out.printf("%s = %s\n", "k", "v"), 6u);
    // The runtime holds the bytes until its flush, which commits them.
    ASSERT_EQ(folder.read("out.txt"), "");
    EXPECT_EQ(out.flush(true), 0u);
    EXPECT_EQ(folder.read("out.txt"), "k = v\r\n");
    EXPECT_EQ(out.tell(), 7);

    // The handle is that stream: the runtime's own calls go into the same file, in order.
    ASSERT_EQ(out.size(), 7);
    auto *file = reinterpret_cast<FILE *>(out.handle());
    EXPECT_GE(std::fputs("x\n", file), 0);
    EXPECT_EQ(out.writeTextNarrow("y\n"), 2u);
    EXPECT_EQ(out.close(true), 0u);
    EXPECT_EQ(folder.read("out.txt"), "k = v\r\nx\r\ny\r\n");

    // The runtime reads back what the stream wrote, with the same translation.
    FILE *in = std::fopen(folder.path("out.txt").c_str(), "rt");
    ASSERT_NE(in, nullptr);
    char text[32] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    EXPECT_EQ(std::string(text, got), "k = v\nx\ny\n");
}

TEST_F(podoFileStreamWindows, AppendingStreamsAddToTheEndOfTheFile)
{
    folder.write("log.txt", "old\r\n");
    for (const char *entry : {"one\n", "two\n"}) {
        podoFile log(at("log.txt"), podoFileFlags::write | podoFileFlags::textStream);
        ASSERT_TRUE(log.isOpen());
        EXPECT_EQ(log.writeTextNarrow(entry), 4u);
        EXPECT_EQ(log.close(true), 0u);
    }
    EXPECT_EQ(folder.read("log.txt"), "old\r\none\r\ntwo\r\n");
}

} // namespace
