/*
 * Maps file requests onto POSIX descriptors and returns errno values as uint32_t, with 0 meaning
 * success. openFile turns backslashes into slashes and builds its flags. It can refuse anything
 * but a regular file, retry a missing name in any case, and take an advisory flock for sharing.
 * Only after the lock does it truncate. Reads and writes loop over partial transfers and EINTR.
 * The overlapped variants run synchronously and store the count that the later result calls
 * return. Folder creation and listing, page advice and sleeping are here too. Since
 * hasRuntimeStreams is false, every runtime-stream call reports ENOSYS or a failure value.
 */
#include "foundation/platform/podoPlatformFile.h"

#include "foundation/platform/podoPlatformTime.h"
#include "foundation/podoFile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace podo::platform {
namespace {

// Callers may still write '\' between folders; this system takes only '/'.
std::string nativePath(const char *path)
{
    // A null path is treated as an empty one.
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

char foldAscii(char c)
{
    // Only ASCII letters fold, so the bytes of other characters must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

// The path of an entry that differs from the last component only in case, or "".
std::string findAnyCase(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // For example "/data/Foo.TXT" gives folder "/data" and name "Foo.TXT"; "x" gives folder ".";
    // "/x" gives folder "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in "/" has no last component to match.
    if (name.empty())
        return {};
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::vector<std::string> matches;
    while (const dirent *entry = readdir(dir))
        if (equalNoCase(entry->d_name, name))
            matches.emplace_back(entry->d_name);
    closedir(dir);
    if (matches.empty())
        return {};
    // Several entries can differ only in case. Sorting makes the pick repeatable: the smallest in
    // byte order wins, so "FOO" comes before "foo".
    std::sort(matches.begin(), matches.end());
    return slash == std::string::npos ? matches.front() : path.substr(0, slash + 1) + matches.front();
}

int openFlags(const FileOpenRequest &request)
{
    int flags = O_CLOEXEC;
    // A request with neither read nor write opens read-only.
    flags |= request.read && request.write ? O_RDWR : request.write ? O_WRONLY : O_RDONLY;
    if (request.append)
        flags |= O_APPEND;
    // For openExisting, leaving out O_CREAT makes a missing file fail with ENOENT, which lets the
    // any-case retry happen.
    if (request.disposition != FileDisposition::openExisting)
        flags |= O_CREAT; // truncation waits until the sharing check has passed
    return flags;
}

// Sharing is advisory here: it keeps our own openers (in any process) apart.
uint32_t applySharing(int fd, const FileOpenRequest &request)
{
    // Full sharing takes no lock at all.
    if (request.share == FileShare::all)
        return 0;
    // Writers and exclusive requests take an exclusive lock, and readers take a shared one.
    // LOCK_NB makes a conflict fail at once with its errno instead of waiting.
    const int mode = request.share == FileShare::none || request.write ? LOCK_EX : LOCK_SH;
    if (flock(fd, mode | LOCK_NB) == 0)
        return 0;
    const int error = errno;
    // File systems without locks give no protection, and no failure either.
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS ? 0 : static_cast<uint32_t>(error);
}

} // namespace

bool isMissingFileError(uint32_t error) { return error == ENOENT; }

uint32_t notAFileError(bool folder) { return folder ? EISDIR : ENOTSUP; }

uint32_t openFile(const char *path, const FileOpenRequest &request, FileHandle &handle)
{
    handle = noFile;
    std::string native = nativePath(path);
    // The mode applies only when the file is created, and the umask still reduces it; readOnly
    // creates it without write permission.
    const mode_t mode = request.readOnly ? 0444 : 0666;
    int flags = openFlags(request);
    if (request.fileOnly) {
        // Asked first, so that a device is not even opened (opening one may act: a tape rewinds).
        struct stat st{};
        // If stat fails, for example because the name does not exist yet, open decides the
        // outcome.
        if (::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return notAFileError(S_ISDIR(st.st_mode));
        // And never waited on, should a pipe take the name meanwhile: its open would wait for a writer.
        flags |= O_NONBLOCK | O_NOCTTY;
    }
    int fd = ::open(native.c_str(), flags, mode);
    // The retry happens only when an existing file was asked for and the exact name is missing.
    // errno is reset to ENOENT because the directory scan may have overwritten it.
    if (fd < 0 && errno == ENOENT && request.anyCase && request.disposition == FileDisposition::openExisting) {
        const std::string other = findAnyCase(native);
        if (!other.empty())
            fd = ::open(other.c_str(), flags, mode);
        else
            errno = ENOENT;
    }
    if (fd < 0)
        return static_cast<uint32_t>(errno);
    // The descriptor is checked again because the name may have changed between stat and open.
    // Clearing O_NONBLOCK afterwards makes later reads and writes block as usual.
    if (request.fileOnly) {
        struct stat st{};
        uint32_t error = 0;
        if (fstat(fd, &st) != 0)
            error = static_cast<uint32_t>(errno);
        else if (!S_ISREG(st.st_mode))
            error = notAFileError(S_ISDIR(st.st_mode));
        else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            error = static_cast<uint32_t>(errno);
        if (error != 0) {
            ::close(fd);
            return error;
        }
    }
    // Locking before truncation means a file held exclusively by another opener is not emptied by
    // a failed open.
    if (const uint32_t error = applySharing(fd, request)) {
        ::close(fd);
        return error;
    }
    if (request.disposition == FileDisposition::createAlways && ftruncate(fd, 0) != 0) {
        const uint32_t error = static_cast<uint32_t>(errno);
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

uint32_t closeFile(FileHandle handle)
{
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR)
        return static_cast<uint32_t>(errno);
    return 0;
}

// The loop reads until size bytes arrive or the end of the file is reached. A short count with
// error 0 means end of file.
int64_t readFile(FileHandle handle, void *buffer, size_t size, uint32_t &error)
{
    error = 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(static_cast<int>(handle), static_cast<char *>(buffer) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done > 0)
                break; // the error comes again with the next read
            error = static_cast<uint32_t>(errno);
            return -1;
        }
        // A read of zero bytes is end of file.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Partial writes are continued. An error still returns -1, even when some bytes were already
// written.
int64_t writeFile(FileHandle handle, const void *data, size_t size, uint32_t &error)
{
    error = 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(handle), static_cast<const char *>(data) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = static_cast<uint32_t>(errno);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// No overlapped transfers here: they complete before the call returns, and the record keeps the
// byte count that waiting would collect.
int64_t readOverlapped(FileHandle handle, void *buffer, size_t size, podoFileOverlapped &record, uint32_t &error)
{
    const int64_t got = readFile(handle, buffer, size, error);
    record.pending = false;
    // A failed transfer records 0 bytes.
    record.transferred = got < 0 ? 0 : static_cast<uintptr_t>(got);
    return got;
}

int64_t writeOverlapped(FileHandle handle, const void *data, size_t size, podoFileOverlapped &record, uint32_t &error)
{
    const int64_t written = writeFile(handle, data, size, error);
    record.pending = false;
    record.transferred = written < 0 ? 0 : static_cast<uintptr_t>(written);
    return written;
}

// The handle and the wait flag are ignored: the transfer already finished, so the stored count is
// the result.
uint64_t overlappedResult(FileHandle, podoFileOverlapped &record, uint32_t)
{
    return record.transferred;
}

uint64_t finishOverlapped(FileHandle, podoFileOverlapped &record, bool)
{
    return record.transferred;
}

uint32_t commitFile(FileHandle handle)
{
    if (fsync(static_cast<int>(handle)) == 0)
        return 0;
    // Pipes and devices have nothing to commit.
    return errno == EINVAL || errno == EROFS ? 0 : static_cast<uint32_t>(errno);
}

int64_t seekFile(FileHandle handle, int64_t offset, int origin, uint32_t &error)
{
    // Origin 0 maps to SEEK_SET, 2 to SEEK_END, and any other value to SEEK_CUR.
    const int whence = origin == 0 ? SEEK_SET : origin == 2 ? SEEK_END : SEEK_CUR;
    const off_t position = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
    if (position < 0) {
        error = static_cast<uint32_t>(errno);
        return -1;
    }
    error = 0;
    return static_cast<int64_t>(position);
}

int64_t fileSize(FileHandle handle, uint32_t &error)
{
    struct stat info {};
    if (fstat(static_cast<int>(handle), &info) != 0) {
        error = static_cast<uint32_t>(errno);
        return -1;
    }
    error = 0;
    return static_cast<int64_t>(info.st_size);
}

uint32_t createFolders(const char *path)
{
    std::string native = nativePath(path);
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (native.empty())
        return ENOENT;
    // Each prefix is created in turn; "a/b/c" makes "a", then "a/b", then "a/b/c". The search
    // starts at 1 so that an absolute path never tries to create "". EEXIST is accepted even when
    // the prefix is a file; the final stat then reports ENOTDIR.
    for (size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
        const std::string part = native.substr(0, end);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return static_cast<uint32_t>(errno);
        if (end == std::string::npos)
            break;
    }
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0)
        return static_cast<uint32_t>(errno);
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

void prepareBuffer(void *buffer, size_t size)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Start is rounded up and end down, so only pages wholly inside the buffer are advised. With
    // 4096-byte pages, buffer 0x1010 and size 0x3000 give 0x2000 to 0x4000, which is two pages.
    // The result is ignored.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
}

void adviseLargePages(void *buffer, size_t size)
{
    // Page rounding matches prepareBuffer, and the advice's result is likewise ignored.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

void sleepMilliseconds(uint32_t milliseconds)
{
    // For example, 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the remaining time back
    // into left, so an interrupted sleep resumes with only what is left.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool listFolder(const char *folder, std::vector<FolderEntry> &entries)
{
    // An empty path lists the current folder. Entries are appended to whatever the vector already
    // holds, and "." and ".." are included.
    std::string native = nativePath(folder);
    if (native.empty())
        native = ".";
    DIR *dir = opendir(native.c_str());
    if (!dir)
        return false;
    const int dirFd = dirfd(dir);
    while (const dirent *found = readdir(dir)) {
        FolderEntry entry;
        entry.name = found->d_name;
        struct statx info {};
        // Links count as what they point to; a broken link as the link itself.
        const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
        // The first call follows links. If it fails, as for a broken link, the second describes
        // the link itself. If both fail, the entry keeps only its name and hidden flag.
        if (statx(dirFd, found->d_name, 0, mask, &info) == 0 ||
            statx(dirFd, found->d_name, AT_SYMLINK_NOFOLLOW, mask, &info) == 0) {
            if (S_ISDIR(info.stx_mode))
                entry.attributes |= attributeFolder;
            if (!(info.stx_mode & S_IWUSR))
                entry.attributes |= attributeReadOnly;
            entry.size = S_ISDIR(info.stx_mode) ? 0 : info.stx_size;
            // Birth time is used where the file system supplies it; otherwise the status-change
            // time stands in.
            const statx_timestamp &born = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
            entry.creationTime = localFileTimeFromUnix(born.tv_sec, born.tv_nsec);
            entry.writeTime = localFileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
            entry.accessTime = localFileTimeFromUnix(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
        }
        // Names starting with a dot are hidden, except "." (too short) and "..".
        if (entry.name.size() > 1 && entry.name[0] == '.' && entry.name != "..")
            entry.attributes |= attributeHidden;
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

// The C library's text mode changes nothing here: a stream is a plain descriptor (openFile), and
// podoFile gives it the translation of the system whose files it shares.
bool hasRuntimeStreams() { return false; }
// Every stream call reports ENOSYS or a failure value, and streamAtEnd always answers true.
uint32_t openStream(const char *, const FileOpenRequest &, RuntimeStream *&stream)
{
    stream = nullptr;
    return ENOSYS;
}
uint32_t closeStream(RuntimeStream *) { return ENOSYS; }
size_t readStream(RuntimeStream *, void *, size_t, uint32_t &error)
{
    error = ENOSYS;
    return 0;
}
size_t writeStream(RuntimeStream *, const void *, size_t, uint32_t &error)
{
    error = ENOSYS;
    return 0;
}
int flushStream(RuntimeStream *, uint32_t &error)
{
    error = ENOSYS;
    return -1;
}
int seekStream(RuntimeStream *, int64_t, int) { return -1; }
int64_t tellStream(RuntimeStream *) { return -1; }
int64_t streamLength(RuntimeStream *) { return -1; }
bool streamAtEnd(RuntimeStream *) { return true; }

} // namespace podo::platform
