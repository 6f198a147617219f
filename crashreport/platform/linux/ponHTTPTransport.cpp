/*
 * Carries the HTTP client's requests over libcurl on Linux. connect creates one multi handle and
 * keeps host, port and credentials. openRequest sets up one easy handle per request with its
 * options and callbacks, and sendRequest or requestPostMPFD start it. No transfer runs on a thread
 * of its own: startTransfer and readResponse call curl_multi_perform themselves until the body
 * begins or staged bytes are ready. ponRequest is the state the libcurl callbacks share with the
 * client: the final response's headers, a bounded staging buffer that pauses the transfer when
 * full, and the multipart upload with its progress. The call order is connect, openRequest,
 * headers, send, reads, then closeRequest or disconnect.
 */
#include "crashreport/ponHTTPClient.h"
#include "crashreport/ponHTTPInternal.h"

#include "foundation/podoFile.h"
#include "foundation/podoLog.h"
#include "foundation/podoUtf.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using ponhttp::equalsNoCase;
using ponhttp::narrowOf;

namespace {

// Seconds libcurl may spend establishing a connection before the request fails.
constexpr long connectTimeoutSeconds = 30;
// A transfer slower than 1 byte/s for this long is given up, so no request hangs for ever.
constexpr long stallSeconds = 60;
// Redirects followed per request through CURLOPT_MAXREDIRS; one more than this ends the transfer
// with an error.
constexpr long mostRedirects = 20;
// Response bytes held between the transfer and readResponse; the transfer pauses beyond this.
constexpr size_t stagingLimit = 65536;
// Longest wait in curl_multi_poll between two perform rounds, so a pump rechecks its condition at
// least once a second even when no socket is active.
constexpr int pollMilliseconds = 1000;

void initialiseCurl()
{
    // curl_global_init must run once per process before other libcurl calls; call_once lets the
    // first client do it while concurrent ones wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Linux keeps no registry of file types: this table stands in for it.
struct MimeType {
    const char *extension;
    const char16_t *type;
};

// Searched in order by platformContentType with a case-insensitive comparison, so ".JPG" finds
// image/jpeg; extensions include the leading dot.
const MimeType mimeTypes[] = {
    {".7z", u"application/x-7z-compressed"}, {".bmp", u"image/bmp"},
    {".css", u"text/css"},                   {".csv", u"text/csv"},
    {".flac", u"audio/flac"},                {".gif", u"image/gif"},
    {".gz", u"application/x-gzip"},          {".htm", u"text/html"},
    {".html", u"text/html"},                 {".ico", u"image/x-icon"},
    {".jpeg", u"image/jpeg"},                {".jpg", u"image/jpeg"},
    {".js", u"application/javascript"},      {".json", u"application/json"},
    {".log", u"text/plain"},                 {".mid", u"audio/mid"},
    {".midi", u"audio/mid"},                 {".mp3", u"audio/mpeg"},
    {".ogg", u"audio/ogg"},                  {".pdf", u"application/pdf"},
    {".png", u"image/png"},                  {".svg", u"image/svg+xml"},
    {".tar", u"application/x-tar"},          {".txt", u"text/plain"},
    {".wav", u"audio/wav"},                  {".xml", u"text/xml"},
    {".zip", u"application/x-zip-compressed"},
};

} // namespace

// The libcurl codes handed to the shared code as this platform's error values.
const ponhttp::ErrorCodes ponhttp::platformCodes = {CURLE_FAILED_INIT, CURLE_BAD_FUNCTION_ARGUMENT, CURLE_OUT_OF_MEMORY,
                                                    CURLE_URL_MALFORMAT};

// Returns the type of the first entry whose extension matches without regard to case, or nullptr
// when none does.
const char16_t *ponhttp::platformContentType(const char *extension)
{
    for (const MimeType &entry : mimeTypes)
        if (equalsNoCase(extension, entry.extension))
            return entry.type;
    return nullptr;
}

// No window layer here: a progress window is what an owner's hook makes of it.
ponProgressWindowHook ponhttp::platformProgressWindowHook()
{
    return nullptr;
}

struct ponCookieJar {
    // Share handle through which all requests of one client share cookies and the DNS cache; when
    // it is null, requests still keep cookies but each has its own.
    CURLSH *share = nullptr;
};

struct ponInternetSession {
    // One connect()'s multi handle, which runs the client's transfers, and the user agent sent
    // with each request (none when empty).
    CURLM *multi = nullptr;
    std::string agent;
};

struct ponConnection {
    // Target of the requests: URLs are built from host and port, and the has flags tell a given
    // empty user or password apart from none.
    std::string host;
    uint32_t port = 0;
    bool hasUser = false;
    bool hasPassword = false;
    std::string user;
    std::string password;
};

// One request and its transfer. libcurl runs the transfer inside curl_multi_perform; the callbacks
// below fill this record, and the client reads from it.
struct ponRequest {
    // The client whose progress methods onUpload calls.
    ponHTTPClient *owner = nullptr;
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    // A ponHttpRequestType value; selects the method options and whether sendRequest attaches a
    // body.
    int32_t kind = 0;
    // Set when the port is 443: the URL then uses https and the certificate chain is checked.
    bool secure = false;
    // Names compare without case; addRequestHeader replaces a value in place instead of adding a
    // second line.
    std::vector<std::pair<std::string, std::string>> lines; // request headers, in order
    // The list given to CURLOPT_HTTPHEADER; libcurl reads it during the transfer, so it lives
    // until the destructor.
    curl_slist *headerList = nullptr;

