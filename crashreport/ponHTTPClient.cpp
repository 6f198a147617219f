/*
 * Implements the shared, platform-independent half of ponHTTPClient on top of per-platform members
 * such as openRequest, sendRequest and readResponse. fetch and download each run one whole
 * exchange: connectToUrl splits the URL and connects, request picks a sender by kind, response
 * drains readResponse into a buffer or a file and then copies headers, and disconnect closes the
 * exchange. Multipart bodies are assembled in a BodyBuilder sized by estimateMultipartSize.
 * Failures leave their code in errorCode, which every step shares. Upload progress goes to a
 * per-client callback, else to a process-wide window hook.
 */
#include "crashreport/ponHTTPClient.h"
#include "crashreport/ponHTTPInternal.h"

#include "foundation/podoFile.h"
#include "foundation/podoLog.h"
#include "foundation/podoUtf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Per-part allowances of the body estimate.
constexpr uint64_t textPartAllowance = 8192;
constexpr uint64_t filePartAllowance = 6144;

// Shared by every client and read with load() on each report, so setProgressWindowHook from any
// thread swaps it atomically; it starts as the platform's default hook.
std::atomic<ponProgressWindowHook> progressHook{ponhttp::platformProgressWindowHook()};

using ponhttp::narrowOf;

// Quotes, carriage returns and line feeds would end a quoted multipart name early or start a new
// header line; they go out percent-encoded, as browsers send them.
std::string escapeQuoted(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}


// A byte buffer that starts at an estimate and doubles when a part does not fit.
class BodyBuilder
{
public:
    // An estimate of 0, for a form with no fields, still gives a 64-byte buffer. A failed
    // allocation only sets failed, which turns every later append into a no-op.
    explicit BodyBuilder(uint64_t estimate)
    {
        capacity = static_cast<size_t>(std::max<uint64_t>(estimate, 64));
        data = new (std::nothrow) uint8_t[capacity];
        failed = data == nullptr;
    }
    ~BodyBuilder() { delete[] data; }

    void append(const void *bytes, size_t n)
    {
        if (failed || n == 0)
            return;
        // Comparing against capacity - length cannot overflow, because length never exceeds
        // capacity. Only when the part is too big is length + n computed and passed to grow.
        if (n > capacity - length && !grow(length + n))
            return;
        std::memcpy(data + length, bytes, n);
        length += n;
    }
    void append(const std::string &text) { append(text.data(), text.size()); }

    // Hands the buffer over; null when memory ran out.
    uint8_t *release()
    {
        if (failed)
            return nullptr;
        uint8_t *out = data;
        data = nullptr;
        return out;
    }
    // Zero after any failed allocation, so a caller pairing size() with release() sees 0 and null
    // together.
    size_t size() const { return failed ? 0 : length; }

private:
    // The buffer doubles until it covers need. For example, a capacity of 64 and a need of 200 go
    // 64, 128, 256. Past SIZE_MAX / 2 it jumps straight to need instead of overflowing. On failure
    // the old buffer stays owned and is freed by the destructor.
    bool grow(size_t need)
    {
        size_t next = capacity;
        while (next < need)
            next = next > SIZE_MAX / 2 ? need : next * 2;
        uint8_t *bigger = new (std::nothrow) uint8_t[next];
        if (!bigger) {
            failed = true;
            return false;
        }
        std::memcpy(bigger, data, length);
        delete[] data;
        data = bigger;
        capacity = next;
        return true;
    }

    uint8_t *data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    bool failed = false;
};

} // namespace

bool ponHTTPClient::response(uint8_t *headersOut, uint32_t headersSize, const podoStr &filePath, uint32_t &count)
{
    // count is the number of body bytes written to the file. It is zero when nothing was read.
    count = 0;
    if (!currentRequest)
        return false;
    podoFile file;
    if (file.open(filePath, podoFileFlags::write | podoFileFlags::create) != 0)
        return false;
    uint8_t chunk[readChunk];
    // A read of 0 ends the loop. That is both the normal end and any break in the transfer, which
    // finishReading is then told about through count.
    while (const uint32_t n = readResponse(chunk, readChunk)) {
        if (file.write(chunk, 1, n) != n) {
            errorCode = shortFileWrite;
            return false;
        }
        count += n;
    }
    if (file.close() != 0) {
        errorCode = shortFileWrite;
        return false;
    }
    // Headers are copied only after the body has been fully drained, and finishReading decides the
    // result from the byte count.
    return copyRawHeaders(headersOut, headersSize) && finishReading(count);
}

