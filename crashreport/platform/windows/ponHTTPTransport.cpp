/*
 * Carries the shared HTTP client's requests over WinINet. connect opens a session and a server
 * connection. openRequest creates one request handle at a time in currentRequest. sendRequest or
 * requestPostMPFD sends it, and startTransfer then checks the answer. readResponse pulls body
 * bytes and counts them so a body that breaks off can be caught. closeRequest and disconnect
 * release the handles in the order request, connection, session. Failures are left in errorCode as
 * Windows codes.
 */
#include "crashreport/ponHTTPClient.h"
#include "crashreport/ponHTTPInternal.h"

#include "foundation/podoFile.h"
#include "foundation/podoLog.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

using ponhttp::narrowOf;

namespace {

// Connecting, and waiting for the server to answer, are given up after these times so that no
// request hangs for ever.
constexpr DWORD connectTimeoutMs = 30000;
constexpr DWORD receiveTimeoutMs = 60000;

// podoStr hands out UTF-16, and wchar_t is 16 bits on Windows, so each unit is copied unchanged
// into the form the W-suffixed calls take.
std::wstring wideOf(const podoStr &text)
{
    const std::u16string wide = text.getWide();
    return std::wstring(wide.begin(), wide.end());
}

// Returns the thread's last Windows error as the signed code kept in errorCode; callers read it
// right after the failing call, since a later API call may reset it.
int32_t lastPlatformError()
{
    return static_cast<int32_t>(GetLastError());
}

} // namespace

// Fills ponhttp's ErrorCodes with Windows error numbers for shared code to compare against.
const ponhttp::ErrorCodes ponhttp::platformCodes = {ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY,
                                                    ERROR_INTERNET_INVALID_URL};