    bool started = false;     // handed to the multi handle
    bool done = false;        // the transfer ended
    // The transfer's final code, meaningful once done is set.
    CURLcode result = CURLE_OK;
    bool bodyStarted = false; // the final response's body has begun
    bool readFailed = false;  // the response body broke off (lastError says why)
    std::string rawHeaders;   // the final response's status line and headers

    std::vector<char> staged; // response bytes not yet read
    // Bytes of staged already copied out; only onBody compacts staged, so readResponse just
    // advances this index.
    size_t stagedRead = 0;
    // Set when onBody refused bytes with CURL_WRITEFUNC_PAUSE; readResponse resumes the transfer
    // once staged is drained.
    bool paused = false;

    uint8_t *upload = nullptr; // multipart body, freed with the request
    uint64_t uploadTotal = 0;
    // Bytes handed to libcurl so far; onSeek can move it back for a resend.
    uint64_t uploadSent = 0;
    bool uploadStarted = false;

    // Unread bytes: 70000 staged with stagedRead 10000 gives 60000.
    size_t stagedCount() const { return staged.size() - stagedRead; }

    // Receives each header line, status line included; returning fewer bytes than given would make
    // libcurl abort the transfer.
    static size_t onHeader(char *data, size_t size, size_t n, void *user)
    {
        auto &r = *static_cast<ponRequest *>(user);
        const size_t bytes = size * n;
        // Every response of a redirect chain comes through here; keep the last one.
        if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
            r.rawHeaders.clear();
        r.rawHeaders.append(data, bytes);
        return bytes;
    }

