#include "foundation/platform/podoPlatformFile.h"

#include "foundation/platform/podoPlatformTime.h"
#include "foundation/platform/windows/podoWinFolder.h"
#include "foundation/platform/windows/podoWinText.h"
#include "foundation/podoFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <io.h>
#include <share.h>
#include <stdlib.h>

namespace podo::platform {
namespace {

DWORD shareMode(const FileOpenRequest &request)
{
    switch (request.share) {
    case FileShare::none: return 0;
    case FileShare::all: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case FileShare::read: break;
    }
    // Readers let the file be deleted or replaced under them, as on Linux: a library file read from
    // an open handle stays readable, and a save's rename over it succeeds.
    return FILE_SHARE_READ | FILE_SHARE_DELETE;
}

DWORD creation(FileDisposition disposition)
{
    switch (disposition) {
    case FileDisposition::createAlways: return CREATE_ALWAYS;
    case FileDisposition::openAlways: return OPEN_ALWAYS;
    case FileDisposition::openExisting: break;
    }
    return OPEN_EXISTING;
}

HANDLE handleOf(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The record starts with the system's own, field for field.
static_assert(offsetof(podoFileOverlapped, status) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(podoFileOverlapped, transferred) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(podoFileOverlapped, offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(podoFileOverlapped, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(podoFileOverlapped, event) == offsetof(OVERLAPPED, hEvent));
static_assert(sizeof(OVERLAPPED) <= offsetof(podoFileOverlapped, pending));

OVERLAPPED *systemRecord(podoFileOverlapped &record) { return reinterpret_cast<OVERLAPPED *>(&record); }

FILE *fileOf(RuntimeStream *stream) { return reinterpret_cast<FILE *>(stream); }

// A failed transfer's code: the system's, when the runtime kept one, else the runtime's number.
uint32_t runtimeFailure()
{
    if (_doserrno != 0)
        return static_cast<uint32_t>(_doserrno);
    return errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
}

void clearRuntimeErrors()
{
    errno = 0;
    _doserrno = 0;
}

int64_t localTime(const FILETIME &utc)
{
    // Whole-second file times of the entry, as local wall-clock time of that moment.
    const int64_t units = (int64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    constexpr int64_t unitsPerSecond = 10'000'000, secondsFrom1601To1970 = 11'644'473'600;
    const int64_t seconds = units / unitsPerSecond - secondsFrom1601To1970;
    return localFileTimeFromUnix(seconds, (units % unitsPerSecond) * 100);
}

} // namespace

bool isMissingFileError(uint32_t error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// "An operation is not supported on a directory." (winerror.h of newer kits; MinGW's lacks it).
constexpr uint32_t kDirectoryNotSupported = 336;

uint32_t notAFileError(bool folder) { return folder ? kDirectoryNotSupported : ERROR_NOT_SUPPORTED; }

uint32_t openFile(const char *path, const FileOpenRequest &request, FileHandle &handle)
{
    handle = noFile;
    const std::wstring native = win::widePath(path ? path : "");
    DWORD access = 0;
    if (request.read)
        access |= GENERIC_READ;
    if (request.write)
        access |= request.append ? FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES : GENERIC_WRITE;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (request.readOnly || request.hidden)
        attributes = (request.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (request.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
    if (request.overlapped)
        attributes |= FILE_FLAG_OVERLAPPED;
    // Names differ only in case on this system's own file systems: anyCase needs nothing more.
    HANDLE file = CreateFileW(native.c_str(), access, shareMode(request), nullptr, creation(request.disposition),
                              attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
        request.disposition == FileDisposition::createAlways) {
        // Replacing a hidden or system file needs its attributes repeated.
        const DWORD existing = GetFileAttributesW(native.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_READONLY) &&
            (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            file = CreateFileW(native.c_str(), access, shareMode(request), nullptr, CREATE_ALWAYS,
                               attributes | (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)), nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder refuses the open as access denied: said as what it is.
        if (request.fileOnly && error == ERROR_ACCESS_DENIED) {
            const DWORD existing = GetFileAttributesW(native.c_str());
            if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY))
                return notAFileError(true);
        }
        return static_cast<uint32_t>(error);
    }
    // A device or a pipe under a file's name (a console, "NUL") is not a file.
    if (request.fileOnly && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return notAFileError(false);
    }
    handle = reinterpret_cast<FileHandle>(file);
    return 0;
}

bool hasRuntimeStreams() { return true; }

uint32_t openStream(const char *path, const FileOpenRequest &request, RuntimeStream *&stream)
{
    stream = nullptr;
    std::wstring mode = request.disposition == FileDisposition::createAlways ? L"w"
                        : !request.write                                     ? L"r"
                        : request.read                                       ? L"a+"
                                                                             : L"a";
    mode += request.text ? L't' : L'b';
    mode += L'c'; // a flush commits to the disk
    const std::wstring native = win::widePath(path ? path : "");
    if (request.fileOnly) {
        const DWORD existing = GetFileAttributesW(native.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY))
            return notAFileError(true);
    }
    errno = 0;
    FILE *file = _wfsopen(native.c_str(), mode.c_str(), _SH_DENYNO);
    if (!file)
        return errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EINVAL);
    if (request.fileOnly &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        fclose(file);
        return notAFileError(false);
    }
    stream = reinterpret_cast<RuntimeStream *>(file);
    return 0;
}

uint32_t closeStream(RuntimeStream *stream)
{
    errno = 0;
    return fclose(fileOf(stream)) == 0 ? 0 : errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
}

size_t readStream(RuntimeStream *stream, void *buffer, size_t size, uint32_t &error)
{
    error = 0;
    clearRuntimeErrors();
    const size_t got = fread(buffer, 1, size, fileOf(stream));
    if (got < size && ferror(fileOf(stream)))
        error = runtimeFailure();
    return got;
}

size_t writeStream(RuntimeStream *stream, const void *data, size_t size, uint32_t &error)
{
    error = 0;
    clearRuntimeErrors();
    const size_t written = fwrite(data, 1, size, fileOf(stream));
    if (written < size)
        error = runtimeFailure();
    return written;
}

int flushStream(RuntimeStream *stream, uint32_t &error)
{
    error = 0;
    clearRuntimeErrors();
    if (fflush(fileOf(stream)) == 0)
        return 0;
    error = runtimeFailure();
    return -1;
}

int seekStream(RuntimeStream *stream, int64_t offset, int origin)
{
    if (offset < LONG_MIN || offset > LONG_MAX)
        return -1; // beyond the runtime's offsets: the position stays
    return fseek(fileOf(stream), static_cast<long>(offset), origin == 0 ? SEEK_SET : origin == 2 ? SEEK_END : SEEK_CUR);
}

int64_t tellStream(RuntimeStream *stream) { return ftell(fileOf(stream)); }

int64_t streamLength(RuntimeStream *stream) { return _filelength(_fileno(fileOf(stream))); }

bool streamAtEnd(RuntimeStream *stream) { return feof(fileOf(stream)) != 0; }

uint32_t closeFile(FileHandle handle)
{
    return CloseHandle(handleOf(handle)) ? 0 : static_cast<uint32_t>(GetLastError());
}

namespace {

// Large reads go through one buffer of the module's, whose pages are in memory after its first
// use: Wine's read touches every page of the buffer it is given before the system fills it, and
// in a virtual machine the system's own first write to each fresh page then costs as much again,
// so a library read straight into fresh memory paid for each of its pages twice.
constexpr size_t kReadPiece = 256 * 1024;
alignas(4096) char readPiece[kReadPiece];
SRWLOCK readPieceLock = SRWLOCK_INIT;

} // namespace

int64_t readFile(FileHandle handle, void *buffer, size_t size, uint32_t &error)
{
    error = 0;
    size_t done = 0;
    const bool throughPiece = size >= 4096 && TryAcquireSRWLockExclusive(&readPieceLock);
    while (done < size) {
        char *const into = static_cast<char *>(buffer) + done;
        const DWORD chunk = DWORD(std::min<size_t>(size - done, throughPiece ? kReadPiece : 1u << 30));
        DWORD n = 0;
        if (!ReadFile(handleOf(handle), throughPiece ? readPiece : into, chunk, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
                break;
            if (done > 0)
                break; // the error comes again with the next read
            error = static_cast<uint32_t>(code);
            break;
        }
        if (n == 0)
            break;
        if (throughPiece)
            std::memcpy(into, readPiece, n);
        done += n;
    }
    if (throughPiece)
        ReleaseSRWLockExclusive(&readPieceLock);
    return error ? -1 : static_cast<int64_t>(done);
}

int64_t writeFile(FileHandle handle, const void *data, size_t size, uint32_t &error)
{
    error = 0;
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(handleOf(handle), static_cast<const char *>(data) + done, chunk, &n, nullptr)) {
            error = static_cast<uint32_t>(GetLastError());
            return -1;
        }
        done += n;
    }
    return static_cast<int64_t>(done);
}

namespace {

// The file position a transfer starts at goes into the record; a pipe or device has none and
// takes 0, which it ignores.
void placeAtPosition(HANDLE file, podoFileOverlapped &record)
{
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        at.QuadPart = 0;
    record.offset = static_cast<uint32_t>(uint64_t(at.QuadPart));
    record.offsetHigh = static_cast<uint32_t>(uint64_t(at.QuadPart) >> 32);
}

// The bytes the record's transfer moved, 0 while it is pending. A transfer seen ending for the
// first time moves the position past itself, so that the next one follows it.
DWORD collect(HANDLE file, podoFileOverlapped &record)
{
    DWORD moved = 0;
    if (!GetOverlappedResult(file, systemRecord(record), &moved, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE)
            return 0;
        moved = 0; // failed, or nothing left to read
    }
    if (record.pending) {
        record.pending = false;
        LARGE_INTEGER after;
        after.QuadPart = static_cast<LONGLONG>((uint64_t(record.offsetHigh) << 32 | record.offset) + moved);
        SetFilePointerEx(file, after, nullptr, FILE_BEGIN); // a pipe has no position to move
    }
    return moved;
}

// A transfer still pending on the record ends first: a read is cancelled (it may wait for bytes
// that never come), a write completes.
template <typename Transfer>
int64_t startOverlapped(FileHandle handle, podoFileOverlapped &record, bool isRead, uint32_t &error, Transfer transfer)
{
    error = 0;
    const HANDLE file = handleOf(handle);
    if (record.pending)
        finishOverlapped(handle, record, isRead);
    placeAtPosition(file, record);
    record.pending = true;
    if (transfer(file, systemRecord(record)))
        return collect(file, record);
    const DWORD code = GetLastError();
    if (code == ERROR_IO_PENDING)
        return -1;
    record.pending = false;
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE)
        return 0;
    error = static_cast<uint32_t>(code);
    return -1;
}

} // namespace

int64_t readOverlapped(FileHandle handle, void *buffer, size_t size, podoFileOverlapped &record, uint32_t &error)
{
    const DWORD count = DWORD(std::min<size_t>(size, MAXDWORD));
    return startOverlapped(handle, record, true, error, [&](HANDLE file, OVERLAPPED *system) {
        return ReadFile(file, buffer, count, nullptr, system) != FALSE;
    });
}

int64_t writeOverlapped(FileHandle handle, const void *data, size_t size, podoFileOverlapped &record, uint32_t &error)
{
    const DWORD count = DWORD(std::min<size_t>(size, MAXDWORD));
    return startOverlapped(handle, record, false, error, [&](HANDLE file, OVERLAPPED *system) {
        return WriteFile(file, data, count, nullptr, system) != FALSE;
    });
}

uint64_t overlappedResult(FileHandle handle, podoFileOverlapped &record, uint32_t milliseconds)
{
    const HANDLE file = handleOf(handle);
    if (milliseconds != 0 && record.pending && !HasOverlappedIoCompleted(systemRecord(record)))
        WaitForSingleObject(record.event ? static_cast<HANDLE>(record.event) : file, milliseconds);
    return collect(file, record);
}

uint64_t finishOverlapped(FileHandle handle, podoFileOverlapped &record, bool cancel)
{
    const HANDLE file = handleOf(handle);
    if (!record.pending)
        return record.transferred;
    if (cancel)
        CancelIoEx(file, systemRecord(record));
    // Not on the record's event: its owner may have taken the signal already.
    while (!HasOverlappedIoCompleted(systemRecord(record)))
        Sleep(1);
    return collect(file, record);
}

uint32_t commitFile(FileHandle handle)
{
    if (FlushFileBuffers(handleOf(handle)))
        return 0;
    const DWORD code = GetLastError();
    // Pipes and consoles have nothing to commit.
    return code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION ? 0 : static_cast<uint32_t>(code);
}

int64_t seekFile(FileHandle handle, int64_t offset, int origin, uint32_t &error)
{
    const DWORD method = origin == 0 ? FILE_BEGIN : origin == 2 ? FILE_END : FILE_CURRENT;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handleOf(handle), distance, &position, method)) {
        error = static_cast<uint32_t>(GetLastError());
        return -1;
    }
    error = 0;
    return static_cast<int64_t>(position.QuadPart);
}

int64_t fileSize(FileHandle handle, uint32_t &error)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(handle), &size)) {
        error = static_cast<uint32_t>(GetLastError());
        return -1;
    }
    error = 0;
    return static_cast<int64_t>(size.QuadPart);
}

