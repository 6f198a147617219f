#include "foundation/podoFile.h"

#include "foundation/platform/podoPlatformFile.h"
#include "foundation/podoPrintf.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace platform = podo::platform;

namespace {

constexpr size_t linePiece = 1024; // bytes collected per piece of a line, with the terminator

// size * count, or false when the product does not fit.
bool byteCount(size_t size, size_t count, size_t &bytes)
{
    if (size != 0 && count > SIZE_MAX / size)
        return false;
    bytes = size * count;
    return true;
}

// The whole formatted text, however long, through the file's own write.
template <typename Char>
size_t writeFormatted(podoFileBase &file, const Char *format, va_list args)
{
    podo::TextSink<Char> text;
    podo::formatText(text, format, args);
    return file.write(text.text(), sizeof(Char), text.size());
}

} // namespace

podoFileBase::~podoFileBase()
{
    if (isOpen())
        podoFileBase::close(false);
    freeRecords();
    delete[] writeBuffer;
}

// A record the system may still write into must not be freed: a pending read is cancelled, a
// pending write finished, so that no byte given to it is lost.
void podoFileBase::finishTransfers()
{
    if (!isOpen())
        return;
    if (readRecord && readRecord->pending)
        platform::finishOverlapped(fileHandle, *readRecord, true);
    if (writeRecord && writeRecord->pending)
        platform::finishOverlapped(fileHandle, *writeRecord, false);
}

void podoFileBase::freeRecords()
{
    delete readRecord;
    delete writeRecord;
    readRecord = writeRecord = nullptr;
}

uint32_t podoFileBase::open(const podoStr &path, uint32_t openFlags, bool stream)
{
    if (isOpen()) {
        setError(podoFileError::alreadyOpen);
        return podoFileError::alreadyOpen;
    }
    clearError();
    flags = openFlags;
    streamMode = (openFlags & podoFileFlags::textStream) || stream;
    textMode = (openFlags & podoFileFlags::textStream) != 0;
    streamEnd = false;
    readFailed = false;

    const bool r = openFlags & podoFileFlags::read;
    const bool w = openFlags & podoFileFlags::write;
    const bool c = openFlags & podoFileFlags::create;
    platform::FileOpenRequest request;
    if (streamMode) {
        // The stream modes: "w" writes a new file, "a+" reads and appends, "a"
        // appends (both create a missing file), "r" reads an existing one.
        if (w && c) {
            request.write = true;
            request.disposition = platform::FileDisposition::createAlways;
        } else if (w) {
            request.read = r;
            request.write = request.append = true;
            request.disposition = platform::FileDisposition::openAlways;
        } else if (r) {
            request.read = true;
        } else {
            setError(EINVAL);
            return lastError;
        }
        request.share = platform::FileShare::all;
        request.text = textMode;
    } else {
        if (openFlags & podoFileFlags::overlapped) {
            freeRecords();
            readRecord = new podoFileOverlapped();
            writeRecord = new podoFileOverlapped();
        }
        request.read = r;
        request.write = w;
        request.disposition = w && c ? platform::FileDisposition::createAlways : platform::FileDisposition::openExisting;
        request.share = !w && !(openFlags & podoFileFlags::noSharing) ? platform::FileShare::read : platform::FileShare::none;
        request.readOnly = (openFlags & podoFileFlags::readOnly) != 0;
        request.hidden = (openFlags & podoFileFlags::hidden) != 0;
        request.overlapped = (openFlags & podoFileFlags::overlapped) != 0;
    }
    request.anyCase = request.disposition == platform::FileDisposition::openExisting;
    request.fileOnly = (openFlags & podoFileFlags::fileOnly) != 0;

    if (streamMode && platform::hasRuntimeStreams()) {
        platform::RuntimeStream *opened = nullptr;
        if (const uint32_t error = platform::openStream(path.getNarrow(), request, opened)) {
            setError(error);
            return lastError;
        }
        fileHandle = reinterpret_cast<intptr_t>(opened);
    } else {
        platform::FileHandle handle = platform::noFile;
        if (const uint32_t error = platform::openFile(path.getNarrow(), request, handle)) {
            setError(error);
            return lastError;
        }
        fileHandle = handle;
    }
    if (&path != &filePath)
        filePath = path;
    return lastError;
}