// The "Content Type" value of the extension's key under the classes root, in one buffer for the
// process.
const char16_t *ponhttp::platformContentType(const char *extension)
{
    // Static, so the returned pointer stays valid after return, but each call overwrites the
    // previous result.
    static wchar_t type[512];
    const std::wstring name = wideOf(podoStr(extension));
    HKEY key = nullptr;
    if (name.empty() || RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    // sizeof type is 1024 bytes (512 two-byte wchar_t), so at most 1022 are asked for; the last
    // character, zeroed below, ends the string even if the stored value has no terminator.
    DWORD kind = 0, bytes = sizeof type - sizeof type[0];
    std::memset(type, 0, sizeof type);
    const LSTATUS status =
        RegQueryValueExW(key, L"Content Type", nullptr, &kind, reinterpret_cast<BYTE *>(type), &bytes);
    RegCloseKey(key);
    // A missing value, a value of another registry type, or an empty string all give null.
    if (status != ERROR_SUCCESS || kind != REG_SZ || !type[0])
        return nullptr;
    return reinterpret_cast<const char16_t *>(type);
}

struct ponCookieJar {}; // WinINet keeps the cookies of the process itself

struct ponInternetSession {
    HINTERNET handle = nullptr;
};

struct ponConnection {
    HINTERNET handle = nullptr;
};

// Per-request state: sent blocks a second send, readFailed makes later reads return 0, and kind
// lets readResponse skip the length check for HEAD.
struct ponRequest {
    HINTERNET handle = nullptr;
    int32_t kind = 0;
    bool sent = false;
    bool readFailed = false; // the response body broke off (lastError says why)
    uint64_t received = 0;    // body bytes read so far

    // Closing the handle here means closeRequest's delete is enough to release WinINet's request.
    ~ponRequest()
    {
        if (handle)
            InternetCloseHandle(handle);
    }
};

ponHTTPClient::ponHTTPClient()
{
    // Both buffers hold bufferSize bytes, zero-filled by the () initialiser, and live until the
    // destructor.
    bodyBytes = new uint8_t[bufferSize]();
    headerBytes = new uint8_t[bufferSize]();
}

ponHTTPClient::~ponHTTPClient()
{
    // disconnect runs first, so every WinINet handle is closed before the buffers are freed.
    disconnect();
    delete[] bodyBytes;
    delete[] headerBytes;
}

bool ponHTTPClient::addRequestHeader(const podoStr &name, const podoStr &value)
{
    // The shared acceptHeader can refuse the pair before anything reaches WinINet.
    if (!acceptHeader(narrowOf(name), narrowOf(value)))
        return false;
    // Builds one CRLF-ended line such as "Accept-Language: en\r\n"; ADD with REPLACE adds the
    // header or overwrites one of the same name. currentRequest must exist, so this call follows
    // openRequest.
    const std::wstring line = wideOf(name) + L": " + wideOf(value) + L"\r\n";
    if (!HttpAddRequestHeadersW(currentRequest->handle, line.c_str(), static_cast<DWORD>(line.size()),
                                HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
        errorCode = lastPlatformError();
        return false;
    }
    return true;
}

bool ponHTTPClient::openRequest(const podoStr &path, int32_t kind, uint32_t port)
{
    // beginRequest yields the method text for kind, or null to stop before any handle is made.
    const char *verb = beginRequest(kind);
    if (!verb)
        return false;
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    // Port 443 is taken to mean TLS, matching the secure flag connect sets for the same port.
    if (port == 443)
        flags |= INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID | INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
    if (kind == ponHttpRequestType::postForm || kind == ponHttpRequestType::postMultipart)
        flags |= INTERNET_FLAG_FORMS_SUBMIT;
    // The verb is ASCII, so widening byte by byte is enough.
    const std::wstring verbText(verb, verb + std::strlen(verb));
    std::wstring target = wideOf(path);
    // The object name must start with a slash: "report" becomes "/report" and an empty path
    // becomes "/".
    if (target.empty() || target[0] != L'/')
        target.insert(0, L"/");
    // A null-ended list of accepted media types, as HttpOpenRequestW expects.
    LPCWSTR accept[] = {L"*/*", nullptr};
    HINTERNET handle = HttpOpenRequestW(connection->handle, verbText.c_str(), target.c_str(), L"HTTP/1.0", nullptr,
                                        accept, flags, 0);
    if (!handle) {
        errorCode = lastPlatformError();
        return false;
    }
    // A ponRequest is created only once the handle exists, so currentRequest never holds a null
    // handle; the result of applyHeaders for kind decides success.
    currentRequest = new ponRequest;
    currentRequest->handle = handle;
    currentRequest->kind = kind;
    return applyHeaders(kind);
}

// After the request went out: a refused request (status 400 and above) is a failure with the status
// as the code; an unfollowed redirect is a success that says so.
bool ponHTTPClient::startTransfer()
{
    ponRequest &r = *currentRequest;
    // Marking sent first means even a failed status check blocks a second send on this handle.
    r.sent = true;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(r.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        errorCode = lastPlatformError();
        return false;
    }
    // A server that closed without a word leaves WinINet with a made-up answer of no headers.
    DWORD headBytes = 0;
    // This first query only learns the byte size; its expected insufficient-buffer failure is
    // ignored.
    HttpQueryInfoW(r.handle, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &headBytes, nullptr);
    // Leaves room for one more character: 300 reported bytes give 151 wchar_t, and the size passed
    // back becomes 302 bytes.
    std::wstring head(headBytes / sizeof(wchar_t) + 1, L'\0');
    headBytes = static_cast<DWORD>(head.size() * sizeof(wchar_t));
    // Real raw headers start with the status line "HTTP/"; anything else, or a failed read, is
    // reported as an invalid server response.
    if (!HttpQueryInfoW(r.handle, HTTP_QUERY_RAW_HEADERS_CRLF, head.data(), &headBytes, nullptr) ||
        head.compare(0, 5, L"HTTP/") != 0) {
        errorCode = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return false;
    }
    return acceptStatus(status);
}

bool ponHTTPClient::sendRequest(const uint8_t *body, uint32_t length)
{
    // A request must be open and not yet sent; both cases fail with ERROR_INVALID_HANDLE.
    if (!currentRequest || currentRequest->sent) {
        errorCode = ERROR_INVALID_HANDLE;
        return false;
    }
    // A null body forces a zero length, so WinINet reads nothing from it.
    if (!body)
        length = 0;
    if (!HttpSendRequestW(currentRequest->handle, nullptr, 0, const_cast<uint8_t *>(body), length)) {
        errorCode = lastPlatformError();
        // A redirect awaiting confirmation does not end the call: the answer already received
        // still goes through startTransfer.
        if (errorCode != redirectNeedsConfirmation)
            return false;
    }
    return startTransfer();
}

void ponHTTPClient::closeRequest()
{
    // With no request open this does nothing, since deleting null has no effect; disconnect relies
    // on that.
    delete currentRequest;
    currentRequest = nullptr;
}

bool ponHTTPClient::connect(const podoStr &host, uint32_t port, const podoStr *user, const podoStr *password,
                            const podoStr &agent)
{
    if (!beginConnect(host, port))
        return false;
    // PRECONFIG takes the system's proxy settings.
    HINTERNET session = InternetOpenW(wideOf(agent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) {
        errorCode = lastPlatformError();
        return false;
    }
    DWORD timeout = connectTimeoutMs;
    InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
    // The send timeout reuses the 60-second receive value.
    timeout = receiveTimeoutMs;
    InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(session, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);

    // A missing user or password is passed as null, not as an empty string; these locals only keep
    // the wide text alive through the call.
    const std::wstring userText = user ? wideOf(*user) : std::wstring();
    const std::wstring passwordText = password ? wideOf(*password) : std::wstring();
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (port == 443)
        flags |= INTERNET_FLAG_SECURE;
    HINTERNET server = InternetConnectW(session, wideOf(host).c_str(), static_cast<INTERNET_PORT>(port),
                                        user ? userText.c_str() : nullptr, password ? passwordText.c_str() : nullptr,
                                        INTERNET_SERVICE_HTTP, flags, 0);
    if (!server) {
        errorCode = lastPlatformError();
        InternetCloseHandle(session);
        return false;
    }
    // Checks that the system can reach the network at all; on failure both fresh handles are
    // closed before returning.
    const DWORD reachable = InternetAttemptConnect(0);
    if (reachable != ERROR_SUCCESS) {
        errorCode = static_cast<int32_t>(reachable);
        InternetCloseHandle(server);
        InternetCloseHandle(session);
        return false;
    }
    // Handles are stored only after every step has succeeded, so a failed connect leaves
    // internetHandle and connection untouched.
    internetHandle = new ponInternetSession{session};
    connection = new ponConnection{server};
    return true;
}

bool ponHTTPClient::disconnect()
{
    // Children before parents: the request, then the connection, then the session.
    closeRequest();
    if (connection) {
        InternetCloseHandle(connection->handle);
        delete connection;
        connection = nullptr;
    }
    if (internetHandle) {
        InternetCloseHandle(internetHandle->handle);
        delete internetHandle;
        internetHandle = nullptr;
    }
    return true;
}

bool ponHTTPClient::finishReading(uint32_t count)
{
    // True while reading should go on, meaning the last read returned bytes and the body has not
    // broken off.
    return !currentRequest->readFailed && count > 0;
}

bool ponHTTPClient::copyRawHeaders(uint8_t *out, uint32_t size)
{
    // No buffer, or one too small for a single wide terminator, is not an error; nothing is
    // copied.
    if (!out || size < 2)
        return true;
    std::memset(out, 0, size);
    // Uses an even size less one wide character: size 101 gives 98 bytes, so the text is always
    // followed by at least one zero wchar_t from the memset.
    DWORD bytes = (size & ~1u) - 2;
    if (HttpQueryInfoW(currentRequest->handle, HTTP_QUERY_RAW_HEADERS_CRLF, out, &bytes, nullptr))
        return true;
    errorCode = static_cast<int32_t>(GetLastError());
    // On failure the buffer is cleared again so no partial text is left behind.
    std::memset(out, 0, size);
    podo::logMessage(4, true, "ponHTTPClient::response() - HttpQueryInfo() failed => %08X", errorCode);
    return false;
}

uint32_t ponHTTPClient::readResponse(uint8_t *buffer, uint32_t size)
{
    // The caller's buffer is zeroed whenever it exists, even when nothing is then read.
    if (buffer && size)
        std::memset(buffer, 0, size);
    if (!currentRequest || !currentRequest->sent || !buffer || !size)
        return 0;
    ponRequest &r = *currentRequest;
    if (r.readFailed)
        return 0;
    DWORD read = 0;
    // A failed read is remembered, so every later call returns 0 at once.
    if (!InternetReadFile(r.handle, buffer, size, &read)) {
        r.readFailed = true;
        errorCode = lastPlatformError();
        return 0;
    }
    r.received += read;
    if (read == 0) {
        // WinINet ends a body cut short by the server as if it were whole.
        DWORD announced = 0, bytes = sizeof announced;
        // With a Content-Length of 5000 and only 3000 bytes received at end of data, the body
        // counts as broken off. HEAD is exempt because its length describes a body that is never
        // sent, and a response without the header cannot be checked.
        if (HttpQueryInfoW(r.handle, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &bytes, nullptr) &&
            r.kind != ponHttpRequestType::head && r.received < announced) {
            r.readFailed = true;
            errorCode = ERROR_INTERNET_CONNECTION_ABORTED;
        }
    }
    return static_cast<uint32_t>(read);
}

bool ponHTTPClient::requestPostMPFD(const podoStr &path, uint32_t port)
{
    size_t length = 0;
    // openMultipart opens the request and returns the whole body with its length, or null on
    // failure; every later path returns the buffer through freeBuffer.
    uint8_t *body = openMultipart(path, port, length);
    if (!body)
        return false;
    const std::string pathText = narrowOf(path);
    HINTERNET request = currentRequest->handle;
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    // HSR_INITIATE with an empty buffer structure starts the request without a body, which then
    // follows through InternetWriteFile.
    if (!HttpSendRequestExW(request, &buffers, nullptr, HSR_INITIATE, 0)) {
        const int32_t code = lastPlatformError();
        if (code != redirectNeedsConfirmation) {
            errorCode = code;
            freeBuffer(body);
            podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - HttpSendRequestEx() failed => %08X : %s",
                             errorCode, pathText.c_str());
            return false;
        }
    }
    const auto total = static_cast<uint32_t>(length);
    beginProgress(total);
    uint32_t sent = 0;
    while (sent < total) {
        DWORD written = 0;
        // Each write sends at most uploadChunk bytes, and progress is reported after each one; a
        // write that moves nothing ends the upload rather than looping.
        if (!InternetWriteFile(request, body + sent, std::min(total - sent, uploadChunk), &written) || written == 0) {
            freeBuffer(body);
            // A zero-byte write with no last error is recorded as an aborted connection.
            errorCode = written == 0 && GetLastError() == 0 ? ERROR_INTERNET_CONNECTION_ABORTED : lastPlatformError();
            podo::logMessage(4, true,
                             "ponHTTPClient::requestPostMPFD() - InternetWriteFile() failed => %08X : %s (%u/%u)",
                             errorCode, pathText.c_str(), sent, total);
            return false;
        }
        sent += written;
        reportProgress(sent, total);
    }
    freeBuffer(body);
    // Ends the upload so the response can be read; startTransfer then checks the status as it does
    // for sendRequest.
    if (!HttpEndRequestW(request, nullptr, HSR_INITIATE, 0)) {
        errorCode = lastPlatformError();
        podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - HttpEndRequest() failed => %08X : %s", errorCode,
                         pathText.c_str());
        return false;
    }
    if (startTransfer())
        return true;
    podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - HttpEndRequest() failed => %08X : %s", errorCode,
                     pathText.c_str());
    return false;
}
