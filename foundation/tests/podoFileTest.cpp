/*
 * Exercises podoFile, a file class with a binary mode and a text-stream mode, against real files
 * in a podoTestFolder. The fixture's at() turns a name inside that folder into the podoStr path
 * podoFile takes, and lines() collects what readLine gives for a whole file. Each test opens
 * podoFile objects with the flag combinations defined below, then checks return values, the error
 * left behind by getError(), and the bytes on disk as the folder reads them. The areas covered are
 * creation, failed opens, misuse, seeking, line splitting, line-end translation, buffered and
 * failing writes, sharing, reopening and overlapped transfers. Tests that depend on /dev/full or
 * on how the platform treats folders, case and sharing skip themselves where that does not hold.
 */
#include "foundation/podoFile.h"

#include "podoTestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: this file is compiled in one unit with other test files, whose
// helpers may share its helpers' names.
namespace podo_file_test {

namespace {

namespace fs = std::filesystem;
// Short names for the flag sets the tests open with. read and write choose the direction, create
// makes a missing file and its folders, and textStream selects the stream form.
constexpr uint32_t openRead = podoFileFlags::read;
constexpr uint32_t openWrite = podoFileFlags::write;
constexpr uint32_t readText = openRead | podoFileFlags::textStream;                          // 0x201
constexpr uint32_t createText = openWrite | podoFileFlags::create | podoFileFlags::textStream; // 0x206
constexpr uint32_t createNew = openWrite | podoFileFlags::create;                            // 6

// Each test gets its own folder member. Every path a test opens or checks is built inside that
// folder.
class podoFileTest : public testing::Test
{
protected:
    podoStr at(const std::string &name) const { return podoStr(folder.path(name).c_str()); }

    // Opens the file with the given flags and gathers each line readLine returns until isEnd
    // reports the end. The result therefore shows how many lines a reader in that mode sees,
    // including a final empty one when the end is only noticed after a read.
    std::vector<std::string> lines(const std::string &name, uint32_t flags)
    {
        podoFile file(at(name), flags);
        // A failed open is reported without stopping the test. An unopened file answers isEnd as
        // true, so the loop then ends at once with no lines.
        EXPECT_TRUE(file.isOpen());
        std::vector<std::string> out;
        podoStr line;
        // The guard of 100 rounds stops a reader that never reaches its end from hanging the test.
        for (int guard = 0; guard < 100 && !file.isEnd(); ++guard) {
            const int32_t length = file.readLine(&line);
            // The string is built from the returned length rather than up to a NUL, so lines that
            // contain NUL bytes come back whole.
            out.emplace_back(line.getNarrow(), static_cast<size_t>(length));
        }
        return out;
    }