uint32_t podoFileBase::reopen(uint32_t openFlags)
{
    close(false);
    const podoStr samePath(filePath);
    return open(samePath, openFlags, streamMode);
}

uint32_t podoFileBase::close(bool commit)
{
    if (!isOpen()) {
        freeRecords();
        setError(podoFileError::notOpen);
        return podoFileError::notOpen;
    }
    // The records go after the flush: on an overlapped file the buffered bytes can only be
    // written through them.
    finishTransfers();
    if (canWrite())
        flush(commit);
    finishTransfers();
    freeRecords();
    delete[] writeBuffer;
    writeBuffer = nullptr;
    bufferCapacity = bufferFill = 0;
    if (const uint32_t error = runtimeStream() ? platform::closeStream(runtimeStream()) : platform::closeFile(fileHandle))
        setError(error);
    fileHandle = platform::noFile;
    return lastError;
}

// 0 when the file is open in that direction, else the error, recorded as the last one too.
uint32_t podoFileBase::directionError(bool writing)
{
    if (!isOpen()) {
        setError(podoFileError::notOpen);
        return podoFileError::notOpen;
    }
    if (!(writing ? canWrite() : canRead())) {
        setError(podoFileError::wrongDirection);
        return podoFileError::wrongDirection;
    }
    return 0;
}

bool podoFileBase::isOpen() const
{
    return fileHandle != platform::noFile;
}

platform::RuntimeStream *podoFileBase::runtimeStream() const
{
    return streamMode && fileHandle != platform::noFile && platform::hasRuntimeStreams()
               ? reinterpret_cast<platform::RuntimeStream *>(fileHandle)
               : nullptr;
}

intptr_t podoFileBase::handle() const
{
    return fileHandle;
}

podoFileOverlapped *podoFileBase::readOverlapped() const
{
    return readRecord;
}

podoFileOverlapped *podoFileBase::writeOverlapped() const
{
    return writeRecord;
}

const podoStr &podoFileBase::path() const
{
    return filePath;
}

uint32_t podoFileBase::openFlags() const
{
    return flags;
}

int32_t podoFileBase::getReserved() const
{
    return reserved;
}

void podoFileBase::setOverlappedEvents(podoFileEvent *read, podoFileEvent *write)
{
    readEvent = read;
    writeEvent = write;
    if (readRecord)
        readRecord->event = read ? read->eventHandle() : nullptr;
    if (writeRecord)
        writeRecord->event = write ? write->eventHandle() : nullptr;
}

int64_t podoFileBase::size()
{
    if (!isOpen()) {
        setError(podoFileError::notOpen);
        return 0;
    }
    uint32_t error = 0;
    const int64_t bytes = runtimeStream() ? platform::streamLength(runtimeStream()) : platform::fileSize(fileHandle, error);
    return bytes < 0 ? 0 : bytes;
}

size_t podoFileBase::read(void *buffer, size_t size, size_t count)
{
    if (directionError(false))
        return 0;
    size_t bytes = 0;
    if (!buffer || !byteCount(size, count, bytes))
        return 0;
    if (streamMode)
        return streamRead(static_cast<uint8_t *>(buffer), bytes);
    uint32_t error = 0;
    const int64_t got = readRecord ? platform::readOverlapped(fileHandle, buffer, bytes, *readRecord, error)
                                   : platform::readFile(fileHandle, buffer, bytes, error);
    if (got < 0) {
        // A pending read is no failure: the caller collects it with waitRead.
        if (error) {
            setError(error);
            readFailed = true;
        }
        return 0;
    }
    return static_cast<size_t>(got);
}