    // Receives body bytes. With 65536 or more unread it pauses instead, and libcurl delivers the
    // same data again after the resume. Otherwise it drops the read prefix first, so 70000 staged
    // with 10000 read becomes 60000, then appends. The check comes before the append, so staging
    // can pass the limit by one callback's worth. Setting bodyStarted is what ends startTransfer's
    // pump.
    static size_t onBody(char *data, size_t size, size_t n, void *user)
    {
        auto &r = *static_cast<ponRequest *>(user);
        r.bodyStarted = true;
        if (r.stagedCount() >= stagingLimit) {
            r.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (r.stagedRead > 0) {
            r.staged.erase(r.staged.begin(), r.staged.begin() + static_cast<ptrdiff_t>(r.stagedRead));
            r.stagedRead = 0;
        }
        r.staged.insert(r.staged.end(), data, data + size * n);
        return size * n;
    }

    // Hands the multipart body over in pieces of at most uploadChunk bytes, reporting progress after
    // each one.
    static size_t onUpload(char *buffer, size_t size, size_t n, void *user)
    {
        auto &r = *static_cast<ponRequest *>(user);
        // The first call opens the progress report, so progress starts only when libcurl begins
        // sending, not when the request opens.
        if (!r.uploadStarted) {
            r.uploadStarted = true;
            r.owner->beginProgress(r.uploadTotal);
        }
        // take is the smallest of the bytes left, libcurl's buffer and uploadChunk: with 100000
        // left and a 65536-byte buffer it is 65536, unless uploadChunk is smaller.
        const uint64_t left = r.uploadTotal - r.uploadSent;
        const size_t take = static_cast<size_t>(std::min<uint64_t>({left, size * n, ponHTTPClient::uploadChunk}));
        // Returning 0 tells libcurl the body has ended.
        if (take == 0)
            return 0;
        std::memcpy(buffer, r.upload + r.uploadSent, take);
        r.uploadSent += take;
        r.owner->reportProgress(r.uploadSent, r.uploadTotal);
        return take;
    }

    // A redirect that keeps the method sends the body again from its start.
    static int onSeek(void *user, curl_off_t offset, int origin)
    {
        auto &r = *static_cast<ponRequest *>(user);
        // Only absolute positions inside the body are accepted; any other request makes libcurl
        // fail the rewind.
        if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > r.uploadTotal)
            return CURL_SEEKFUNC_FAIL;
        r.uploadSent = static_cast<uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    // Drains the multi handle's messages and records the end of this request's transfer; messages
    // for other handles are read and dropped.
    void collect()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                done = true;
                result = message->data.result;
            }
        }
    }

    // Runs the transfer until ready() holds or it ends.
    template <class Ready>
    void pump(Ready ready)
    {
        while (!done && !ready()) {
            int running = 0;
            // Each round lets libcurl do what its sockets allow, then checks for the end before
            // waiting, so a condition met in this round returns without a poll.
            const CURLMcode code = curl_multi_perform(multi, &running);
            collect();
            if (done || ready())
                return;
            // A failure of the multi handle is recorded as the transfer's own failure with
            // CURLE_FAILED_INIT, which ends every later pump and read.
            if (code != CURLM_OK) {
                done = true;
                result = CURLE_FAILED_INIT;
                return;
            }
            // Waits for socket activity or at most pollMilliseconds; a resume made with
            // curl_easy_pause takes effect on the next perform.
            curl_multi_poll(multi, nullptr, 0, pollMilliseconds, nullptr);
        }
    }

    // HTTP code of the last response after redirects; 0 when no response has arrived.
    long status() const
    {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    bool hasLine(const char *name) const
    {
        for (const auto &line : lines)
            if (equalsNoCase(line.first, name))
                return true;
        return false;
    }

    // The header lines as libcurl takes them: "Name: value", or "Name;" for an empty value (a bare
    // "Name:" would remove the header instead).
    bool buildHeaderList()
    {
        // Rebuilt from scratch before the transfer, so a second call leaves no stale list behind.
        curl_slist_free_all(headerList);
        headerList = nullptr;
        std::vector<std::string> texts;
        for (const auto &line : lines) {
            // libcurl writes the length of the body it sends itself, and leaves it off the GET that
            // follows a redirected post, where a line of our own would make the server wait for a body.
            if (equalsNoCase(line.first, "Content-Length"))
                continue;
            // ("Accept", "") becomes "Accept;" and ("X-Id", "7") becomes "X-Id: 7".
            texts.push_back(line.second.empty() ? line.first + ";" : line.first + ": " + line.second);
        }
        // libcurl would add its own form content type to a PUT or DELETE with a body.
        if (!hasLine("Content-Type"))
            texts.emplace_back("Content-Type:");
        for (const std::string &text : texts) {
            curl_slist *next = curl_slist_append(headerList, text.c_str());
            // On allocation failure the partial list stays in headerList, and the destructor frees
            // it.
            if (!next)
                return false;
            headerList = next;
        }
        return curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK;
    }

    // An easy handle that was added must leave the multi handle before libcurl cleans it up, hence
    // the started check.
    ~ponRequest()
    {
        if (easy) {
            if (started)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headerList);
        delete[] upload;
    }
};