bool ponHTTPClient::response(uint8_t *headersOut, uint32_t headersSize, uint8_t *body, uint32_t bodySize,
                             uint32_t &count)
{
    count = 0;
    if (!currentRequest)
        return false;
    // Zeroing first leaves the bytes after the response as 0. With a null body only the headers
    // are collected, and count stays 0.
    if (body)
        std::memset(body, 0, bodySize);
    // Reading stops at bodySize. The rest of a longer response is left unread here.
    while (body && count < bodySize) {
        const uint32_t n = readResponse(body + count, std::min(readChunk, bodySize - count));
        if (!n)
            break;
        count += n;
    }
    return copyRawHeaders(headersOut, headersSize) && finishReading(count);
}

// For example, 404 fails with errorCode 404; 302 succeeds but sets errorCode to 12168; 200
// succeeds and leaves errorCode unchanged.
bool ponHTTPClient::acceptStatus(int64_t status)
{
    if (status >= 400) {
        errorCode = static_cast<int32_t>(status);
        return false;
    }
    if (status >= 300)
        errorCode = redirectNeedsConfirmation;
    return true;
}

uint8_t *ponHTTPClient::openMultipart(const podoStr &path, uint32_t port, size_t &length)
{
    if (!openRequest(path, ponHttpRequestType::postMultipart, port))
        return nullptr;
    uint8_t *body = nullptr;
    length = buildMultipart(body, multipartBoundary);
    // Both Content-Length (formatted as 32-bit) and sendRequest take uint32 lengths. A longer body
    // is therefore refused like a failed allocation, and the buffer is freed here.
    if (!body || length > UINT32_MAX) {
        freeBuffer(body);
        errorCode = ponhttp::platformCodes.outOfMemory;
        return nullptr;
    }
    podoStr lengthText;
    lengthText.format("%u", static_cast<uint32_t>(length));
    if (!addRequestHeader("Content-Length", lengthText)) {
        freeBuffer(body);
        return nullptr;
    }
    return body;
}

const char *ponHTTPClient::beginRequest(int32_t kind)
{
    // Any open request is closed before the checks, so it is gone even when this call fails.
    closeRequest();
    const char *verb = ponhttp::verbOf(kind);
    if (!internetHandle || !connection) {
        errorCode = ponhttp::platformCodes.noHandle;
        return nullptr;
    }
    if (!verb) {
        errorCode = ponhttp::platformCodes.badArgument;
        return nullptr;
    }
    return verb;
}

bool ponHTTPClient::acceptHeader(const std::string &name, const std::string &value)
{
    if (!currentRequest) {
        errorCode = ponhttp::platformCodes.noHandle;
        return false;
    }
    if (!ponhttp::isHeaderLine(name, value)) {
        errorCode = ponhttp::platformCodes.badArgument;
        return false;
    }
    return true;
}

bool ponHTTPClient::beginConnect(const podoStr &host, uint32_t port)
{
    disconnect();
    // Only ports 1 to 65535 are accepted. A URL like "srv:" parses to port 0 and ends here with
    // badUrl.
    if (host.isEmpty() || port == 0 || port > 65535) {
        errorCode = ponhttp::platformCodes.badUrl;
        return false;
    }
    return true;
}

int32_t ponHTTPClient::lastError()
{
    return errorCode;
}

void ponHTTPClient::resetLastError()
{
    errorCode = 0;
}

podoStr &ponHTTPClient::userText()
{
    return ownerText;
}

void ponHTTPClient::setUserText(const podoStr &text)
{
    ownerText = text;
}

void ponHTTPClient::clearHeaders()
{
    headers.removeAll();
}

void ponHTTPClient::addHeader(const podoStr &name, const podoStr &value)
{
    headers.add(ponFormField(name, value, ponFieldKind::text));
}

bool ponHTTPClient::applyHeaders(int32_t kind)
{
    bool ownType = false;
    for (int32_t i = 0; i < headers.getCount(); ++i) {
        const ponFormField &header = *headers.at(i);
        if (!addRequestHeader(header.name, header.value))
            return false;
        // The match is exact and case-sensitive: "content-type" still gets the default type added
        // as well.
        if (header.name == "Content-Type")
            ownType = true;
    }
    if (!ownType) {
        if (kind == ponHttpRequestType::postForm && !addRequestHeader("Content-Type", "application/x-www-form-urlencoded"))
            return false;
        if (kind == ponHttpRequestType::postMultipart) {
            podoStr type;
            type.format("multipart/form-data; boundary=%s", multipartBoundary);
            if (!addRequestHeader("Content-Type", type))
                return false;
        }
    }
    // These defaults come last. Since addRequestHeader replaces a header of the same name, they
    // override extra headers with these names.
    return addRequestHeader("Cache-Control", "no-cache") && addRequestHeader("Proxy-Connection", "Keep-Alive") &&
           addRequestHeader("Accept", "*/*");
}