// The stream's read: sets the end-of-file indicator when the request cannot be met,
// and in text mode reads CRLF as LF.
size_t podoFileBase::streamRead(uint8_t *buffer, size_t bytes)
{
    uint32_t error = 0;
    if (platform::RuntimeStream *stream = runtimeStream()) {
        const size_t got = platform::readStream(stream, buffer, bytes, error);
        if (error) {
            setError(error);
            readFailed = true;
            return 0;
        }
        return got;
    }
    if (!textMode) {
        const int64_t got = platform::readFile(fileHandle, buffer, bytes, error);
        if (got < 0) {
            setError(error);
            readFailed = streamEnd = true;
            return 0;
        }
        if (static_cast<size_t>(got) < bytes)
            streamEnd = true;
        return static_cast<size_t>(got);
    }
    size_t produced = 0;
    uint8_t chunk[4096];
    while (produced < bytes) {
        const size_t want = std::min(bytes - produced, sizeof chunk);
        const int64_t got = platform::readFile(fileHandle, chunk, want, error);
        if (got < 0) {
            setError(error);
            readFailed = streamEnd = true;
            break;
        }
        if (got == 0) {
            streamEnd = true;
            break;
        }
        for (int64_t i = 0; i < got; ++i) {
            if (chunk[i] != '\r') {
                buffer[produced++] = chunk[i];
                continue;
            }
            if (i + 1 < got) {
                if (chunk[i + 1] != '\n')
                    buffer[produced++] = '\r';
                continue; // a CR before LF is dropped; the LF follows
            }
            // A CR ends the chunk: look at the next byte of the file.
            uint8_t next = 0;
            const int64_t more = platform::readFile(fileHandle, &next, 1, error);
            if (more == 1 && next == '\n') {
                buffer[produced++] = '\n';
            } else {
                buffer[produced++] = '\r';
                if (more == 1) {
                    uint32_t ignored = 0;
                    platform::seekFile(fileHandle, -1, 1, ignored);
                }
            }
        }
    }
    return produced;
}

size_t podoFileBase::readWithDelay(uint32_t milliseconds, void *buffer, size_t pieceSize, size_t pieceCount)
{
    if (directionError(false))
        return 0;
    size_t total = 0;
    auto *at = static_cast<uint8_t *>(buffer);
    for (size_t i = 0; i < pieceCount; ++i) {
        platform::sleepMilliseconds(milliseconds);
        total += read(at, pieceSize, 1);
        if (at)
            at += pieceSize;
    }
    return total;
}

size_t podoFileBase::write(const void *data, size_t size, size_t count)
{
    if (directionError(true))
        return 0;
    size_t bytes = 0;
    if (!data || !byteCount(size, count, bytes))
        return 0;
    if (!writeBuffer)
        return writeDirect(data, bytes);
    if (bytes > bufferCapacity - bufferFill && bufferFill > 0) {
        const size_t pending = bufferFill;
        bufferFill = 0;
        if (writeDirect(writeBuffer, pending) != pending)
            return 0; // the failure is the last error, and close reports it
    }
    // A piece larger than the whole buffer goes out directly.
    if (bytes > bufferCapacity)
        return writeDirect(data, bytes);
    std::memcpy(writeBuffer + bufferFill, data, bytes);
    bufferFill += bytes;
    return bytes;
}

size_t podoFileBase::writeWithDelay(uint32_t milliseconds, const void *data, size_t pieceSize, size_t pieceCount)
{
    if (directionError(true))
        return 0;
    size_t total = 0;
    auto *at = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < pieceCount && at; ++i) {
        platform::sleepMilliseconds(milliseconds);
        total += writeDirect(at, pieceSize);
        at += pieceSize;
    }
    return total;
}