// Allocates the body and header buffers, zeroed and bufferSize bytes each, and a cookie jar; a
// failed curl_share_init leaves requests without sharing rather than failing construction.
ponHTTPClient::ponHTTPClient()
{
    initialiseCurl();
    bodyBytes = new uint8_t[bufferSize]();
    headerBytes = new uint8_t[bufferSize]();
    cookies = new ponCookieJar;
    cookies->share = curl_share_init();
    if (cookies->share) {
        curl_share_setopt(cookies->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(cookies->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

ponHTTPClient::~ponHTTPClient()
{
    // disconnect runs first so the request and its easy handle are gone before the share they use
    // is cleaned up.
    disconnect();
    delete[] bodyBytes;
    delete[] headerBytes;
    if (cookies->share)
        curl_share_cleanup(cookies->share);
    delete cookies;
}

// Narrows both strings and lets acceptHeader decide. A name already present, compared without
// case, gets the new value and keeps its position; otherwise the line is appended. It expects
// openRequest to have succeeded.
bool ponHTTPClient::addRequestHeader(const podoStr &name, const podoStr &value)
{
    const std::string n = narrowOf(name), v = narrowOf(value);
    if (!acceptHeader(n, v))
        return false;
    for (auto &line : currentRequest->lines) {
        if (equalsNoCase(line.first, n.c_str())) {
            line.second = v;
            return true;
        }
    }
    currentRequest->lines.emplace_back(n, v);
    return true;
}

bool ponHTTPClient::openRequest(const podoStr &path, int32_t kind, uint32_t port)
{
    // beginRequest yields the method verb or refuses. The easy handle is then configured but not
    // started, and currentRequest is set before applyHeaders runs.
    const char *verb = beginRequest(kind);
    if (!verb)
        return false;
    CURL *easy = curl_easy_init();
    if (!easy) {
        errorCode = CURLE_OUT_OF_MEMORY;
        return false;
    }
    auto *r = new ponRequest;
    r->owner = this;
    r->multi = internetHandle->multi;
    r->easy = easy;
    r->kind = kind;
    r->secure = port == 443;

    std::string target = narrowOf(path);
    // Paths get a leading slash: "upload" and "" become "/upload" and "/".
    if (target.empty() || target[0] != '/')
        target.insert(0, "/");
    const std::string url = std::string(r->secure ? "https://" : "http://") + connection->host + ":" +
                            std::to_string(connection->port) + target;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // Only http and https are allowed, both for the first URL and for redirect targets.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, mostRedirects);
    // libcurl then uses no signals, such as an alarm for DNS timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    if (cookies->share)
        curl_easy_setopt(easy, CURLOPT_SHARE, cookies->share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    if (!internetHandle->agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, internetHandle->agent.c_str());
    // Credentials answer the server's challenge, as WinINet gives them, never go with the first
    // attempt: with more than one scheme allowed libcurl waits for the server to name one. The
    // multipart upload answers none: WinINet cannot send a body the caller streams a second time,
    // and ends that request with the server's refusal.
    const bool answersChallenge =
        kind != ponHttpRequestType::postMultipart && (connection->hasUser || connection->hasPassword);
    if (answersChallenge) {
        if (connection->hasUser)
            curl_easy_setopt(easy, CURLOPT_USERNAME, connection->user.c_str());
        if (connection->hasPassword)
            curl_easy_setopt(easy, CURLOPT_PASSWORD, connection->password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }
    if (r->secure) {
        // The chain is verified; only the host name is not, as certificates of small servers often
        // name another host.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ponRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ponRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
    // HEAD asks for no body and GET selects GET. Both posts select POST, with the body coming from
    // sendRequest or requestPostMPFD. Any other kind sends beginRequest's verb as a custom method.
    switch (kind) {
    case ponHttpRequestType::head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case ponHttpRequestType::get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case ponHttpRequestType::postForm:
    case ponHttpRequestType::postMultipart: curl_easy_setopt(easy, CURLOPT_POST, 1L); break;
    default: curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb); break;
    }
    currentRequest = r;
    // applyHeaders decides the result; on failure currentRequest is still set, so closeRequest
    // frees it.
    return applyHeaders(kind);
}

// Builds the header lines, adds the handle and pumps until the first body byte arrives or the
// transfer ends, which is the case for HEAD or an empty body. A failed build or add is reported as
// out of memory. A libcurl failure goes to errorCode, a response with no status is
// CURLE_GOT_NOTHING, and otherwise acceptStatus judges the HTTP code.
bool ponHTTPClient::startTransfer()
{
    ponRequest &r = *currentRequest;
    if (!r.buildHeaderList() || curl_multi_add_handle(r.multi, r.easy) != CURLM_OK) {
        errorCode = CURLE_OUT_OF_MEMORY;
        return false;
    }
    // Set before pumping, so the destructor removes the handle from the multi handle even when the
    // transfer fails.
    r.started = true;
    r.pump([&r] { return r.bodyStarted; });
    if (r.done && r.result != CURLE_OK) {
        errorCode = r.result;
        return false;
    }
    const long status = r.status();
    if (status == 0) {
        errorCode = CURLE_GOT_NOTHING;
        return false;
    }
    return acceptStatus(status);
}

bool ponHTTPClient::sendRequest(const uint8_t *body, uint32_t length)
{
    // A request is sent only once: none at all, or one already started, fails with
    // CURLE_FAILED_INIT.
    if (!currentRequest || currentRequest->started) {
        errorCode = CURLE_FAILED_INIT;
        return false;
    }
    CURL *easy = currentRequest->easy;
    const int32_t kind = currentRequest->kind;
    // A body goes with any method except HEAD and GET. The size is set before COPYPOSTFIELDS, so
    // libcurl copies exactly length bytes, zero bytes included, and the caller's buffer need not
    // outlive the call. Posts without a body send an empty one of length 0.
    if (body && kind != ponHttpRequestType::head && kind != ponHttpRequestType::get) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char *>(body));
    } else if (kind == ponHttpRequestType::postForm || kind == ponHttpRequestType::postMultipart) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, "");
    }
    return startTransfer();
}

void ponHTTPClient::closeRequest()
{
    // Deleting the request removes and cleans up its easy handle and frees its header list and
    // upload; with no request this does nothing.
    delete currentRequest;
    currentRequest = nullptr;
}

bool ponHTTPClient::connect(const podoStr &host, uint32_t port, const podoStr *user, const podoStr *password,
                            const podoStr &agent)
{
    // After beginConnect agrees, one multi handle is made for the session, and host, port, agent
    // and credentials are copied in narrow form. A null user or password means none; an empty one
    // still counts as given.
    if (!beginConnect(host, port))
        return false;
    CURLM *multi = curl_multi_init();
    if (!multi) {
        errorCode = CURLE_OUT_OF_MEMORY;
        return false;
    }
    internetHandle = new ponInternetSession;
    internetHandle->multi = multi;
    internetHandle->agent = narrowOf(agent);
    connection = new ponConnection;
    connection->host = narrowOf(host);
    connection->port = port;
    if (user) {
        connection->hasUser = true;
        connection->user = narrowOf(*user);
    }
    if (password) {
        connection->hasPassword = true;
        connection->password = narrowOf(*password);
    }
    return true;
}

bool ponHTTPClient::disconnect()
{
    // The order matters: the request's easy handle must leave the multi handle before
    // curl_multi_cleanup. The method always returns true, also when nothing was connected.
    closeRequest();
    delete connection;
    connection = nullptr;
    if (internetHandle) {
        curl_multi_cleanup(internetHandle->multi);
        delete internetHandle;
        internetHandle = nullptr;
    }
    return true;
}

bool ponHTTPClient::finishReading(uint32_t count)
{
    ponRequest &r = *currentRequest;
    // No header text at all means no response arrived, which fails with CURLE_GOT_NOTHING and a
    // log line; otherwise the read is good when the body did not break off and count is above 0.
    if (r.rawHeaders.empty()) {
        errorCode = CURLE_GOT_NOTHING;
        podo::logMessage(4, true, "ponHTTPClient::response() - HttpQueryInfo() failed => %08X", errorCode);
        return false;
    }
    return !r.readFailed && count > 0;
}

bool ponHTTPClient::copyRawHeaders(uint8_t *out, uint32_t size)
{
    // A null buffer, or one too small for a terminator, is left alone and still counts as success.
    if (!out || size < 2)
        return true;
    std::memset(out, 0, size);
    const std::string &raw = currentRequest->rawHeaders;
    // At most size/2 - 1 UTF-16 units are written after zeroing, so size 10 leaves room for 4
    // units and a terminator.
    podo::utf8ToUtf16(raw.data(), raw.size(), reinterpret_cast<char16_t *>(out), size / 2 - 1);
    return true;
}

// Zeroes the buffer, then returns up to size staged bytes. With nothing staged it resumes a paused
// transfer and pumps until bytes arrive or the transfer pauses or ends. A return of 0 means the
// end; after a failure errorCode is set once and readFailed records it. With 60000 staged and size
// 4096, three calls return 4096 each and stagedRead reaches 12288.
uint32_t ponHTTPClient::readResponse(uint8_t *buffer, uint32_t size)
{
    if (buffer && size)
        std::memset(buffer, 0, size);
    if (!currentRequest || !currentRequest->started || !buffer || !size)
        return 0;
    ponRequest &r = *currentRequest;
    for (;;) {
        if (r.stagedCount() > 0) {
            const size_t n = std::min<size_t>(size, r.stagedCount());
            std::memcpy(buffer, r.staged.data() + r.stagedRead, n);
            r.stagedRead += n;
            return static_cast<uint32_t>(n);
        }
        if (r.done) {
            if (r.result != CURLE_OK && !r.readFailed) {
                r.readFailed = true;
                errorCode = r.result;
            }
            return 0;
        }
        // Resuming only after staged is drained keeps staging bounded near stagingLimit.
        if (r.paused) {
            r.paused = false;
            curl_easy_pause(r.easy, CURLPAUSE_CONT);
        }
        r.pump([&r] { return r.stagedCount() > 0 || r.paused; });
    }
}

// openMultipart builds the whole multipart body and opens the request, and the request takes
// ownership of the buffer. libcurl pulls the body through onUpload, which reports progress, and
// onSeek allows a resend after a redirect. On failure the log line names the stage reached: none
// of the body sent, part of it, or all of it.
bool ponHTTPClient::requestPostMPFD(const podoStr &path, uint32_t port)
{
    size_t length = 0;
    uint8_t *body = openMultipart(path, port, length);
    if (!body)
        return false;
    ponRequest &r = *currentRequest;
    r.upload = body; // freed with the request
    r.uploadTotal = length;
    CURL *easy = r.easy;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ponRequest::onUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &r);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &ponRequest::onSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &r);

    const std::string pathText = narrowOf(path);
    if (startTransfer())
        return true;
    if (!r.uploadStarted)
        podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - HttpSendRequestEx() failed => %08X : %s",
                         errorCode, pathText.c_str());
    else if (r.uploadSent < r.uploadTotal)
        podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - InternetWriteFile() failed => %08X : %s (%u/%u)",
                         errorCode, pathText.c_str(), static_cast<uint32_t>(r.uploadSent),
                         static_cast<uint32_t>(r.uploadTotal));
    else
        podo::logMessage(4, true, "ponHTTPClient::requestPostMPFD() - HttpEndRequest() failed => %08X : %s",
                         errorCode, pathText.c_str());
    return false;
}