void ponHTTPClient::clearFields()
{
    fields.removeAll();
}

void ponHTTPClient::addField(const podoStr &name, const podoStr &value, uint8_t isFile)
{
    // isFile 0 gives kind text (1) and 1 gives kind file (2). Any other value gives a kind that
    // buildMultipart and estimateMultipartSize skip.
    fields.add(ponFormField(name, value, isFile + 1));
}

void ponHTTPClient::addNumberField(const podoStr &name, uint32_t n)
{
    podoStr value;
    value.format("%u", n);
    fields.add(ponFormField(name, value, ponFieldKind::text));
}

bool ponHTTPClient::connectToUrl(const podoStr &url, const podoStr &agent, const podoStr *user,
                                 const podoStr *password, podoStr &path, uint32_t &port)
{
    podoStr scheme, host;
    splitUrl(url, scheme, host, port, path);
    return connect(host, port, user, password, agent);
}

bool ponHTTPClient::fetch(const podoStr &url, int32_t kind, const podoStr &agent, const podoStr *user,
                          const podoStr *password)
{
    podoStr path;
    uint32_t port = 0;
    if (!connectToUrl(url, agent, user, password, path, port))
        return false;
    // A failed request must not leave the previous response in the buffers.
    std::memset(bodyBytes, 0, bufferSize);
    std::memset(headerBytes, 0, bufferSize);
    bodyLength = 0;
    bool ok = request(path, port, kind);
    if (ok) {
        uint32_t count = 0;
        ok = response(headerBytes, bufferSize, bodyBytes, bufferSize, count);
        bodyLength = count;
        if (!ok)
            ok = errorCode == redirectNeedsConfirmation;
    }
    // The zeroed buffer makes this a terminated UTF-16 string even after a failed request, in
    // which case the text is empty.
    responseHeadersText = reinterpret_cast<const char16_t *>(headerBytes);
    responseBodyText.setNarrow(reinterpret_cast<const char *>(bodyBytes), static_cast<int>(bodyLength));
    disconnect();
    return ok;
}

bool ponHTTPClient::download(const podoStr &url, const podoStr &filePath, const podoStr &agent, const podoStr *user,
                             const podoStr *password)
{
    podoStr path;
    uint32_t port = 0;
    if (!connectToUrl(url, agent, user, password, path, port))
        return false;
    // Only the header buffer is cleared; the body buffer and bodyText keep the previous fetch's
    // response.
    std::memset(headerBytes, 0, bufferSize);
    bool ok = request(path, port, ponHttpRequestType::get);
    if (ok) {
        uint32_t count = 0;
        ok = response(headerBytes, bufferSize, filePath, count);
        if (!ok)
            ok = errorCode == redirectNeedsConfirmation;
    }
    responseHeadersText = reinterpret_cast<const char16_t *>(headerBytes);
    disconnect();
    return ok;
}

int32_t ponHTTPClient::userValue()
{
    return ownerValue;
}

podoStr &ponHTTPClient::bodyText()
{
    return responseBodyText;
}

podoStr &ponHTTPClient::headersText()
{
    return responseHeadersText;
}

uint8_t *ponHTTPClient::bodyBuffer()
{
    return bodyBytes;
}

uint8_t *ponHTTPClient::headersBuffer()
{
    return headerBytes;
}

const char16_t *ponHTTPClient::mimeTypeOf(const char *fileName)
{
    const char16_t *fallback = u"application/octet-stream";
    if (!fileName)
        return fallback;
    const size_t length = std::strlen(fileName);
    const char *extension = fileName;
    // The scan runs from the end down to index 1, so a leading dot is never split off. For
    // example, "crash.dmp" yields ".dmp", while "README" and ".cfg" pass the whole name.
    for (size_t i = length; i-- > 1;) {
        if (fileName[i] == '.') {
            extension = fileName + i;
            break;
        }
    }
    const char16_t *type = ponhttp::platformContentType(extension);
    return type ? type : fallback;
}

void ponHTTPClient::setProgressWindow(void *window, uint32_t scale)
{
    progressWnd = window;
    progressScale = scale;
}

