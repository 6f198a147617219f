#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct podoFileOverlapped;

// File and folder services of the operating system. Paths are UTF-8 and may use
// '/' or '\' as separators. Error codes are the system's own (0 = none).
namespace podo::platform {

using FileHandle = intptr_t;
constexpr FileHandle noFile = -1;

enum class FileShare {
    read, // others may read, nobody may write
    none, // nobody else may open the file
    all   // no restriction
};

enum class FileDisposition {
    openExisting, // fails when the file is missing
    createAlways, // creates or truncates
    openAlways    // creates when missing, keeps the contents otherwise
};

struct FileOpenRequest {
    bool read = false;
    bool write = false;
    bool append = false; // every write goes to the end of the file
    FileDisposition disposition = FileDisposition::openExisting;
    FileShare share = FileShare::read;
    bool readOnly = false; // a created file gets the read-only attribute
    bool hidden = false;   // a created file gets the hidden attribute where the system has one
    // When the exact name is missing, open an entry of the same folder whose name
    // differs only in the case of ASCII letters (the first in byte order).
    bool anyCase = false;
    // Transfers go through overlapped records (readOverlapped, writeOverlapped).
    bool overlapped = false;
    bool text = false; // openStream: text mode
    // Only a regular file is opened: a folder, a device, a pipe or a socket at the name is refused with
    // notAFileError, and never waited on (a pipe with no writer) nor opened where the check can come first.
    bool fileOnly = false;
};

// The code of a refusal to open or replace what is not a regular file: a folder, or anything else (a
// device, a pipe, a socket).
uint32_t notAFileError(bool folder);

// True for the error codes that say a file or its folder is not there.
bool isMissingFileError(uint32_t error);

// 0 and the handle, or the system's error code.
uint32_t openFile(const char *path, const FileOpenRequest &request, FileHandle &handle);
uint32_t closeFile(FileHandle handle);
// Bytes moved (fewer at the end of the file), or -1 with the error code.
int64_t readFile(FileHandle handle, void *buffer, size_t size, uint32_t &error);
int64_t writeFile(FileHandle handle, const void *data, size_t size, uint32_t &error);
// Overlapped transfers, at the file position when they start; the position moves past them when
// they complete. The bytes moved when the transfer completed at once; -1 with error 0 while it is
// pending, -1 with the error code when it failed. A read still pending on the record is cancelled
// first, a write finished: a record serves one transfer at a time.
int64_t readOverlapped(FileHandle handle, void *buffer, size_t size, podoFileOverlapped &record, uint32_t &error);
int64_t writeOverlapped(FileHandle handle, const void *data, size_t size, podoFileOverlapped &record, uint32_t &error);
// Waits up to the milliseconds (0: not at all) on the record's event (the file itself when the
// record has none), then the bytes its transfer moved: 0 while it is pending or when it failed.
uint64_t overlappedResult(FileHandle handle, podoFileOverlapped &record, uint32_t milliseconds);
// Ends the record's pending transfer, cancelled when asked, before the record may be freed; the
// bytes it moved.
uint64_t finishOverlapped(FileHandle handle, podoFileOverlapped &record, bool cancel);
// Commits the file's data to the disk.
uint32_t commitFile(FileHandle handle);
// origin: 0 start, 1 current, 2 end. The new position, or -1 with the error code.
int64_t seekFile(FileHandle handle, int64_t offset, int origin, uint32_t &error);
int64_t fileSize(FileHandle handle, uint32_t &error);

// The runtime library's own buffered stream, where its text mode is the system's convention
// (Windows): a stream-mode file keeps it open for its life and moves its bytes, flushes, seeks and
// closes through it. Elsewhere there is none: a stream is a plain handle from openFile and the file
// keeps the stream's end indicator and text-mode translation itself.
struct RuntimeStream;
bool hasRuntimeStreams();
// 0 and the stream, or the runtime's error number: opened as the runtime opens a stream ("r", "w",
// "a", "a+"), with its sharing.
uint32_t openStream(const char *path, const FileOpenRequest &request, RuntimeStream *&stream);
// 0, or the runtime's error number when its last bytes could not be written.
uint32_t closeStream(RuntimeStream *stream);
// Bytes moved; a short count sets the stream's end or error indicator. A failure's code is the
// system's when the runtime kept one, else the runtime's error number.
size_t readStream(RuntimeStream *stream, void *buffer, size_t size, uint32_t &error);
size_t writeStream(RuntimeStream *stream, const void *data, size_t size, uint32_t &error);
// The runtime's flush, which commits to the disk (the stream was opened to): 0, or -1 with the code.
int flushStream(RuntimeStream *stream, uint32_t &error);
// origin: 0 start, 1 current, 2 end; the runtime's 32-bit offsets. 0, or -1.
int seekStream(RuntimeStream *stream, int64_t offset, int origin);
// The runtime's position, or -1.
int64_t tellStream(RuntimeStream *stream);
// The file's length as the runtime reports it (bytes still in the stream's buffer not counted), or -1.
int64_t streamLength(RuntimeStream *stream);
bool streamAtEnd(RuntimeStream *stream);

// Creates a folder and every missing parent; 0 when it exists afterwards.
uint32_t createFolders(const char *path);

void sleepMilliseconds(uint32_t milliseconds);

// Asks the system to back a fresh buffer with memory at once, in one call, before a file is read
// into it: faulting its pages in one by one during the read costs more than the read itself.
// Only a hint; nothing happens where the system cannot.
void prepareBuffer(void *buffer, size_t size);

// Asks the system to back a large buffer with large pages as it is first touched, so that it
// costs fewer faults to fill and fewer address translations to read. Only a hint; nothing
// happens where the system cannot (Windows gives large pages only to privileged accounts).
void adviseLargePages(void *buffer, size_t size);

// Attribute bits reported for folder entries.
constexpr uint32_t attributeFolder = 0x10000;
constexpr uint32_t attributeReadOnly = 0x20000;
constexpr uint32_t attributeHidden = 0x40000;

struct FolderEntry {
    std::string name; // without its folder, UTF-8
    uint32_t attributes = 0;
    uint64_t size = 0;
    // Local file times (see podoPlatformTime.h).
    int64_t creationTime = 0;
    int64_t writeTime = 0;
    int64_t accessTime = 0;
};

// Every entry of a folder in the order of the file system, "." and ".." included
// where the system lists them; false when the folder cannot be read.
bool listFolder(const char *folder, std::vector<FolderEntry> &entries);

} // namespace podo::platform