uint32_t createFolders(const char *path)
{
    std::wstring native = win::widePath(path ? path : "");
    while (native.size() > 1 && native.back() == L'\\' && !(native.size() == 3 && native[1] == L':'))
        native.pop_back();
    if (native.empty())
        return ERROR_PATH_NOT_FOUND;
    // The parts that cannot be made: "C:\" and "\\server\share\".
    size_t first = 1;
    if (native.size() >= 2 && native[1] == L':')
        first = 3;
    else if (native.rfind(L"\\\\", 0) == 0) {
        const size_t server = native.find(L'\\', 2);
        const size_t share = server == std::wstring::npos ? server : native.find(L'\\', server + 1);
        first = share == std::wstring::npos ? native.size() : share + 1;
    }
    for (size_t end = native.find(L'\\', first);; end = native.find(L'\\', end + 1)) {
        const std::wstring part = native.substr(0, end);
        if (part.size() >= first && !CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return static_cast<uint32_t>(GetLastError());
        if (end == std::wstring::npos)
            break;
    }
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<uint32_t>(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

void prepareBuffer(void *buffer, size_t size)
{
    // Locking pages brings them all in at once; unlocking leaves them in. The pieces stay within
    // the smallest working set a process may lock; a piece the system refuses faults in as read.
    constexpr uintptr_t page = 4096, piece = 64 * 1024;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
    for (uintptr_t at = start; at < end; at += piece) {
        void *const address = reinterpret_cast<void *>(at);
        const size_t length = std::min<uintptr_t>(piece, end - at);
        if (VirtualLock(address, length))
            VirtualUnlock(address, length);
    }
}

void adviseLargePages(void *, size_t) {}

void sleepMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

bool listFolder(const char *folder, std::vector<FolderEntry> &entries)
{
    std::wstring path = win::widePath(folder ? folder : "");
    if (path.empty())
        path = L".";
    return win::forEachEntry(std::move(path), [&entries](const WIN32_FIND_DATAW &found) {
        FolderEntry entry;
        entry.name = win::narrow(found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.attributes |= attributeFolder;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            entry.attributes |= attributeReadOnly;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
            entry.attributes |= attributeHidden;
        entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                         ? 0
                         : (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        entry.creationTime = localTime(found.ftCreationTime);
        entry.writeTime = localTime(found.ftLastWriteTime);
        entry.accessTime = localTime(found.ftLastAccessTime);
        entries.push_back(std::move(entry));
    });
}

} // namespace podo::platform