void *ponHTTPClient::progressWindow()
{
    return progressWnd;
}

void ponHTTPClient::splitUrl(const podoStr &url, podoStr &scheme, podoStr &host, uint32_t &port, podoStr &path)
{
    const std::u16string text = url.getWide();
    const size_t colon = text.find(u':');
    size_t hostStart = 0;
    if (colon == std::u16string::npos || colon + 1 >= text.size() || text[colon + 1] != u'/') {
        scheme = "http";
    } else {
        const std::u16string head = text.substr(0, colon);
        scheme.setWide(head.c_str(), static_cast<int>(head.size()));
        hostStart = std::min(colon + 3, text.size());
    }
    const size_t slash = text.find(u'/', hostStart);
    const size_t hostEnd = slash == std::u16string::npos ? text.size() : slash;
    const std::u16string pathText = slash == std::u16string::npos ? std::u16string() : text.substr(slash);
    path.setWide(pathText.c_str(), static_cast<int>(pathText.size()));

    std::u16string hostText = text.substr(hostStart, hostEnd - hostStart);
    const size_t portColon = hostText.find(u':');
    if (portColon != std::u16string::npos) {
        uint64_t value = 0;
        // Digits are read until the first non-digit, with the value capped at UINT32_MAX. An empty
        // port gives 0, and an out-of-range one is refused later by connect.
        for (size_t i = portColon + 1; i < hostText.size() && hostText[i] >= u'0' && hostText[i] <= u'9'; ++i)
            value = std::min<uint64_t>(value * 10 + (hostText[i] - u'0'), UINT32_MAX);
        port = static_cast<uint32_t>(value);
        hostText.resize(portColon);
    } else {
        port = scheme == "https" ? 443 : 80;
    }
    host.setWide(hostText.c_str(), static_cast<int>(hostText.size()));
}

bool ponHTTPClient::request(const podoStr &path, uint32_t port, int32_t kind)
{
    switch (kind) {
    case ponHttpRequestType::postForm: return sendWithBody(path, port, kind);
    case ponHttpRequestType::postMultipart: return requestPostMPFD(path, port);
    case ponHttpRequestType::put: return requestPut(path, port);
    case ponHttpRequestType::del: return requestDelete(path, port);
    case ponHttpRequestType::head:
    case ponHttpRequestType::get: return sendWithoutBody(path, port, kind);
    // An unknown kind fails without setting errorCode.
    default: return false;
    }
}

// For example, a field a=1 and an unnamed field with value b give "a=1&b". The result is the byte
// length of that narrow text.
uint32_t ponHTTPClient::buildUrlEncoded(podoStr &out)
{
    std::string body;
    const int32_t n = fields.getCount();
    for (int32_t i = 0; i < n; ++i) {
        const ponFormField &field = *fields.at(i);
        if (!field.name.isEmpty()) {
            podoStr name(field.name);
            body += name.encodeUrl().getNarrow();
            body += '=';
        }
        podoStr value(field.value);
        body += value.encodeUrl().getNarrow();
        if (i + 1 < n)
            body += '&';
    }
    out.setNarrow(body.c_str(), static_cast<int>(body.size()));
    return static_cast<uint32_t>(body.size());
}

bool ponHTTPClient::sendWithoutBody(const podoStr &path, uint32_t port, int32_t kind)
{
    return openRequest(path, kind, port) && sendRequest(nullptr, 0);
}

bool ponHTTPClient::sendWithBody(const podoStr &path, uint32_t port, int32_t kind)
{
    if (!openRequest(path, kind, port))
        return false;
    podoStr body;
    const uint32_t length = buildUrlEncoded(body);
    // body is a local that lives until sendRequest returns, so the pointer handed over stays valid
    // for the whole send.
    return sendRequest(reinterpret_cast<const uint8_t *>(body.getNarrow()), length);
}

bool ponHTTPClient::requestPut(const podoStr &path, uint32_t port)
{
    return sendWithBody(path, port, ponHttpRequestType::put);
}

bool ponHTTPClient::requestDelete(const podoStr &path, uint32_t port)
{
    return sendWithBody(path, port, ponHttpRequestType::del);
}

