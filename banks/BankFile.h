#pragma once
// What every bank file shares: the 44-byte head, the byte-order rule, the number and name a file
// name carries, the listing of a kind's files, bounded field readers over a byte source and a
// field writer. The loaders of each kind build on these; none of them trusts a count it reads.

#include "foundation/podoStr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class podoFile;

namespace banks {

inline constexpr int kMaxBankFiles = 128;      // files of one kind; patch categories: factory and user together
inline constexpr int kBankNumberCount = 1000;  // file numbers 0..999
inline constexpr int32_t kNoIndex = -1;        // number-table entry of a number no file of this load carries
inline constexpr int kNameSize = 24;           // name fields: at most 23 characters and a terminator
inline constexpr int kMagicSize = 39;          // 37 text characters, 0x1A, NUL
inline constexpr int kHeaderSize = 44;         // magic, byte-order mark, int32 version
inline constexpr uint8_t kLittleEndianMark = 76; // 'L': this machine's order
inline constexpr uint8_t kBigEndianMark = 66;    // 'B'

// The words of the "%s:%s:" log prefixes and the caption of every box.
inline constexpr const char *kMakerWord = "Kestrane";
inline constexpr const char *kProductWord = "Quorix";
inline constexpr const char *kCaption = "Kestrane Quorix";

enum class BankKind { patches, user, patchColour, samples, wavetables };

// The 37 magic characters of a kind (without 0x1A and NUL).
const char *bankMagic(BankKind kind);

// The byte-order mark this machine writes and reads without swapping.
uint8_t machineByteOrderMark();

// Where loaders send their log lines and error boxes. The plug-in forwards them to the
// process's logger and message boxes; tests record them.
class BankReport
{
public:
    virtual ~BankReport() = default;
    // toFile false: the debugger output only.
    virtual void logLine(int level, bool toFile, const podoStr &line) = 0;
    // A box with the caption kCaption; it also writes "message - detail" to the log.
    virtual void showError(const podoStr &message, const podoStr &detail) = 0;
};

// The process's logger and message boxes (caption kCaption, no owner).
BankReport &processBankReport();

// Everything a loader needs from the instance: its folder (ending with a separator), the
// byte-order mark it compares files against, and where its messages go (null: nowhere).
struct BankLoadSetup {
    podoStr folder;
    uint8_t byteOrderMark = kLittleEndianMark;
    BankReport *report = nullptr;

    void log(int level, bool toFile, const podoStr &line) const;
    void showError(const podoStr &message, const podoStr &detail) const;
};

// The number a stem carries: its first three characters, and only those, as a decimal integer
// (blanks skipped, an optional sign, digits up to the first other character; none gives 0).
int32_t bankFileNumber(const podoStr &stem);

// The name a stem carries: from its fifth character on, cut to 23 bytes at a character
// boundary and terminated. A stem of four characters or fewer gives the empty name.
void bankFileName(const podoStr &stem, char (&name)[kNameSize]);

// Lists the files folder*extension (extension with its dot, e.g. ".smp"): the first
// kMaxBankFiles - firstIndex of them in the folder search's order (podoFileFind's, sorted by
// name) go to names[firstIndex...] as stems (file names without the extension), which are then
// sorted in natural order. The extension may be in any case, as the search finds it; the loaders
// open folder + stem + extension, which finds the file in any case. Returns the number kept.
// A folder that carries such a name is not taken; with a setup it is reported in the log.
int listBankFiles(const podoStr &folder, const char *extension, int firstIndex, podoStr *names,
                  const BankLoadSetup *setup = nullptr);

// folder + "%03d %s" + extension: the name under which a writer stores a numbered bank.
podoStr bankFilePath(const podoStr &folder, int32_t number, const char *name, const char *extension);

// The file path names as Windows finds it: where the folder holds no file of that exact name but
// one in another case, that one. The loaders list and open such a file as the bank's own, so moving
// it aside or writing it anew must reach that file, never add a second one beside it that the next
// start would list as well.
podoStr bankFileInAnyCase(const podoStr &path);

// printf-style text for the loaders' messages.
podoStr formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies a name field of a file (kNameSize bytes, not necessarily terminated) into a record's
// field, terminated within it.
void copyNameField(char (&field)[kNameSize], const char *source, int size = kNameSize);

// Bytes a reader walks: a file or a block of memory. Nothing is read past the end.
class BankSource
{
public:
    virtual ~BankSource() = default;
    virtual uint64_t remaining() const = 0;
    // False, having read nothing usable, when fewer than size bytes remain.
    virtual bool read(void *buffer, size_t size) = 0;
    virtual bool skip(uint64_t size) = 0;
};

class MemoryBankSource : public BankSource
{
public:
    MemoryBankSource(const uint8_t *data, size_t size) : data(data), size(size) {}
    uint64_t remaining() const override { return size - position; }
    bool read(void *buffer, size_t count) override;
    bool skip(uint64_t count) override;

private:
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};

// An open file read from its present position to its end as it was when the source was made.
// Small reads (a record's fields) are served from a stretch read ahead, large ones go straight
// into their buffer; when the source ends, the file stands where its reads and skips left off.
class FileBankSource : public BankSource
{
public:
    explicit FileBankSource(podoFile &file);
    ~FileBankSource() override;
    FileBankSource(const FileBankSource &) = delete;
    FileBankSource &operator=(const FileBankSource &) = delete;
    uint64_t remaining() const override { return left; }
    bool read(void *buffer, size_t count) override;
    bool skip(uint64_t count) override;

