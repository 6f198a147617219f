/*
 * Implements what every bank file shares: the 44-byte head and its byte-order mark, the number and
 * name a file stem carries, folder listing, case-insensitive path lookup, bounded byte sources
 * over memory or an open file, a typed reader and a writer. A loader lists stems with
 * listBankFiles, wraps the opened file in a FileBankSource and reads it through a BankReader.
 * readBankHeader must come first, because it sets the reader's swap flag that every later field
 * depends on. Messages go through a BankLoadSetup to its BankReport. Writing runs the other way:
 * BankWriter::header, then the fields, then writeBankFile, which resolves the path in any case
 * before replacing the file.
 */
#include "banks/BankFile.h"

#include "foundation/davalArrayString.h"
#include "foundation/podoFile.h"
#include "foundation/podoFileFind.h"
#include "foundation/podoLog.h"
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace banks {

namespace {

// Indexed by BankKind in declaration order, so the enumerators and these entries must stay
// aligned; readers and writers take exactly 37 bytes from each entry, so every text must be 37
// characters long.
const char *const magicTexts[] = {
    "ORVANEX -Quorix    -Patches          ",
    "ORVANEX -Quorix    -User             ",
    "ORVANEX -Quorix    -Patch Color      ",
    "ORVANEX -Quorix    -Samples          ",
    "ORVANEX -Quorix    -Wavetables       ",
};

// Exchanges the two bytes, e.g. 0x1234 becomes 0x3412.
uint16_t reverse16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t reverse32(uint32_t v)
{
    // Reverses all four bytes, e.g. 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

// The kind indexes the table directly, so it must be one of the five enumerators.
const char *bankMagic(BankKind kind) { return magicTexts[static_cast<int>(kind)]; }

uint8_t machineByteOrderMark()
{
    // BankWriter compares its chosen mark with this value to decide whether fields are reversed as
    // they are written.
    return std::endian::native == std::endian::little ? kLittleEndianMark : kBigEndianMark;
}

namespace {

class ProcessBankReport : public BankReport
{
public:
    void logLine(int level, bool toFile, const podoStr &line) override
    {
        podo::logMessage(level, toFile, "%s", line.getNarrow());
    }
    void showError(const podoStr &message, const podoStr &detail) override
    {
        podo::showError(message, detail, kCaption, nullptr);
    }
};

} // namespace

// A function-local static: it is built on the first call, and every later caller shares that one
// instance.
BankReport &processBankReport()
{
    static ProcessBankReport report;
    return report;
}

void BankLoadSetup::log(int level, bool toFile, const podoStr &line) const
{
    // A setup without a report drops the message, so loaders can run with no output.
    if (report)
        report->logLine(level, toFile, line);
}

void BankLoadSetup::showError(const podoStr &message, const podoStr &detail) const
{
    if (report)
        report->showError(message, detail);
}

int32_t bankFileNumber(const podoStr &stem)
{
    // Only the first three characters are copied into a zero-filled buffer, so a shorter stem
    // stops at its terminator. For example, "042 Bass" gives 42, " -7x" gives -7 and "abc" gives
    // 0.
    char head[4] = {};
    const char *text = stem.getNarrow();
    for (int i = 0; i < 3 && text && text[i]; ++i)
        head[i] = text[i];
    int i = 0;
    while (i < 3 && isBlank(head[i]))
        ++i;
    bool negative = false;
    // After three blanks, i is 3 and head[3] is the zero filler, so no sign or digit is taken and
    // the result is 0.
    if (head[i] == '+' || head[i] == '-') {
        negative = head[i] == '-';
        ++i;
    }
    int32_t value = 0;
    while (i < 3 && head[i] >= '0' && head[i] <= '9')
        value = value * 10 + (head[i++] - '0');
    return negative ? -value : value;
}

void bankFileName(const podoStr &stem, char (&name)[kNameSize])
{
    std::memset(name, 0, sizeof name);
    const char *text = stem.getNarrow();
    if (!text || std::strlen(text) <= 4)
        return;
    // The four characters skipped are the "%03d " that bankFilePath writes before the name.
    text += 4;
    // kNameSize - 1 keeps the last byte as the terminator that memset already wrote.
    size_t n = std::min<size_t>(std::strlen(text), kNameSize - 1);
    // Never split a UTF-8 sequence: drop continuation bytes cut from their lead.
    if (text[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(name, text, n);
}

int listBankFiles(const podoStr &folder, const char *extension, int firstIndex, podoStr *names,
                  const BankLoadSetup *setup)
{
    // An empty folder would search the process's working folder.
    if (firstIndex < 0 || firstIndex >= kMaxBankFiles || !names || folder.isEmpty())
        return 0;
    const size_t extLength = std::strlen(extension);
    // The slots still free in names: with firstIndex 100, at most 28 files are kept.
    const int room = kMaxBankFiles - firstIndex;
    davalArrayString found;
    podoFileFind search;
    podoStr entry;
    uint32_t attributes = 0;
    // The first files in the search's order are kept, and only those are sorted.
    for (bool more = search.findFirst(folder + "*" + extension, &entry, &attributes); more && found.getCount() < room;
         more = search.findNext(&entry, &attributes)) {
        const char *text = entry.getNarrow();
        const size_t length = std::strlen(text);
        // The search matches the pattern in either case, as Windows does; this only makes sure that
        // what is cut off below is the extension.
        if (length <= extLength || podoStr(text + length - extLength).compareNoCase(extension) != 0)
            continue;
        if (attributes & podoFileAttributes::folder) {
            if (setup)
                setup->log(4, true,
                           formatText("%s:%s: %s%s is a folder, not a file: not loaded", kMakerWord, kProductWord,
                                      folder.getNarrow(), text));
            continue;
        }
        podoStr stem;
        // Cuts off the matched extension, e.g. "042 Bass.pth" (12 characters) with ".pth" becomes
        // "042 Bass".
        stem.setNarrow(text, static_cast<int>(length - extLength));
        found.add(stem);
    }
    search.close();
    found.sort(true);
    // The sorted stems fill names from firstIndex on, so the caller's array must hold at least
    // firstIndex plus the returned count entries.
    for (int i = 0; i < found.getCount(); ++i)
        names[firstIndex + i] = *found.at(i);
    return found.getCount();
}

podoStr bankFilePath(const podoStr &folder, int32_t number, const char *name, const char *extension)
{
    podoStr path;
    // For example, number 7, name "Bass" and ".pth" give folder + "007 Bass.pth", which
    // bankFileNumber and bankFileName read back as 7 and "Bass".
    path.format("%s%03d %s%s", folder.getNarrow(), number, name, extension);
    return path;
}

podoStr bankFileInAnyCase(const podoStr &path)
{
    // An exact match needs no folder search.
    if (podo::pathExists(path))
        return path;
    const char *text = path.getNarrow();
    const char *name = path.getNarrowFileName();
    // The folder part is everything before the file name, so a bare name found by the search is
    // joined back to it.
    const std::string folder(text, static_cast<size_t>(name - text));
    podoFileFind search;
    podoStr entry;
    // The name may hold '*' or '?': only a name equal but for case is taken.
    for (bool more = search.findFirst(path, &entry); more; more = search.findNext(&entry))
        if (entry.compareNoCase(name) == 0)
            return podoStr((folder + entry.getNarrow()).c_str());
    // With no match in any case, the path is returned as given, so a writer creates the file under
    // that name.
    return path;
}

podoStr formatText(const char *format, ...)
{
    // The arguments are measured first and written second. va_copy is needed because the measuring
    // vsnprintf uses up args.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length (a formatting error) or zero gives the empty text.
    std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return podoStr(out.c_str());
}

void copyNameField(char (&field)[kNameSize], const char *source, int size)
{
    std::memset(field, 0, sizeof field);
    int n = 0;
    // Stops at size, at 23 bytes or at the first NUL, so a full 24-byte field with no NUL gives
    // its first 23 bytes.
    while (n < size && n < kNameSize - 1 && source[n] != '\0')
        ++n;
    std::memcpy(field, source, static_cast<size_t>(n));
}

bool MemoryBankSource::read(void *buffer, size_t count)
{
    // Comparing count with the bytes left, rather than adding count to position, cannot overflow.
    // position only grows by amounts checked this way, so size - position never wraps.
    if (count > size - position)
        return false;
    if (count)
        std::memcpy(buffer, data + position, count);
    position += count;
    return true;
}

bool MemoryBankSource::skip(uint64_t count)
{
    if (count > size - position)
        return false;
    position += static_cast<size_t>(count);
    return true;
}

FileBankSource::FileBankSource(podoFile &file) : file(file)
{
    const int64_t size = file.size();
    const int64_t at = file.tell();
    // A position at or past the file's size leaves nothing to read.
    left = size > at ? static_cast<uint64_t>(size - at) : 0;
}

FileBankSource::~FileBankSource()
{
    // What was read ahead and not taken is given back to the file.
    if (held() > 0 && file.isOpen())
        file.seek(-static_cast<int64_t>(held()), 1);
}

bool FileBankSource::read(void *buffer, size_t count)
{
    // left counts bytes from the logical position, held bytes included, so one check covers the
    // buffer and the file together.
    if (count > left)
        return false;
    if (count == 0)
        return true;
    auto *to = static_cast<uint8_t *>(buffer);
    const size_t first = std::min(count, held());
    std::memcpy(to, ahead + aheadAt, first);
    aheadAt += first;
    const size_t rest = count - first;
    size_t got = 0;
    // When rest is above zero, first has taken every held byte, so ahead is empty and may be
    // refilled. Reads of kReadAhead / 2 (4096) bytes or more skip the buffer.
    if (rest >= kReadAhead / 2) {
        got = file.read(to + first, 1, rest);
    } else if (rest > 0) {
        // A new stretch, no further than the end the source was made with: the file stays where
        // a direct read would have left it when it has grown since.
        aheadEnd = file.read(ahead, 1, static_cast<size_t>(std::min<uint64_t>(kReadAhead, left - first)));
        got = std::min(aheadEnd, rest);
        std::memcpy(to + first, ahead, got);
        aheadAt = got;
    }
    if (got != rest) {
        left = 0; // the file changed under us: nothing after this is trusted
        aheadAt = aheadEnd = 0;
        // A failed read leaves left at 0, so every later read and skip of this source fails.
        return false;
    }
    left -= count;
    return true;
}

bool FileBankSource::skip(uint64_t count)
{
    if (count > left)
        return false;
    if (count <= held()) {
        aheadAt += static_cast<size_t>(count);
    } else {
        // Held bytes have already left the file, so only the part beyond them is sought past. For
        // example, with 30 held, a skip of 100 seeks 70.
        file.seek(static_cast<int64_t>(count - held()), 1);
        aheadAt = aheadEnd = 0;
    }
    left -= count;
    return true;
}

bool BankReader::i16(int16_t &value)
{
    uint16_t raw;
    // On a failed read, value keeps its old contents.
    if (!source.read(&raw, sizeof raw))
        return false;
    value = static_cast<int16_t>(swap ? reverse16(raw) : raw);
    return true;
}

bool BankReader::i32(int32_t &value)
{
    uint32_t raw;
    if (!source.read(&raw, sizeof raw))
        return false;
    value = static_cast<int32_t>(swap ? reverse32(raw) : raw);
    return true;
}

bool BankReader::f32(float &value)
{
    uint32_t raw;
    if (!source.read(&raw, sizeof raw))
        return false;
    // The bytes are rearranged as an integer before they are copied into the float.
    if (swap)
        raw = reverse32(raw);
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

bool BankReader::i16s(int16_t *values, size_t count)
{
    // Checking count against remaining() / 2 before multiplying keeps count * 2 from overflowing.
    // For example, 7 bytes left allow 3 values.
    if (count > source.remaining() / 2 || !source.read(values, count * 2))
        return false;
    if (swap)
        for (size_t i = 0; i < count; ++i)
            values[i] = static_cast<int16_t>(reverse16(static_cast<uint16_t>(values[i])));
    return true;
}

bool BankReader::f32s(float *values, size_t count)
{
    // The same bound for four-byte values: 10 bytes left allow 2.
    if (count > source.remaining() / 4 || !source.read(values, count * 4))
        return false;
    if (swap)
        for (size_t i = 0; i < count; ++i) {
            uint32_t raw;
            std::memcpy(&raw, &values[i], 4);
            raw = reverse32(raw);
            std::memcpy(&values[i], &raw, 4);
        }
    return true;
}

HeaderStatus readBankHeader(BankReader &reader, BankKind kind, uint8_t ownMark, BankHeader &header)
{
    uint8_t magic[kMagicSize] = {};
    // Reads as much of the 39-byte magic as exists, so a short file can still be compared as far
    // as it goes.
    const size_t present = static_cast<size_t>(std::min<uint64_t>(reader.remaining(), kMagicSize));
    reader.bytes(magic, present);
    uint8_t expected[kMagicSize] = {};
    // The expected bytes are the 37 text characters, 0x1A and a zero, the same bytes
    // BankWriter::header writes.
    std::memcpy(expected, bankMagic(kind), 37);
    expected[37] = 0x1A;
    // Only the present bytes are compared, so an empty file matches trivially and is reported as
    // damaged, not as a wrong identity.
    if (std::memcmp(magic, expected, present) != 0)
        return HeaderStatus::wrongId;
    // What is there matches: a head cut short is damage, not another kind of file.
    uint8_t mark = 0;
    if (present < kMagicSize || !reader.u8(mark))
        return HeaderStatus::damaged;
    header.byteOrderMark = mark;
    // Any mark other than the reader's own sets swapping, e.g. a file marked 66 read with 76.
    header.swap = mark != ownMark;
    reader.setSwap(header.swap);
    if (!reader.i32(header.version))
        return HeaderStatus::damaged;
    return HeaderStatus::ok;
}

podoStr bankLinePrefix(int index, const char *name)
{
    // For example, index 3 and name "Pad" give the two words followed by ": [003 Pad] ".
    return formatText("%s:%s: [%03d %s] ", kMakerWord, kProductWord, index, name);
}

void reportBankError(const BankLoadSetup &setup, int index, const char *name, const podoStr &path,
                     const podoStr &line, const char *box)
{
    // The log line comes first, then the box, whose detail is the file's path.
    setup.log(4, true, bankLinePrefix(index, name) + line);
    setup.showError(box, path);
}

void reportBankDamage(const BankLoadSetup &setup, const BankFileTexts &texts, int index, const char *name,
                      const podoStr &path, const podoStr &what)
{
    reportBankError(setup, index, name, path, podoStr(texts.damagedLine) + what, texts.damagedBox);
}

bool readVersionOneHeader(BankReader &reader, BankKind kind, const BankLoadSetup &setup, int index,
                          const char *name, const podoStr &path, const BankFileTexts &texts)
{
    BankHeader header;
    // Of the two failures, only the wrong-identity line goes without the usual line prefix.
    switch (readBankHeader(reader, kind, setup.byteOrderMark, header)) {
    case HeaderStatus::wrongId:
        setup.log(4, true, podoStr(texts.wrongIdLine) + formatText("%03d %s", index, name));
        setup.showError(texts.wrongIdBox, path);
        return false;
    case HeaderStatus::damaged:
        reportBankDamage(setup, texts, index, name, path, "the head is cut short");
        return false;
    case HeaderStatus::ok:
        break;
    }
    // The other byte order is not an error: it is noted on the debugger output only, and reading
    // goes on with swapped fields.
    if (header.swap)
        setup.log(1, false, bankLinePrefix(index, name) + texts.swapLine);
    if (header.version != 1) {
        reportBankError(setup, index, name, path, texts.versionLine, texts.versionBox);
        return false;
    }
    return true;
}

BankWriter::BankWriter(uint8_t byteOrderMark)
    : mark(byteOrderMark), swap(byteOrderMark != machineByteOrderMark())
{
}

void BankWriter::header(BankKind kind, int32_t version)
{
    // 37 text bytes, 0x1A, a zero, the mark and a four-byte version make the 44 bytes
    // readBankHeader reads back.
    bytes(bankMagic(kind), 37);
    u8(0x1A);
    u8(0);
    u8(mark);
    i32(version);
}

void BankWriter::bytes(const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), p, p + size);
}

void BankWriter::i16(int16_t value)
{
    uint16_t raw = static_cast<uint16_t>(value);
    if (swap)
        raw = reverse16(raw);
    bytes(&raw, sizeof raw);
}

void BankWriter::i32(int32_t value)
{
    uint32_t raw = static_cast<uint32_t>(value);
    if (swap)
        raw = reverse32(raw);
    bytes(&raw, sizeof raw);
}

void BankWriter::f32(float value)
{
    uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    if (swap)
        raw = reverse32(raw);
    bytes(&raw, sizeof raw);
}

void BankWriter::name(const char *text)
{
    char field[kNameSize] = {};
    // Text of 24 characters or more fills the field with no terminator, which copyNameField
    // handles when reading.
    for (int i = 0; i < kNameSize && text && text[i]; ++i)
        field[i] = text[i];
    bytes(field, sizeof field);
}

uint32_t replaceBankFile(const podoStr &named, const std::vector<uint8_t> &bytes)
{
    // Resolving the case first means an existing file whose name differs only in case is replaced,
    // rather than a second one being written beside it.
    return podo::replaceFile(bankFileInAnyCase(named), bytes.data(), bytes.size());
}

// Any nonzero error code from the replace counts as a failure.
bool writeBankFile(const podoStr &path, const std::vector<uint8_t> &bytes) { return replaceBankFile(path, bytes) == 0; }

} // namespace banks