size_t podoFileBase::writeDouble(double value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeFloat(float value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeInt32(int32_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeUInt32(uint32_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeInt16(int16_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeUInt16(uint16_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeInt8(int8_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeUInt8(uint8_t value)
{
    return write(&value, sizeof value, 1);
}

size_t podoFileBase::writeTextWide(const char16_t *text, int32_t length)
{
    if (!text)
        return 0;
    size_t units = length > 0 ? static_cast<size_t>(length) : 0;
    if (length <= 0)
        while (text[units])
            ++units;
    return write(text, sizeof(char16_t), units);
}

size_t podoFileBase::writeTextNarrow(const char *text, int32_t length)
{
    if (!text)
        return 0;
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : std::strlen(text);
    return write(text, 1, bytes);
}

size_t podoFileBase::printfWide(const char16_t *format, ...)
{
    if (directionError(true) || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const size_t written = writeFormatted(*this, format, args);
    va_end(args);
    return written;
}

size_t podoFileBase::printf(const char *format, ...)
{
    if (directionError(true) || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const size_t written = writeFormatted(*this, format, args);
    va_end(args);
    return written;
}

int32_t podoFileBase::readLine(podoStr *line)
{
    // Pieces of up to 1,023 bytes; a full piece means the line goes on. Bytes are
    // read one at a time through the class's own read, so a podoFile's position
    // follows. The length is kept by count, not by terminator, so a NUL byte in the
    // line neither cuts it short nor starts a new line.
    std::vector<char> text;
    for (;;) {
        size_t stored = 0;
        char c = 0;
        while (stored < linePiece - 1 && read(&c, 1, 1) == 1) {
            if (c == '\n')
                break;
            if (c == '\r')
                continue;
            text.push_back(c);
            ++stored;
        }
        if (stored < linePiece - 1)
            break;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1));
    if (line)
        line->setNarrow(text.data(), length);
    return length;
}

size_t podoFileBase::waitRead(uint32_t milliseconds)
{
    if (!readRecord || !isOpen())
        return 0;
    return static_cast<size_t>(platform::overlappedResult(fileHandle, *readRecord, milliseconds));
}

size_t podoFileBase::waitWrite(uint32_t milliseconds)
{
    if (!writeRecord || !isOpen())
        return 0;
    return static_cast<size_t>(platform::overlappedResult(fileHandle, *writeRecord, milliseconds));
}

uint32_t podoFileBase::flush(bool commit)
{
    if (const uint32_t error = directionError(true))
        return error;
    if (streamMode && commit) {
        // The stream's own flush answers 0, or -1 when its bytes or the commit failed; the failure
        // is kept as the last error too, so that close reports it.
        writeFailed = false;
        flushBuffer();
        uint32_t error = 0;
        if (platform::RuntimeStream *stream = runtimeStream())
            platform::flushStream(stream, error);
        else
            error = platform::commitFile(fileHandle);
        if (error)
            setError(error);
        return writeFailed || error ? uint32_t(-1) : 0;
    }
    flushBuffer();
    if (commit)
        if (const uint32_t error = platform::commitFile(fileHandle))
            setError(error);
    return lastError;
}

bool podoFileBase::setBufferSize(size_t capacity)
{
    delete[] writeBuffer;
    writeBuffer = nullptr;
    bufferFill = 0;
    bufferCapacity = capacity;
    if (capacity == 0)
        return true;
    writeBuffer = new (std::nothrow) uint8_t[capacity];
    if (!writeBuffer)
        bufferCapacity = 0;
    return writeBuffer != nullptr;
}

uint32_t podoFileBase::getError() const
{
    return lastError;
}

void podoFileBase::setError(uint32_t code)
{
    lastError = code;
}

void podoFileBase::clearError()
{
    lastError = 0;
}

size_t podoFileBase::writeDirect(const void *data, size_t bytes)
{
    if (platform::RuntimeStream *stream = runtimeStream()) {
        uint32_t error = 0;
        const size_t written = platform::writeStream(stream, data, bytes, error);
        if (error) {
            setError(error);
            writeFailed = true;
            return 0;
        }
        return written;
    }
    if (!textMode)
        return rawWrite(data, bytes);
    // Text mode: every LF goes out as CR LF.
    const auto *in = static_cast<const uint8_t *>(data);
    std::vector<uint8_t> out;
    out.reserve(bytes + bytes / 8 + 1);
    for (size_t i = 0; i < bytes; ++i) {
        if (in[i] == '\n')
            out.push_back('\r');
        out.push_back(in[i]);
    }
    return rawWrite(out.data(), out.size()) == out.size() ? bytes : 0;
}

size_t podoFileBase::rawWrite(const void *data, size_t bytes)
{
    uint32_t error = 0;
    int64_t written = 0;
    if (writeRecord) {
        written = platform::writeOverlapped(fileHandle, data, bytes, *writeRecord, error);
        // The write buffer is filled again at once: its bytes may not stay in flight.
        const auto *from = static_cast<const uint8_t *>(data);
        if (written < 0 && !error && writeBuffer && from >= writeBuffer && from < writeBuffer + bufferCapacity)
            written = static_cast<int64_t>(platform::finishOverlapped(fileHandle, *writeRecord, false));
    } else {
        written = platform::writeFile(fileHandle, data, bytes, error);
    }
    if (written < 0) {
        // A pending write is no failure: the caller collects it with waitWrite.
        if (error) {
            setError(error);
            writeFailed = true;
        }
        return 0;
    }
    return static_cast<size_t>(written);
}

uint32_t podoFileBase::flushBuffer()
{
    if (writeBuffer && bufferFill > 0) {
        writeDirect(writeBuffer, bufferFill);
        bufferFill = 0;
    }
    return lastError;
}

int64_t podoFileBase::systemSeek(int64_t offset, int origin, bool &ok)
{
    if (platform::RuntimeStream *stream = runtimeStream()) {
        ok = false;
        if (platform::seekStream(stream, offset, origin) != 0)
            return -1;
        const int64_t at = platform::tellStream(stream);
        ok = at >= 0;
        return at;
    }
    uint32_t error = 0;
    const int64_t at = platform::seekFile(fileHandle, offset, origin, error);
    ok = at >= 0;
    return at;
}

podoFile::podoFile()
{
    reserved = 100;
}

podoFile::podoFile(const podoStr &path, uint32_t openFlags, bool stream) : podoFile()
{
    open(path, openFlags, stream);
}

podoFile::~podoFile()
{
    if (isOpen())
        close(false);
}

uint32_t podoFile::open(const podoStr &path, uint32_t openFlags, bool stream)
{
    const uint32_t createForWriting = podoFileFlags::write | podoFileFlags::create;
    if ((openFlags & createForWriting) == createForWriting && !isOpen()) {
        // The folder part of the path, without its trailing separator; a failure
        // here shows as the failure of the open that follows.
        const char *text = path.getNarrow();
        const char *lastSeparator = nullptr;
        for (const char *p = text; *p; ++p)
            if (*p == '/' || *p == '\\')
                lastSeparator = p;
        if (lastSeparator && lastSeparator > text) {
            const std::string folder(text, lastSeparator);
            if (!folder.empty() && folder.back() != ':')
                platform::createFolders(folder.c_str());
        }
    }
    const uint32_t result = podoFileBase::open(path, openFlags, stream);
    if (result == 0) {
        position = 0;
        seek(0, 0);
    }
    return result;
}

size_t podoFile::read(void *buffer, size_t size, size_t count)
{
    if (!buffer) {
        size_t bytes = 0;
        if (!byteCount(size, count, bytes) || bytes > static_cast<size_t>(INT64_MAX))
            return 0;
        seek(static_cast<int64_t>(bytes), 1);
        return bytes;
    }
    const size_t got = podoFileBase::read(buffer, size, count);
    position += static_cast<int64_t>(got);
    return got;
}

size_t podoFile::write(const void *data, size_t size, size_t count)
{
    const size_t accepted = podoFileBase::write(data, size, count);
    position += static_cast<int64_t>(accepted);
    return accepted;
}

uint32_t podoFile::flushBuffer()
{
    // The bytes were counted into the position when they were written.
    return podoFileBase::flushBuffer();
}

int64_t podoFile::seek(int64_t offset, int origin)
{
    if (!isOpen()) {
        setError(podoFileError::notOpen);
        return 0;
    }
    flushBuffer();
    bool ok = false;
    const int64_t at = systemSeek(offset, origin == 0 || origin == 2 ? origin : 1, ok);
    if (ok) {
        position = at;
        streamEnd = false;
        readFailed = false;
    }
    return position;
}

int64_t podoFile::rewind()
{
    return seek(0, 0);
}

int64_t podoFile::tell()
{
    if (!isOpen())
        return position;
    // The runtime's stream is asked, not moved: a seek would drop its end indicator.
    bool ok = false;
    int64_t at = 0;
    if (platform::RuntimeStream *stream = runtimeStream()) {
        at = platform::tellStream(stream);
        ok = at >= 0;
    } else {
        at = systemSeek(0, 1, ok);
    }
    if (ok)
        position = at;
    return position;
}

bool podoFile::isEnd()
{
    if (!isOpen()) {
        setError(podoFileError::notOpen);
        return true;
    }
    if (!canRead())
        return false;
    // A failed read ends every loop that waits for the end of the file.
    if (readFailed)
        return true;
    if (platform::RuntimeStream *stream = runtimeStream())
        return platform::streamAtEnd(stream);
    if (streamMode)
        return streamEnd;
    return tell() >= size();
}