    podoTestFolder folder;
};

// A create in a folder that does not exist yet makes both folders, then writes each typed value at
// its natural width.
TEST_F(podoFileTest, CreatesMissingFoldersAndWritesTypedValues)
{
    podoFile file(at("outer/inner/values.bin"), createNew);
    ASSERT_EQ(file.getError(), 0u);
    EXPECT_EQ(file.getReserved(), 100);
    EXPECT_EQ(file.writeUInt8(0x01), 1u);
    EXPECT_EQ(file.writeInt8(-2), 1u);
    EXPECT_EQ(file.writeUInt16(0x0304), 2u);
    EXPECT_EQ(file.writeInt16(-2), 2u);
    EXPECT_EQ(file.writeUInt32(0x05060708), 4u);
    EXPECT_EQ(file.writeInt32(-1), 4u);
    EXPECT_EQ(file.writeFloat(1.0f), 4u);
    EXPECT_EQ(file.writeDouble(-2.0), 8u);
    // The position is the sum of the widths written: 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 = 26.
    EXPECT_EQ(file.tell(), 26);
    EXPECT_EQ(file.close(), 0u);

    EXPECT_TRUE(fs::is_directory(folder.path("outer/inner")));
    // Values are stored low byte first. For example, writeUInt16(0x0304) lands as 04 03 and
    // writeInt32(-1) as four FF bytes. The length 26 is passed explicitly because the bytes
    // contain NULs that would end a plain literal early.
    const std::string expected("\x01\xFE\x04\x03\xFE\xFF\x08\x07\x06\x05\xFF\xFF\xFF\xFF"
                               "\x00\x00\x80\x3F\x00\x00\x00\x00\x00\x00\x00\xC0",
                               26);
    EXPECT_EQ(folder.read("outer/inner/values.bin"), expected);

    // The other separator works as well.
    podoFile again(podoStr((folder.root.string() + "\\outer\\inner\\values.bin").c_str()), openRead);
    EXPECT_TRUE(again.isOpen());
    EXPECT_EQ(again.size(), 26);
}

TEST_F(podoFileTest, WriteWithoutCreateNeedsTheFileAndKeepsItsLength)
{
    // Without create, a missing file is not made. The open fails with the runtime's ENOENT.
    podoFile missing(at("missing.bin"), openWrite);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.getError(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(missing.openFlags(), openWrite); // kept after a failed open
    EXPECT_FALSE(fs::exists(folder.path("missing.bin")));

    folder.write("six.bin", "abcdef");
    podoFile file(at("six.bin"), openWrite);
    ASSERT_TRUE(file.isOpen());
    // Writing starts at offset 0 and does not truncate, so "XY" over "abcdef" leaves "XYcdef".
    EXPECT_EQ(file.write("XY", 1, 2), 2u);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(folder.read("six.bin"), "XYcdef");
}

// The third argument of open asks for a stream. The textStream flag gives a stream even when that
// argument is false, which is why the text cases report the runtime's errno values on every
// platform.
TEST_F(podoFileTest, AFailedOpenRecordsTheRuntimesNumberForAStreamAndTheSystemsCodeOtherwise)
{
    fs::create_directory(folder.path("sub"));
#ifdef _WIN32
    constexpr uint32_t folderWritten = EACCES;
    constexpr uint32_t systemMissingFolder = 3; // the system's "path not found"
#else
    constexpr uint32_t folderWritten = EISDIR;
    constexpr uint32_t systemMissingFolder = ENOENT;
#endif
    struct Case {
        const char *what;
        const char *name;
        uint32_t flags;
        bool stream;
        uint32_t error;
    };
    // Only the last case goes through the system's own file calls, so only its expected code
    // differs between Windows and other systems.
    const Case cases[] = {
        {"text stream, missing file", "missing.txt", readText, false, ENOENT},
        {"text stream, missing folder", "nowhere/missing.txt", readText, false, ENOENT},
        {"binary stream, missing folder", "nowhere/missing.bin", openRead, true, ENOENT},
        {"text stream created over a folder", "sub", createText, false, folderWritten},
        {"stream appending to a folder", "sub", openWrite | podoFileFlags::textStream, false, folderWritten},
        {"system file, missing folder", "nowhere/missing.bin", openRead, false, systemMissingFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh, default-constructed file. The code open returns must match what
        // getError holds afterwards.
        podoFile file;
        EXPECT_EQ(file.open(at(c.name), c.flags, c.stream), c.error);
        EXPECT_EQ(file.getError(), c.error);
        EXPECT_FALSE(file.isOpen());
    }
}

TEST_F(podoFileTest, MisuseIsRecordedAndGivesNeutralResults)
{
    folder.write("data.bin", "12345678");
    char buffer[8] = {};

    // Each call in the wrong direction answers zero bytes and records wrongDirection. flush
    // returns that code directly.
    podoFile writer(at("new.bin"), createNew);
    EXPECT_EQ(writer.read(buffer, 1, 4), 0u);
    EXPECT_EQ(writer.getError(), podoFileError::wrongDirection);

    podoFile reader(at("data.bin"), openRead);
    EXPECT_EQ(reader.write("x", 1, 1), 0u);
    EXPECT_EQ(reader.getError(), podoFileError::wrongDirection);
    EXPECT_EQ(reader.printf("%d", 1), 0u);
    EXPECT_EQ(reader.getError(), podoFileError::wrongDirection);
    EXPECT_EQ(reader.flush(), podoFileError::wrongDirection);

    // A second open fails and leaves the first file open.
    EXPECT_EQ(reader.open(at("new.bin"), openRead), podoFileError::alreadyOpen);
    EXPECT_EQ(reader.read(buffer, 1, 8), 8u);
    EXPECT_EQ(std::string(buffer, 8), "12345678");
    // The failed second open left the first path and position untouched, so the read above still
    // got all eight bytes of data.bin.
    EXPECT_STREQ(reader.path().getNarrow(), folder.path("data.bin").c_str());

    // A file that was never opened answers neutral values: no bytes written, size 0, at its end,
    // and seek at 0. Each of these records notOpen until clearError resets it to 0.
    podoFile closed;
    EXPECT_EQ(closed.write("x", 1, 1), 0u);
    EXPECT_EQ(closed.getError(), podoFileError::notOpen);
    EXPECT_EQ(closed.size(), 0);
    EXPECT_TRUE(closed.isEnd());
    EXPECT_EQ(closed.seek(4, 0), 0);
    EXPECT_EQ(closed.close(), podoFileError::notOpen);
    closed.clearError();
    EXPECT_EQ(closed.getError(), 0u);

    // The stream form needs a direction to open at all.
    podoFile neither(at("data.bin"), podoFileFlags::textStream);
    EXPECT_FALSE(neither.isOpen());
    EXPECT_NE(neither.getError(), 0u);
}

// Seeks are taken from the start, the current position or the end for origins 0, 1 and 2. They are
// applied in order to the ten-byte file.
TEST_F(podoFileTest, SeekTellAndSkip)
{
    folder.write("ten.bin", "0123456789");
    podoFile file(at("ten.bin"), openRead);
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;
    };
    // Traced: 4 from the start gives 4. Adding 2 from there gives 6. Going -3 from the end of ten
    // gives 7. Origin 7 behaves like the current position, so 7 - 1 = 6. A seek before the start
    // answers 0 and tell stays at 0.
    const Case cases[] = {{4, 0, 4}, {2, 1, 6}, {-3, 2, 7}, {-1, 7, 6}, {0, 0, 0}, {-1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(file.seek(c.offset, c.origin), c.position);
        EXPECT_EQ(file.tell(), c.position);
    }
    char byte = 0;
    file.seek(3, 0);
    EXPECT_EQ(file.read(&byte, 1, 1), 1u);
    EXPECT_EQ(byte, '3');

    // A null buffer skips, also past the end.
    EXPECT_EQ(file.read(nullptr, 4, 10), 40u);
    // The read answers bytes, not items, so 4 × 10 = 40. The position moves from 4, just after
    // '3', to 44, well past the ten-byte file, which sets the end.
    EXPECT_EQ(file.tell(), 44);
    EXPECT_TRUE(file.isEnd());
    EXPECT_EQ(file.read(&byte, 1, 1), 0u);
    EXPECT_EQ(file.getError(), 0u); // the end is not an error
    // rewind answers the new position, 0, and clears the end indicator.
    EXPECT_EQ(file.rewind(), 0);
    EXPECT_FALSE(file.isEnd());
}

// Library files are read a sample at a time, by several instances at once: each large read gets
// exactly its file's bytes, however the system splits it up.
TEST_F(podoFileTest, LargeReadsFromSeveralThreadsGetTheirOwnBytes)
{
    constexpr size_t kSize = 700'001; // more than any piece a read may go through, and odd
    std::vector<std::string> contents;
    // Four files of pseudo-random bytes come from a linear congruential recurrence seeded per
    // file. Because each file's content differs, a read that returned another file's bytes would
    // show up.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::string bytes(kSize, '\0');
        uint32_t x = seed * 2654435761u;
        for (char &c : bytes) {
            x = x * 1664525u + 1013904223u;
            // The top byte of each state is kept, because the low bits of this recurrence repeat
            // with short periods.
            c = static_cast<char>(x >> 24);
        }
        folder.write("large" + std::to_string(seed) + ".bin", bytes);
        contents.push_back(std::move(bytes));
    }
    struct Read {
        int64_t from;
        size_t asked, expected;
    };
    // The first read asks for 100 bytes more than the file holds and gets the whole file. The
    // second reads 300000 bytes from offset 3. The last starts 5000 bytes before the end, so 5000
    // of its 8192 come back.
    const Read reads[] = {{0, kSize + 100, kSize}, {3, 300'000, 300'000}, {kSize - 5000, 8192, 5000}};
    std::vector<std::thread> readers;
    std::vector<std::string> failures(contents.size());
    // There is one thread and one podoFile per file. Each thread writes only its own failures
    // slot, and every thread is joined before any slot is checked.
    for (size_t f = 0; f < contents.size(); ++f)
        readers.emplace_back([&, f] {
            podoFile file(at("large" + std::to_string(f + 1) + ".bin"), openRead);
            for (int round = 0; round < 5; ++round)
                for (const Read &r : reads) {
                    // The buffer is prefilled with 'x', so a read that wrote beyond the expected
                    // count changes buffer[r.expected] and is caught below.
                    std::vector<char> buffer(r.asked, 'x');
                    file.seek(r.from, 0);
                    const size_t got = file.read(buffer.data(), 1, r.asked);
                    if (got != r.expected ||
                        std::memcmp(buffer.data(), contents[f].data() + r.from, r.expected) != 0 ||
                        (r.asked > r.expected && buffer[r.expected] != 'x'))
                        failures[f] = "read of " + std::to_string(r.asked) + " at " + std::to_string(r.from) +
                                      " gave " + std::to_string(got) + " bytes, not the file's";
                }
        });
    for (std::thread &t : readers)
        t.join();
    for (size_t f = 0; f < failures.size(); ++f)
        EXPECT_EQ(failures[f], "") << "file " << f + 1;
}

TEST_F(podoFileTest, LinesEndAtLineFeedsAndTheEndOfTheFile)
{
    struct Case {
        const char *name;
        std::string bytes;
        uint32_t flags;
        std::vector<std::string> lines;
    };
    // CR bytes are dropped wherever they occur, so "a\rb\r\r\n\rc" yields "ab" and "c". A
    // non-stream file reports its end as soon as the last line is read, so a final line feed adds
    // no empty line.
    const Case cases[] = {
        {"no final line feed", "ab\r\ncd", openRead, {"ab", "cd"}},
        {"final line feed", "ab\r\ncd\n", openRead, {"ab", "cd"}},
        {"carriage returns anywhere", "a\rb\r\r\n\rc", openRead, {"ab", "c"}},
        {"empty lines", "\n\nx", openRead, {"", "", "x"}},
        // The stream's end indicator is set only by a read that meets the end.
        {"stream, final line feed", "ab\r\ncd\n", readText, {"ab", "cd", ""}},
        {"stream, no final line feed", "ab\r\ncd", readText, {"ab", "cd"}},
        {"empty file", "", openRead, {}},
        {"empty stream", "", readText, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse one file name, and each write replaces the previous content.
        folder.write("lines.txt", c.bytes);
        EXPECT_EQ(lines("lines.txt", c.flags), c.lines);
    }

    folder.write("lines.txt", "x\n");
    podoFile file(at("lines.txt"), openRead);
    podoStr line;
    // The returned length excludes the line feed. isEnd is true right away because the whole file
    // has been consumed.
    EXPECT_EQ(file.readLine(&line), 1);
    EXPECT_TRUE(file.isEnd());
    EXPECT_EQ(file.readLine(&line), 0); // past the end: an empty line
    EXPECT_TRUE(line.isEmpty());
}

TEST_F(podoFileTest, LongLinesAndNulBytesStayWhole)
{
    const std::string long3000(3000, 'L');
    const std::string exact1023(1023, 'E');
    const std::string withNul("a\0b", 3);
    // Lines of 3000 and 1023 bytes and one holding a NUL must all come back whole. The last
    // 1023-byte line ends in CRLF, whose CR is dropped like any other.
    folder.write("long.txt", long3000 + "\n" + exact1023 + "\n" + withNul + "\n" + exact1023 + "\r\nend");
    EXPECT_EQ(lines("long.txt", openRead), (std::vector<std::string>{long3000, exact1023, withNul, exact1023, "end"}));

    // Without an output the lengths are counted all the same.
    podoFile file(at("long.txt"), openRead);
    // With a null output, readLine still advances past each line and answers the same lengths
    // lines() collected.
    EXPECT_EQ(file.readLine(nullptr), 3000);
    EXPECT_EQ(file.readLine(nullptr), 1023);
    EXPECT_EQ(file.readLine(nullptr), 3);
}

TEST_F(podoFileTest, TextStreamsTranslateLineEnds)
{
    {
        podoFile out(at("text.txt"), createText);
        ASSERT_TRUE(out.isOpen());
        // The counts returned are the bytes given, before translation: 4 for "a\nb\n" and 6 for "k
        // = v\n".
        EXPECT_EQ(out.writeTextNarrow("a\nb\n"), 4u);
        EXPECT_EQ(out.printf("%s = %s\n", "k", "v"), 6u);
        EXPECT_EQ(out.close(), 0u);
    }
    // Every LF became CRLF on disk, on this platform as on any other, so the translation is done
    // by podoFile itself.
    EXPECT_EQ(folder.read("text.txt"), "a\r\nb\r\nk = v\r\n");

    // A CR that is not followed by LF stays, also where a read's chunk ends.
    std::string bytes = "x\r\ny\rz\r\n";
    // The padding puts the second CRLF at byte offsets 4095 and 4096, and the lone CR before q at
    // offset 8192.
    bytes += std::string(4095 - bytes.size(), '.') + "\r\n" + std::string(4095, '.') + "\rq";
    folder.write("crlf.txt", bytes);
    podoFile in(at("crlf.txt"), readText);
    std::string all(bytes.size(), '\0');
    // The file's size is used as an upper bound. The string then shrinks to what came back, which
    // is fewer bytes because each CRLF reads as a single LF.
    all.resize(in.read(all.data(), 1, all.size()));
    std::string expected = "x\ny\rz\n";
    expected += std::string(4095 - 8, '.') + "\n" + std::string(4095, '.') + "\rq";
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(in.isEnd());
}

TEST_F(podoFileTest, FormattedAndTextOutput)
{
    podoFile file(at("out.bin"), createNew);
    const char16_t two[] = u"hi";
    // Wide text is written as UTF-16 units of two bytes each, low byte first, so "hi" takes 4
    // bytes. The narrow write with a count of 2 takes only "ab".
    EXPECT_EQ(file.writeTextWide(two), 4u);
    EXPECT_EQ(file.writeTextNarrow("abc", 2), 2u);
    // Longer than any fixed buffer: written whole.
    const std::string big(5000, 'x');
    // The count is the formatted length: 5000 bytes of x plus the two angle brackets.
    EXPECT_EQ(file.printf("<%s>", big.c_str()), 5002u);
    // Arguments are text, never formats.
    EXPECT_EQ(file.printf("%s", "100% %s %n"), 10u);
    // "42!" is three UTF-16 units, or 6 bytes.
    EXPECT_EQ(file.printfWide(u"%d!", 42), 6u);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(folder.read("out.bin"), std::string("h\0i\0ab", 6) + "<" + big + ">100% %s %n" +
                                          std::string("4\0" "2\0!\0", 6));
}

TEST_F(podoFileTest, WriteBufferKeepsTheOrderOfBytes)
{
    podoFile file(at("buffered.bin"), createNew);
    // With an eight-byte buffer, writes collect in memory until one would go beyond it.
    ASSERT_TRUE(file.setBufferSize(8));
    EXPECT_EQ(file.write("abcde", 1, 5), 5u);
    EXPECT_EQ(fs::file_size(folder.path("buffered.bin")), 0u); // still in the buffer
    EXPECT_EQ(file.write("fgh", 1, 3), 3u);                    // fills it exactly
    // "ijk" no longer fits, so the eight buffered bytes are written and "ijk" takes their place.
    EXPECT_EQ(file.write("ijk", 1, 3), 3u);                    // the first eight go out
    EXPECT_EQ(fs::file_size(folder.path("buffered.bin")), 8u);
    // The 20 bytes land after "ijk" in the file, so the buffered bytes go out before a write too
    // large for the buffer.
    EXPECT_EQ(file.write("0123456789ABCDEFGHIJ", 1, 20), 20u); // larger than the buffer
    EXPECT_EQ(file.writeWithDelay(0, "!?", 1, 2), 2u);         // bypasses the buffer
    EXPECT_EQ(file.write("z", 1, 1), 1u);
    EXPECT_EQ(file.tell(), 33); // the buffered "z" is not counted
    EXPECT_EQ(file.close(), 0u);
    // The file holds 34 bytes once close writes the buffered "z": 11 + 20 + 2 + 1.
    EXPECT_EQ(folder.read("buffered.bin"), "abcdefghijk0123456789ABCDEFGHIJ!?z");
}

TEST_F(podoFileTest, FailedWritesAndFlushesAreReported)
{
    // Every write to this device fails as on a full disk.
    const podoStr full("/dev/full");
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    {
        podoFile direct(full, openWrite);
        ASSERT_TRUE(direct.isOpen());
        // An unbuffered write that fails answers zero bytes and records the runtime's ENOSPC.
        EXPECT_EQ(direct.write("abc", 1, 3), 0u);
        EXPECT_EQ(direct.getError(), static_cast<uint32_t>(ENOSPC));
    }
    {
        podoFile buffered(full, openWrite);
        ASSERT_TRUE(buffered.setBufferSize(64));
        // A buffered write only fails when the buffer goes out, and close reports that error.
        EXPECT_EQ(buffered.write("abc", 1, 3), 3u); // accepted into the buffer
        EXPECT_EQ(buffered.close(), static_cast<uint32_t>(ENOSPC));
    }
    {
        podoFile stream(full, openWrite | podoFileFlags::textStream);
        ASSERT_TRUE(stream.isOpen());
        // The text stream's printf answers 0 when its output fails. Here the test only requires
        // that close reports some error.
        EXPECT_EQ(stream.printf("%d\n", 5), 0u);
        EXPECT_NE(stream.close(), 0u);
    }
}

// A stream's committing flush answers as the stream does, whatever error an earlier call left; the
// other flushes answer the last error.
TEST_F(podoFileTest, AStreamsCommittingFlushAnswersZeroOrMinusOne)
{
    // All bits set, which is -1 as an unsigned 32-bit value.
    constexpr uint32_t streamFailed = 0xFFFFFFFF;
    {
        podoFile stream(at("text.txt"), createText);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_EQ(stream.printf("%s\n", "line"), 5u);
        char byte = 0;
        // Reading a write-only stream records wrongDirection. The committing flush still answers 0
        // because the stream's own flush succeeded, while the recorded error stays.
        EXPECT_EQ(stream.read(&byte, 1, 1), 0u); // leaves an error behind
        EXPECT_EQ(stream.flush(true), 0u);
        EXPECT_EQ(stream.getError(), podoFileError::wrongDirection);
        EXPECT_EQ(stream.flush(false), podoFileError::wrongDirection);
    }
    EXPECT_EQ(folder.read("text.txt"), "line\r\n");
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    podoFile stream(podoStr("/dev/full"), openWrite | podoFileFlags::textStream);
    ASSERT_TRUE(stream.setBufferSize(64));
    EXPECT_EQ(stream.write("abc", 1, 3), 3u); // accepted into the buffer
    // The buffered bytes fail on the full device. The committing flush answers -1, and the
    // system's ENOSPC is recorded.
    EXPECT_EQ(stream.flush(true), streamFailed);
    EXPECT_EQ(stream.getError(), static_cast<uint32_t>(ENOSPC));
    // The failed bytes are not kept for a retry, so the next flush has nothing to write.
    EXPECT_EQ(stream.flush(true), 0u) << "nothing left to write";
    // close answers the error still recorded from the failed flush.
    EXPECT_EQ(stream.close(), static_cast<uint32_t>(ENOSPC));
}

TEST_F(podoFileTest, ReadErrorEndsTheWaitForTheEnd)
{
    // A folder opens for reading here, but reading it fails.
    fs::create_directory(folder.path("sub"));
    podoFile file(at("sub"), openRead);
#ifdef _WIN32
    if (!file.isOpen())
        GTEST_SKIP() << "folders do not open as files here";
#endif
    ASSERT_TRUE(file.isOpen());
    // A size of 0 would make the file look empty before any read, so the read error below could
    // not be seen.
    if (file.size() == 0)
        GTEST_SKIP() << "folders report no size on this file system";
    podoStr line;
    int rounds = 0;
    while (!file.isEnd() && rounds < 10) {
        file.readLine(&line);
        ++rounds;
    }
    // The failed read sets the end indicator, so the loop stops after one round instead of running
    // to its limit.
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(file.getError(), static_cast<uint32_t>(EISDIR));
    file.rewind(); // a seek starts over
    EXPECT_FALSE(file.isEnd());
}

TEST_F(podoFileTest, ExistingNamesMatchInAnyCase)
{
#ifdef _WIN32
    GTEST_SKIP() << "names that differ only in case are one file here";
#endif
    folder.write("Bank.PTH", "upper");
    // With no exact match, an open for reading finds the one name that differs only in case.
    podoFile file(at("bank.pth"), openRead);
    ASSERT_TRUE(file.isOpen());
    char buffer[5] = {};
    EXPECT_EQ(file.read(buffer, 1, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "upper");

    // An exact match wins; creating never looks for another case.
    folder.write("bank.pth", "lower");
    podoFile exact(at("bank.pth"), openRead);
    EXPECT_EQ(exact.read(buffer, 1, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "lower");
    // Creating uses the name exactly as given, which leaves Bank.PTH untouched and adds a third
    // file.
    podoFile created(at("BANK.pth"), createNew);
    created.close();
    EXPECT_EQ(folder.read("Bank.PTH"), "upper");
    EXPECT_TRUE(fs::exists(folder.path("BANK.pth")));

    // Only the last part of the path may differ.
    fs::create_directory(folder.path("Sub"));
    folder.write("Sub/x.txt", "x");
    // The folder component "sub" does not match "Sub", so this open fails. Only the file name
    // itself is matched in any case.
    EXPECT_FALSE(podoFile(at("sub/x.txt"), openRead).isOpen());
    EXPECT_TRUE(podoFile(at("Sub/X.TXT"), openRead).isOpen());
}

TEST_F(podoFileTest, SharingFollowsTheFlags)
{
    folder.write("shared.bin", "s");
    {
        podoFile writer(at("shared.bin"), openWrite);
        ASSERT_TRUE(writer.isOpen());
        // Each temporary podoFile closes at the end of its statement. While the writer is open, a
        // plain reader is refused.
        EXPECT_FALSE(podoFile(at("shared.bin"), openRead).isOpen());
#ifndef _WIN32
        // Streams share everything; Windows keeps even them out of a file being written.
        EXPECT_TRUE(podoFile(at("shared.bin"), readText).isOpen());
#endif
    }
    podoFile reader(at("shared.bin"), openRead);
    // Plain readers share with each other but keep a writer out. noSharing keeps even a second
    // reader out.
    EXPECT_TRUE(podoFile(at("shared.bin"), openRead).isOpen());
    EXPECT_FALSE(podoFile(at("shared.bin"), openWrite).isOpen());
    reader.close();
    podoFile alone(at("shared.bin"), openRead | podoFileFlags::noSharing);
    ASSERT_TRUE(alone.isOpen());
    EXPECT_FALSE(podoFile(at("shared.bin"), openRead).isOpen());
}

TEST_F(podoFileTest, ReopenAndAttributes)
{
    // readOnly removes the write permissions for later opens, while this handle can still write.
    podoFile file(at("locked.bin"), createNew | podoFileFlags::readOnly);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("data", 1, 4), 4u); // the attribute applies to later openers
    // After reopen, the read gets the four bytes from the start, and openFlags reports the new
    // direction.
    EXPECT_EQ(file.reopen(openRead), 0u);
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 1, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "data");
    EXPECT_EQ(file.openFlags(), openRead);
    file.close();
    const fs::perms perms = fs::status(folder.path("locked.bin")).permissions();
    // No write bit is left for owner, group or others.
    EXPECT_EQ(perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perms::none);
}

// A minimal podoFileEvent whose handle is the object itself. The test only stores it in the
// overlapped records and never waits on it.
struct TestEvent : podoFileEvent {
    void *eventHandle() const override { return const_cast<TestEvent *>(this); }
};

// An overlapped transfer either completes at once or is pending (0 bytes, no error) and is then
// collected by waiting; both ways give the bytes.
size_t readThrough(podoFile &file, char *buffer, size_t bytes)
{
    const size_t got = file.read(buffer, 1, bytes);
    // Zero bytes without an error means the transfer is pending, so the wait collects its count.
    // Any other result is returned as is.
    return got == 0 && file.getError() == 0 ? file.waitRead(10000) : got;
}

size_t writeThrough(podoFile &file, const std::string &bytes)
{
    const size_t put = file.write(bytes.data(), 1, bytes.size());
    return put == 0 && file.getError() == 0 ? file.waitWrite(10000) : put;
}

TEST_F(podoFileTest, OverlappedRecordsCarryTheEventsAndTheTransfersFollowEachOther)
{
    folder.write("ov.bin", "abcdef");
    podoFile file(at("ov.bin"), openRead | podoFileFlags::overlapped);
    // Both records exist once the file is open with overlapped, even though this file is opened
    // only for reading.
    ASSERT_NE(file.readOverlapped(), nullptr);
    ASSERT_NE(file.writeOverlapped(), nullptr);
    TestEvent readEvent;
    file.setOverlappedEvents(&readEvent, nullptr);
    EXPECT_EQ(file.readOverlapped()->event, &readEvent);
    EXPECT_EQ(file.writeOverlapped()->event, nullptr);
    file.setOverlappedEvents(nullptr, nullptr); // no real event behind this one
    EXPECT_EQ(file.readOverlapped()->event, nullptr);

    char buffer[4] = {};
    ASSERT_EQ(readThrough(file, buffer, 2), 2u);
    ASSERT_EQ(readThrough(file, buffer + 2, 2), 2u);
    EXPECT_EQ(std::string(buffer, 4), "abcd") << "each transfer starts where the last one ended";
    // With no transfer since the last, waitRead answers that transfer's count again. With no write
    // ever started, waitWrite answers 0.
    EXPECT_EQ(file.waitRead(10), 2u) << "waiting again gives the last transfer";
    EXPECT_EQ(file.waitWrite(0), 0u);
    // Asking for 4 bytes at offset 4 of six gives the last 2.
    EXPECT_EQ(readThrough(file, buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(readThrough(file, buffer, 4), 0u);
    EXPECT_EQ(file.getError(), 0u) << "the end of the file is no failure";
    file.close();
    // close releases the overlapped records.
    EXPECT_EQ(file.readOverlapped(), nullptr);

    // Writing: direct transfers, then buffered bytes that only close writes out.
    podoFile out(at("ov-out.bin"), createNew | podoFileFlags::overlapped);
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(writeThrough(out, "hello"), 5u);
    EXPECT_EQ(writeThrough(out, " world"), 6u);
    // The buffer is set only after the direct writes. From then on, a write larger than 64 bytes
    // bypasses it, while ", again" stays buffered until close.
    ASSERT_TRUE(out.setBufferSize(64));
    const std::string large(100, '!'); // more than the buffer holds: goes out directly
    EXPECT_EQ(writeThrough(out, large), 100u);
    EXPECT_EQ(out.write(", again", 1, 7), 7u);
    EXPECT_EQ(out.close(), 0u);
    EXPECT_EQ(folder.read("ov-out.bin"), "hello world" + large + ", again");
}

} // namespace

} // namespace podo_file_test