    static constexpr size_t kReadAhead = 8 * 1024;

private:
    size_t held() const { return aheadEnd - aheadAt; }

    podoFile &file;
    uint64_t left = 0; // from the position the reads and skips have reached
    size_t aheadAt = 0, aheadEnd = 0; // ahead[aheadAt..aheadEnd): read from the file, not yet taken
    uint8_t ahead[kReadAhead];
};

// Typed fields over a source, reversed when the file's byte order is not the machine's. Every
// read fails, touching nothing, when the source holds too few bytes.
class BankReader
{
public:
    explicit BankReader(BankSource &source) : source(source) {}
    void setSwap(bool on) { swap = on; }
    bool swapped() const { return swap; }
    uint64_t remaining() const { return source.remaining(); }
    bool bytes(void *buffer, size_t size) { return source.read(buffer, size); }
    bool skip(uint64_t size) { return source.skip(size); }
    bool u8(uint8_t &value) { return source.read(&value, 1); }
    bool i16(int16_t &value);
    bool i32(int32_t &value);
    bool f32(float &value);
    bool i16s(int16_t *values, size_t count);
    bool f32s(float *values, size_t count);

private:
    BankSource &source;
    bool swap = false;
};

// What reading a head found.
enum class HeaderStatus {
    ok,
    wrongId, // magic differs
    damaged, // the file ends within the head
};

struct BankHeader {
    uint8_t byteOrderMark = 0;
    bool swap = false; // the file's mark differs from the reader's own, whatever mark it is
    int32_t version = 0;
};

// Reads the 44-byte head of a kind and sets the reader's swap flag from it. The version is read
// (swapped as needed) but not judged: each kind has its own list.
HeaderStatus readBankHeader(BankReader &reader, BankKind kind, uint8_t ownMark, BankHeader &header);

// "%s:%s: [%03d %s] ": the maker and product words, a file's index in its kind's list and its
// name, the head of the sample and wavetable loaders' lines.
podoStr bankLinePrefix(int index, const char *name);

// A file a loader gives up on: the line prefix and line at level 4 to the file, then the box
// with the path.
void reportBankError(const BankLoadSetup &setup, int index, const char *name, const podoStr &path,
                     const podoStr &line, const char *box);

// What the sample and the wavetable loaders tell of a file they cannot read on.
struct BankFileTexts {
    const char *wrongIdLine;  // level 4, before "%03d %s" of the index and the name
    const char *wrongIdBox;
    const char *damagedLine;  // level 4, after the line prefix and before what is damaged
    const char *damagedBox;
    const char *swapLine;     // level 1, debugger only, after the line prefix
    const char *versionLine;  // level 4, after the line prefix
    const char *versionBox;
};

// A damaged file: its line, naming what is damaged, and its box with the path.
void reportBankDamage(const BankLoadSetup &setup, const BankFileTexts &texts, int index, const char *name,
                      const podoStr &path, const podoStr &what);

// Reads the head of a kind whose only version is 1, telling of a wrong magic, a head cut short, the
// other byte order and another version. True when the reader stands after the head and may go on.
bool readVersionOneHeader(BankReader &reader, BankKind kind, const BankLoadSetup &setup, int index,
                          const char *name, const podoStr &path, const BankFileTexts &texts);

// Assembles a file in a chosen byte order: 76 writes the machine's order, 66 the other.
class BankWriter
{
public:
    explicit BankWriter(uint8_t byteOrderMark);
    void header(BankKind kind, int32_t version);
    void bytes(const void *data, size_t size);
    void u8(uint8_t value) { bytes(&value, 1); }
    void i16(int16_t value);
    void i32(int32_t value);
    void f32(float value);
    // A name field: exactly kNameSize bytes, NUL-padded after the text.
    void name(const char *text);
    const std::vector<uint8_t> &data() const { return out; }

private:
    std::vector<uint8_t> out;
    uint8_t mark;
    bool swap;
};

// Writes bytes as the whole file at path (podo::replaceFile): a crash or a full disk never leaves a cut
// file behind, a link keeps naming the file, its permissions stay and a read-only file is refused. Where
// the folder holds the name only in another case, that file is the one replaced. 0, or the error code of
// the failing call.
uint32_t replaceBankFile(const podoStr &path, const std::vector<uint8_t> &bytes);
// The same, true when written.
bool writeBankFile(const podoStr &path, const std::vector<uint8_t> &bytes);

} // namespace banks