size_t ponHTTPClient::buildMultipart(uint8_t *&out, const char *boundary)
{
    // Any buffer the caller passes in is freed first, so the reference never leaks an old body.
    freeBuffer(out);
    const std::string b = boundary ? boundary : "";
    BodyBuilder body(estimateMultipartSize());
    for (int32_t i = 0; i < fields.getCount(); ++i) {
        const ponFormField &field = *fields.at(i);
        if (field.kind == ponFieldKind::text) {
            // Only names and file names go through escapeQuoted; text values go in as they are.
            // For example, field id=7 gives "--B\r\nContent-Disposition: form-data;
            // name=\"id\"\r\n\r\n7\r\n".
            body.append("--" + b + "\r\nContent-Disposition: form-data; name=\"" + escapeQuoted(narrowOf(field.name)) +
                        "\"\r\n\r\n");
            body.append(narrowOf(field.value));
            body.append("\r\n", 2);
        } else if (field.kind == ponFieldKind::file) {
            podoStr name, extension;
            field.value.splitPath(nullptr, nullptr, &name, &extension);
            podoStr type(mimeTypeOf(field.value.getNarrow()));
            body.append("--" + b + "\r\nContent-Disposition: form-data; name=\"" + escapeQuoted(narrowOf(field.name)) +
                        "\"; filename=\"" + escapeQuoted(narrowOf(name) + narrowOf(extension)) +
                        "\"\r\nContent-Type: " + narrowOf(type) + "\r\n\r\n");
            // Read to the end, whatever the size was when the body was estimated.
            podoFile file;
            // A file that will not open still sends its part headers, with an empty content.
            if (file.open(field.value, podoFileFlags::read) == 0) {
                uint8_t chunk[readChunk];
                while (const size_t n = file.read(chunk, 1, sizeof chunk))
                    body.append(chunk, n);
            }
            body.append("\r\n", 2);
        }
    }
    // The closing delimiter is the boundary with "--" on both sides, as multipart/form-data
    // requires.
    body.append("--" + b + "--\r\n");
    const size_t length = body.size();
    out = body.release();
    // A memory failure anywhere yields a null buffer and a length of 0.
    return out ? length : 0;
}

void ponHTTPClient::freeBuffer(uint8_t *&buffer)
{
    delete[] buffer;
    buffer = nullptr;
}

uint64_t ponHTTPClient::estimateMultipartSize()
{
    uint64_t total = 0;
    for (int32_t i = 0; i < fields.getCount(); ++i) {
        const ponFormField &field = *fields.at(i);
        if (field.kind == ponFieldKind::text) {
            total += textPartAllowance;
        } else if (field.kind == ponFieldKind::file) {
            podoFile file;
            const int64_t size = file.open(field.value, podoFileFlags::read) == 0 ? file.size() : 0;
            // For example, one text field plus a 100000-byte file give 8192 + 100000 + 6144 =
            // 114336. A file that cannot be opened counts only its 6144-byte allowance.
            total += static_cast<uint64_t>(std::max<int64_t>(size, 0)) + filePartAllowance;
        }
    }
    return total;
}

void ponHTTPClient::setProgressCallback(ponProgressCallback callback, void *user)
{
    progressCallback = callback;
    progressUser = user;
}

ponProgressWindowHook ponHTTPClient::setProgressWindowHook(ponProgressWindowHook hook)
{
    return progressHook.exchange(hook);
}

void ponHTTPClient::beginProgress(uint64_t total)
{
    // A callback takes precedence over the window and receives sent 0 with the total.
    if (progressCallback) {
        ProgressRecord record{0, total};
        progressCallback(progressUser, &record);
        return;
    }
    if (!progressWnd)
        return;
    const ponProgressWindowHook hook = progressHook.load();
    // A handle that is no longer a window, or one with no hook to ask, is forgotten here. Later
    // reports therefore skip the window.
    if (!hook || !hook(progressWnd, ponProgressMessage::isWindow, 0)) {
        progressWnd = nullptr;
        return;
    }
    hook(progressWnd, ponProgressMessage::begin, 1000);
}

void ponHTTPClient::reportProgress(uint64_t sent, uint64_t total)
{
    if (progressCallback) {
        ProgressRecord record{sent, total};
        progressCallback(progressUser, &record);
        return;
    }
    const ponProgressWindowHook hook = progressHook.load();
    if (!progressWnd || !hook || total == 0)
        return;
    // For example, with a scale of 1000, 4096 of 16384 bytes gives position 250. A total of 0 was
    // skipped above, so there is no division by zero.
    const auto position = static_cast<uint32_t>(sent * progressScale / total);
    // One step past the target and back, so the bar draws the new position at once.
    hook(progressWnd, ponProgressMessage::position, position + 1);
    hook(progressWnd, ponProgressMessage::position, position);
}
