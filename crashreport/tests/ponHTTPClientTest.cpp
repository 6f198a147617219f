/*
 * Tests ponHTTPClient against the loopback TestHttpServer. Each test gives the server a script
 * that answers by request path, runs fetch, download or the lower-level connect, openRequest and
 * addRequestHeader calls, and then checks both what the server recorded and what the client
 * reports through bodyText, headersText and lastError. Expected error numbers differ by platform,
 * so they are chosen at compile time. LogCapture points the debug sink at the shared `logged`
 * vector for its scope, so a test can compare the exact error lines the client writes.
 */
#include "crashreport/ponHTTPClient.h"

#include "TestHttpServer.h"
#include "foundation/podoLog.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

using qtest::HttpReply;
using qtest::HttpRequest;
using qtest::TestHttpServer;

namespace {

// The client's multipart requests must use this exact string: the kinds test expects it after
// "boundary=" in Content-Type, and expected bodies are built as "--" plus this text.
const std::string boundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

// The platform's codes for a refused connection, a server that closed without answering and a body
// cut short.
#ifdef _WIN32
constexpr int32_t cannotConnect = 12029, noAnswer = 12152, partialBody = 12030;
#else
constexpr int32_t cannotConnect = 7, noAnswer = 52, partialBody = 18;
#endif
// The platform's codes for what the client refuses itself: an unusable server address, nothing
// connected or opened to act on, and an argument it cannot take.
#ifdef _WIN32
constexpr int32_t badAddress = 12005, noHandle = 6, badArgument = 87;
#else
constexpr int32_t badAddress = 3, noHandle = 2, badArgument = 43;
#endif
// Passed as the user agent; the kinds test checks that the User-Agent header carries this exact
// text.
const podoStr agent("ponHTTPClient");

std::string narrow(const podoStr &text)
{
    return text.getNarrow();
}

// Prints a code as eight uppercase hex digits, the form the client's log lines use. For example,
// 401 gives 00000191 and 500 gives 000001F4.
std::string hex8(int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
    return text;
}

// Sets only the body and keeps HttpReply's default status and headers, which the "/ok" case below
// shows to be a success.
HttpReply ok(const std::string &body)
{
    HttpReply reply;
    reply.body = body;
    return reply;
}

// Makes deterministic filler: i=0 gives 'a', i=1 gives 'h', i=4 gives 'c'. The i/251 term shifts
// the sequence every 251 bytes, so a slice taken from the wrong offset does not match.
std::string pattern(size_t n)
{
    std::string text(n, 0);
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Collects the log lines the client writes.
std::vector<std::string> logged;
// Each piece is stored as it arrives, so expected lines include their trailing newline.
void captureLog(const char16_t *piece)
{
    logged.push_back(narrow(podoStr(piece)));
}

// Clears `logged` and installs captureLog for its lifetime, then puts the previous sink back.
// Because `logged` is global, only one capture should be active at a time.
class LogCapture
{
public:
    LogCapture()
    {
        logged.clear();
        previous = podo::setDebugSink(&captureLog);
    }
    ~LogCapture() { podo::setDebugSink(previous); }

private:
    podo::DebugSink previous;
};

// The cases show the rules: a missing scheme means http; the port is 443 only for exactly "https",
// 80 otherwise unless one is given; the path keeps its query and stays empty when absent.
TEST(ponHTTPClientTest, SplitsUrls)
{
    struct Case {
        const char *url, *scheme, *host;
        uint32_t port;
        const char *path;
    } cases[] = {
        {"https://example.org/a/b", "https", "example.org", 443, "/a/b"},
        {"tracker.example:8080/x", "http", "tracker.example", 8080, "/x"},
        {"http://example.org", "http", "example.org", 80, ""},
        {"http://example.org:81", "http", "example.org", 81, ""},
        {"example.org/view.php?id=3", "http", "example.org", 80, "/view.php?id=3"},
        {"HTTPS://example.org/", "HTTPS", "example.org", 80, "/"}, // only "https" exactly means 443
    };
    ponHTTPClient client;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        podoStr scheme, host, path;
        uint32_t port = 0;
        client.splitUrl(c.url, scheme, host, port, path);
        EXPECT_EQ(narrow(scheme), c.scheme);
        EXPECT_EQ(narrow(host), c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(narrow(path), c.path);
    }
}

// What each request kind puts on the wire: verb, protocol, headers and body.
TEST(ponHTTPClientTest, EachKindSendsItsVerbHeadersAndBody)
{
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    struct Case {
        int32_t kind;
        const char *method;
        const char *contentType; // "" for none
        const char *body;        // null: a multipart body, checked below
        bool result;             // HEAD gets no body bytes, and a response without bytes is a failure
    } cases[] = {
        {ponHttpRequestType::head, "HEAD", "", "", false},
        {ponHttpRequestType::get, "GET", "", "", true},
        {ponHttpRequestType::postForm, "POST", "application/x-www-form-urlencoded", "a=1&x", true},
        {ponHttpRequestType::postMultipart, "POST", "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY",
         nullptr, true},
        {ponHttpRequestType::put, "PUT", "", "a=1&x", true},
        {ponHttpRequestType::del, "DELETE", "", "a=1&x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        // Cleared so that each case sees only its own request.
        server.clearRequests();
        ponHTTPClient client;
        client.addField("a", "1", 0);
        // A field with an empty name goes out as a bare "x" in the form body and as name="" in the
        // multipart body.
        client.addField("", "x", 0);
        // Null user and password, so no Authorization header is expected.
        EXPECT_EQ(client.fetch(server.url("/form.php").c_str(), c.kind, agent, nullptr, nullptr), c.result);
        const std::vector<HttpRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        const HttpRequest &r = seen[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, "/form.php");
        EXPECT_EQ(r.version, "HTTP/1.0");
        EXPECT_EQ(r.header("User-Agent"), "ponHTTPClient");
        EXPECT_EQ(r.header("Accept"), "*/*");
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.header("Proxy-Connection"), "Keep-Alive");
        // PUT and DELETE carry the form-encoded body but no Content-Type.
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_FALSE(r.hasHeader("Authorization"));
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        } else {
            EXPECT_EQ(r.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" +
                                  boundary + "\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n" + "--" +
                                  boundary + "--\r\n");
            EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        }
        // HEAD counts as a failure, so bodyText stays empty for it.
        EXPECT_EQ(narrow(client.bodyText()), c.result ? "done" : "");
    }
}

TEST(ponHTTPClientTest, ExtraHeadersGoOut)
{
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    ponHTTPClient client;
    client.addHeader("Content-Type", "text/plain; charset=utf-8");
    // An empty value still goes out; hasHeader below tells it from an absent header.
    client.addHeader("X-Empty", "");
    client.addField("a", "1", 0);
    ASSERT_TRUE(client.fetch(server.url("/p").c_str(), ponHttpRequestType::postForm, agent, nullptr, nullptr));
    const HttpRequest r = server.requests().at(0);
    // An extra header named Content-Type takes the place of the form's own.
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(r.hasHeader("X-Empty"));
    EXPECT_EQ(r.header("X-Empty"), "");
}

// A user and password answer the server's challenge: the first attempt goes without them, the second
// carries them; a server that asks for none never sees them, nor does the multipart upload.
TEST(ponHTTPClientTest, CredentialsAnswerTheServersChallenge)
{
    const std::string expected = "Basic cmVwb3J0ZXI6c2VjcmV0"; // reporter:secret
    // "/open" answers anyone. Any other path needs exactly the expected Authorization and
    // otherwise gets a 401 with a Basic challenge.
    TestHttpServer server([&expected](const HttpRequest &r) {
        if (r.path() == "/open" || r.header("Authorization") == expected)
            return ok("done");
        HttpReply refused;
        refused.status = 401;
        refused.headers = {{"WWW-Authenticate", "Basic realm=\"tracker\""}};
        refused.body = "who are you?";
        return refused;
    });
    const podoStr user("reporter"), password("secret"), wrong("guess");
    for (const int32_t kind : {ponHttpRequestType::get, ponHttpRequestType::postForm, ponHttpRequestType::put,
                               ponHttpRequestType::del}) {
        SCOPED_TRACE(kind);
        server.clearRequests();
        ponHTTPClient client;
        client.addField("a", "1", 0);
        ASSERT_TRUE(client.fetch(server.url("/p").c_str(), kind, agent, &user, &password));
        EXPECT_EQ(narrow(client.bodyText()), "done");
        const std::vector<HttpRequest> seen = server.requests();
        // There are two requests: the unauthenticated first try and the retry after the 401.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FALSE(seen[0].hasHeader("Authorization"));
        EXPECT_EQ(seen[1].header("Authorization"), expected);
        if (kind != ponHttpRequestType::get) {
            // The retry sends the form body again, not just the headers.
            EXPECT_EQ(seen[1].body, "a=1");
        }
    }

    server.clearRequests();
    ponHTTPClient client;
    // "/open" succeeds on the first try, so the credentials are never sent.
    ASSERT_TRUE(client.fetch(server.url("/open").c_str(), ponHttpRequestType::get, agent, &user, &password));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));

    // Wrong credentials end in the server's refusal.
    EXPECT_FALSE(client.fetch(server.url("/p").c_str(), ponHttpRequestType::get, agent, &user, &wrong));
    // lastError carries the HTTP status when the server refuses.
    EXPECT_EQ(client.lastError(), 401);

    // The multipart upload answers no challenge: it goes out once, whole and without the credentials,
    // and ends in the server's refusal.
    server.clearRequests();
    LogCapture capture;
    ponHTTPClient uploader;
    uploader.addField("a", "1", 0);
    EXPECT_FALSE(uploader.fetch(server.url("/p").c_str(), ponHttpRequestType::postMultipart, agent, &user, &password));
    EXPECT_EQ(uploader.lastError(), 401);
    const std::vector<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_NE(seen[0].body.find("--" + boundary + "--"), std::string::npos);
    const std::vector<std::string> lines = {
        "[ERROR] ponHTTPClient::requestPostMPFD() - HttpEndRequest() failed => 00000191 : /p\n"};
    EXPECT_EQ(logged, lines);
}

TEST(ponHTTPClientTest, HeaderWithLineBreakIsRefusedAndNothingIsSent)
{
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    // CRLF, a lone LF and a lone CR, so each form of line break is covered.
    const char *values[] = {"a\r\nX-Injected: 1", "a\nb", "a\rb"};
    for (const char *value : values) {
        ponHTTPClient client;
        client.addHeader("X-Note", value);
        EXPECT_FALSE(client.fetch(server.url("/p").c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
        EXPECT_NE(client.lastError(), 0);
    }
    ponHTTPClient client;
    client.addHeader("Bad:Name", "v");
    EXPECT_FALSE(client.fetch(server.url("/p").c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
    // None of the four fetches reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(ponHTTPClientTest, UrlEncodedNamesAndValuesArePercentEncoded)
{
    struct Case {
        const char *name, *value;
    } cases[] = {{"search", "a&b=c"}, {"na me", "x+y %41"}, {"text", "\xc3\xbc\xe2\x82\xac\r\n"}, {"a", ""}};
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    ponHTTPClient client;
    for (const Case &c : cases)
        client.addField(c.name, c.value, 0);
    ASSERT_TRUE(client.fetch(server.url("/s").c_str(), ponHttpRequestType::postForm, agent, nullptr, nullptr));
    const std::string body = server.requests().at(0).body;
    // Exactly one '=' per field and the separators between them: nothing of the texts leaks through.
    EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 3);
    EXPECT_EQ(std::count(body.begin(), body.end(), '='), 4);
    // parseUrlEncoded turns '+' into a space, so the '+' in "x+y %41" must arrive encoded. The '%'
    // must be encoded too, or "%41" would decode to "A".
    const auto decoded = qtest::parseUrlEncoded(body);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(decoded.count(c.name), 1u);
        EXPECT_EQ(decoded.at(c.name), c.value);
    }
}

TEST(ponHTTPClientTest, MultipartBodyHasItsExactLines)
{
    struct Case {
        const char *title;
        std::vector<std::pair<const char *, const char *>> fields;
        std::string body;
    } cases[] = {
        {"one text field", {{"summary", "crash"}},
         "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"summary\"\r\n" + "\r\n" + "crash\r\n" + "--" +
             boundary + "--\r\n"},
        {"no fields", {}, "--" + boundary + "--\r\n"},
    };
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        server.clearRequests();
        ponHTTPClient client;
        for (const auto &field : c.fields)
            client.addField(field.first, field.second, 0);
        uint8_t *body = nullptr;
        // buildMultipart allocates the buffer and returns its length, and freeBuffer releases it
        // and sets the pointer to null.
        const size_t length = client.buildMultipart(body, boundary.c_str());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(body), length), c.body);
        client.freeBuffer(body);
        EXPECT_EQ(body, nullptr);
        ASSERT_TRUE(
            client.fetch(server.url("/up").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
        // fetch sends exactly the bytes buildMultipart produced.
        EXPECT_EQ(server.requests().at(0).body, c.body);
    }
}

// Names, file names and contents arrive whole: long values, quotes and line breaks, and files with the
// content type of their extension.
TEST(ponHTTPClientTest, MultipartPartsArriveWhole)
{
    podoTestFolder folder;
    // The blob ends with a NUL, a CRLF and "--", so it holds binary data and text that looks like
    // a delimiter. The length argument keeps the NUL, which a plain C string would drop.
    const std::string log = pattern(30000), blob = pattern(5000) + std::string("\0\r\n--", 5);
    folder.write("Quorix.log", log);
#ifdef _WIN32
    const std::string oddName = "a b.xyz", oddNameSent = "a b.xyz"; // no quotes in Windows file names
#else
    const std::string oddName = "a\"b.xyz", oddNameSent = "a%22b.xyz";
#endif
    folder.write(oddName, blob);
    const std::string longValue = pattern(20000); // well past one part's allowance
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    ponHTTPClient client;
    client.addField("description", longValue.c_str(), 0);
    // The quote and the CRLF in this name must arrive percent-encoded, as the checks below show,
    // so the name cannot open a header line of its own.
    client.addField("quote\"d\r\nX-Evil: 1", "v", 0);
    client.addField("file", folder.path("Quorix.log").c_str(), 1);
    client.addField("other", folder.path(oddName).c_str(), 1);
    client.addField("missing", folder.path("absent.txt").c_str(), 1);
    ASSERT_TRUE(client.fetch(server.url("/up").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    const HttpRequest r = server.requests().at(0);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    const auto parts = qtest::parseMultipart(r.header("Content-Type"), r.body);
    // Five fields give five parts, in the order they were added, including the one for the missing
    // file.
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].name, "description");
    EXPECT_EQ(parts[0].data, longValue);
    EXPECT_EQ(parts[1].name, "quote%22d%0D%0AX-Evil: 1");
    EXPECT_EQ(parts[1].data, "v");
    EXPECT_EQ(r.body.find("\r\nX-Evil"), std::string::npos);
    EXPECT_EQ(parts[2].fileName, "Quorix.log");
    // The type the platform's file-type registry gives (what it is, is tested below).
    EXPECT_EQ(parts[2].contentType, narrow(podoStr(client.mimeTypeOf("Quorix.log"))));
    EXPECT_EQ(parts[2].data, log);
    EXPECT_EQ(parts[3].fileName, oddNameSent);
    // The .xyz extension names no type, so the part falls back to a plain byte stream.
    EXPECT_EQ(parts[3].contentType, "application/octet-stream");
    EXPECT_EQ(parts[3].data, blob);
    // A file that cannot be read still gives its part, empty.
    EXPECT_EQ(parts[4].fileName, "absent.txt");
    EXPECT_EQ(parts[4].data, "");
}

// A body longer than its estimate (a file that grew after it was measured) is still built whole.
TEST(ponHTTPClientTest, MultipartBodyGrowsPastItsEstimate)
{
    class Underestimating : public ponHTTPClient
    {
    public:
        // An estimate of 1 byte forces the builder to grow its buffer.
        uint64_t estimateMultipartSize() override { return 1; }
    };
    podoTestFolder folder;
    folder.write("grown.log", pattern(70000));
    ponHTTPClient plain;
    Underestimating small;
    for (ponHTTPClient *client : {&plain, static_cast<ponHTTPClient *>(&small)}) {
        client->addField("summary", pattern(9000).c_str(), 0);
        client->addField("file", folder.path("grown.log").c_str(), 1);
    }
    uint8_t *expected = nullptr, *built = nullptr;
    const size_t expectedLength = plain.buildMultipart(expected, boundary.c_str());
    const size_t length = small.buildMultipart(built, boundary.c_str());
    ASSERT_NE(built, nullptr);
    // The 9000-byte summary plus the 70000-byte file, with framing on top.
    EXPECT_GT(length, 79000u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(built), length),
              std::string(reinterpret_cast<char *>(expected), expectedLength));
    plain.freeBuffer(expected);
    small.freeBuffer(built);
}

TEST(ponHTTPClientTest, EstimateCountsPartAllowances)
{
    podoTestFolder folder;
    folder.write("f.bin", pattern(1000));
    ponHTTPClient client;
    // With no fields the estimate is zero.
    EXPECT_EQ(client.estimateMultipartSize(), 0u);
    client.addField("a", "1", 0);
    client.addField("f", folder.path("f.bin").c_str(), 1);
    client.addField("g", folder.path("absent.bin").c_str(), 1);
    // As written, the sum is one text field at 8192, the 1000-byte file plus 6144, and 6144 for
    // the file that does not exist.
    EXPECT_EQ(client.estimateMultipartSize(), 8192u + 1000u + 6144u + 6144u);
}

struct ProgressLog {
    std::vector<std::pair<uint64_t, uint64_t>> records;
    static void record(void *user, ProgressRecord *r)
    {
        // Stores each report as a (sent, total) pair.
        static_cast<ProgressLog *>(user)->records.emplace_back(r->sent, r->total);
    }
};

// The state is static because the hook reads no pointer of its own. alive answers isWindow; begin
// records the range, and position records the value.
struct WindowLog {
    static inline bool alive = true;
    static inline std::vector<std::string> steps;
    static bool hook(void *, ponProgressMessage message, uint32_t value)
    {
        switch (message) {
        case ponProgressMessage::isWindow: return alive;
        case ponProgressMessage::begin: steps.push_back("range " + std::to_string(value)); break;
        case ponProgressMessage::position: steps.push_back(std::to_string(value)); break;
        }
        return true;
    }
};

// Adds a file field that makes the whole multipart body exactly `total` bytes.
void addBodyOfSize(ponHTTPClient &client, podoTestFolder &folder, size_t total)
{
    folder.write("empty.bin", "");
    client.addField("file", folder.path("empty.bin").c_str(), 1);
    uint8_t *body = nullptr;
    const size_t frame = client.buildMultipart(body, boundary.c_str());
    client.freeBuffer(body);
    folder.write("empty.bin", pattern(total - frame));
}

TEST(ponHTTPClientTest, UploadGoesInChunksWithProgress)
{
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    podoTestFolder folder;
    const uint64_t total = 20000;

    ponHTTPClient withCallback;
    addBodyOfSize(withCallback, folder, total);
    ProgressLog progress;
    withCallback.setProgressCallback(&ProgressLog::record, &progress);
    // The handle is never dereferenced here. Because a callback is set, the window gets no steps,
    // as the check below confirms.
    withCallback.setProgressWindow(reinterpret_cast<void *>(0x1234), 1000); // the callback takes its place
    WindowLog::steps.clear();
    const ponProgressWindowHook previous = ponHTTPClient::setProgressWindowHook(&WindowLog::hook);
    ASSERT_TRUE(withCallback.fetch(server.url("/up").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0, total}, {8192, total}, {16384, total}, {20000, total}};
    EXPECT_EQ(progress.records, expected);
    EXPECT_TRUE(WindowLog::steps.empty());
    EXPECT_EQ(server.requests().at(0).body.size(), total);

    ponHTTPClient withWindow;
    addBodyOfSize(withWindow, folder, total);
    withWindow.setProgressWindow(reinterpret_cast<void *>(0x1234), 1000);
    ASSERT_TRUE(withWindow.fetch(server.url("/up").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    // Each position is sent*1000/20000 rounded down, sent first as value+1 and then as value. 8192
    // gives 409, so the steps are "410" then "409"; 16384 gives 819, and 20000 gives 1000.
    const std::vector<std::string> steps = {"range 1000", "410", "409", "820", "819", "1001", "1000"};
    EXPECT_EQ(WindowLog::steps, steps);
    EXPECT_EQ(withWindow.progressWindow(), reinterpret_cast<void *>(0x1234));

    // A handle that is no longer a window is forgotten and gets no steps.
    WindowLog::steps.clear();
    // isWindow now answers false, so the client drops the handle and sends no steps.
    WindowLog::alive = false;
    ASSERT_TRUE(withWindow.fetch(server.url("/up").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    WindowLog::alive = true;
    EXPECT_TRUE(WindowLog::steps.empty());
    EXPECT_EQ(withWindow.progressWindow(), nullptr);
    // The hook is process-wide, so the previous one is put back.
    ponHTTPClient::setProgressWindowHook(previous);
}

// Success and failure by what the server answers.
TEST(ponHTTPClientTest, ResultFollowsTheResponseStatus)
{
    TestHttpServer server([](const HttpRequest &r) {
        HttpReply reply;
        if (r.path() == "/ok") {
            reply.body = "fine";
        } else if (r.path() == "/missing") {
            reply.status = 404;
            reply.body = "<html>not here</html>";
        } else if (r.path() == "/broken") {
            reply.status = 500;
            reply.body = "<html>error</html>";
        } else if (r.path() == "/empty") {
            reply.status = 204;
        } else if (r.path() == "/moved") {
            reply.status = 302;
            reply.headers = {{"Location", "/ok"}};
            reply.body = "moved";
        } else if (r.path() == "/nowhere") {
            reply.status = 302; // a redirect without a target is not followed
        } else if (r.path() == "/silent") {
            reply.closeWithoutAnswer = true;
        }
        return reply;
    });
    struct Case {
        const char *path;
        bool result;
        int32_t lastError;
        const char *body;
    } cases[] = {
        {"/ok", true, 0, "fine"},
        {"/missing", false, 404, ""},
        {"/broken", false, 500, ""},
        {"/empty", false, 0, ""}, // no bytes: a failure, though the headers came
        {"/moved", true, 0, "fine"},
        {"/nowhere", true, ponHTTPClient::redirectNeedsConfirmation, ""},
        {"/silent", false, noAnswer, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ponHTTPClient client;
        EXPECT_EQ(client.fetch(server.url(c.path).c_str(), ponHttpRequestType::get, agent, nullptr, nullptr), c.result);
        EXPECT_EQ(client.lastError(), c.lastError);
        EXPECT_EQ(narrow(client.bodyText()), c.body);
    }

    ponHTTPClient refused;
    // closedPort gives a port where nothing listens, so the connection is refused.
    const std::string url = "http://127.0.0.1:" + std::to_string(qtest::closedPort()) + "/ok";
    EXPECT_FALSE(refused.fetch(url.c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
    EXPECT_EQ(refused.lastError(), cannotConnect);
    // resetLastError brings lastError back to 0.
    refused.resetLastError();
    EXPECT_EQ(refused.lastError(), 0);
}

TEST(ponHTTPClientTest, RefusalsAnswerThePlatformsCodes)
{
    TestHttpServer server([](const HttpRequest &) { return ok("done"); });
    // The live server's port lets the cases that connect reach openRequest.
    const uint32_t port = server.port();
    struct Case {
        const char *what;
        bool (*call)(ponHTTPClient &, uint32_t port);
        int32_t lastError;
    } cases[] = {
        {"no host", [](ponHTTPClient &c, uint32_t p) { return c.connect("", p, nullptr, nullptr, agent); }, badAddress},
        {"port 0", [](ponHTTPClient &c, uint32_t) { return c.connect("127.0.0.1", 0, nullptr, nullptr, agent); },
         badAddress},
        {"port past 65535",
         [](ponHTTPClient &c, uint32_t) { return c.connect("127.0.0.1", 65536, nullptr, nullptr, agent); }, badAddress},
        {"request unconnected", [](ponHTTPClient &c, uint32_t p) { return c.openRequest("/", ponHttpRequestType::get, p); },
         noHandle},
        {"header without a request", [](ponHTTPClient &c, uint32_t) { return c.addRequestHeader("X-Note", "v"); },
         noHandle},
        {"unknown kind",
         [](ponHTTPClient &c, uint32_t p) {
             // Kind 0 is taken here as a kind the client does not know.
             return c.connect("127.0.0.1", p, nullptr, nullptr, agent) && c.openRequest("/", 0, p);
         },
         badArgument},
        {"header name with a colon",
         [](ponHTTPClient &c, uint32_t p) {
             return c.connect("127.0.0.1", p, nullptr, nullptr, agent) &&
                    c.openRequest("/", ponHttpRequestType::get, p) && c.addRequestHeader("Bad:Name", "v");
         },
         badArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ponHTTPClient client;
        EXPECT_FALSE(c.call(client, port));
        EXPECT_EQ(client.lastError(), c.lastError);
    }
    // No refused call sends anything, even the ones that connected first.
    EXPECT_TRUE(server.requests().empty());
}

TEST(ponHTTPClientTest, FailedUploadLogsWhereItFailed)
{
    TestHttpServer server([](const HttpRequest &) {
        HttpReply reply;
        reply.status = 500;
        reply.body = "no";
        return reply;
    });
    LogCapture capture;
    ponHTTPClient client;
    client.addField("a", "1", 0);
    EXPECT_FALSE(client.fetch(server.url("/bug_report.php").c_str(), ponHttpRequestType::postMultipart, agent, nullptr,
                              nullptr));
    // The second fetch fails before anything is sent, and the client logs the platform's connect
    // code.
    const std::string url = "http://127.0.0.1:" + std::to_string(qtest::closedPort()) + "/bug_report.php";
    EXPECT_FALSE(client.fetch(url.c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    const std::vector<std::string> expected = {
        "[ERROR] ponHTTPClient::requestPostMPFD() - HttpEndRequest() failed => 000001F4 : /bug_report.php\n",
        "[ERROR] ponHTTPClient::requestPostMPFD() - HttpSendRequestEx() failed => " + hex8(cannotConnect) +
            " : /bug_report.php\n",
    };
    EXPECT_EQ(logged, expected);
}

TEST(ponHTTPClientTest, EmptyPathGoesOutAsRoot)
{
    TestHttpServer server([](const HttpRequest &) { return ok("root"); });
    ponHTTPClient client;
    // url() with no argument gives a URL without a path.
    ASSERT_TRUE(client.fetch(server.url().c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
    EXPECT_EQ(server.requests().at(0).target, "/");
}

// Cookies set by the server come back on later requests of the same client, after redirects too, and
// never reach another client.
TEST(ponHTTPClientTest, KeepsCookiesAndFollowsFormRedirects)
{
    TestHttpServer server([](const HttpRequest &r) {
        HttpReply reply;
        // "/set" answers with a cookie and a redirect to "/list".
        if (r.path() == "/set") {
            reply.status = 302;
            reply.headers = {{"Set-Cookie", "search=abc; Path=/"}, {"Location", "/list"}};
        } else {
            reply.body = "cookie:" + r.header("Cookie");
        }
        return reply;
    });
    ponHTTPClient client;
    client.addField("search", "abc", 0);
    ASSERT_TRUE(client.fetch(server.url("/set").c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr));
    EXPECT_EQ(narrow(client.bodyText()), "cookie:search=abc");
    // Clears the fields so the second post sends no body fields.
    client.clearFields();
    ASSERT_TRUE(client.fetch(server.url("/list").c_str(), ponHttpRequestType::postForm, agent, nullptr, nullptr));
    EXPECT_EQ(narrow(client.bodyText()), "cookie:search=abc");

    ponHTTPClient other;
    ASSERT_TRUE(other.fetch(server.url("/list").c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
#ifndef _WIN32 // WinINet keeps one cookie store for the whole process
    EXPECT_EQ(narrow(other.bodyText()), "cookie:");
#endif

    // The form post was answered by a redirect: the target is fetched with GET and without the body.
    const std::vector<HttpRequest> seen = server.requests();
    // The four requests are POST /set, the redirected GET /list, POST /list, and the other
    // client's GET /list.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].target, "/list");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_FALSE(seen[1].hasHeader("Content-Length"));
}

TEST(ponHTTPClientTest, ResponseToMemoryKeepsHeadersAndAtMostTheBuffer)
{
    // The body runs 5000 bytes past the client's buffer.
    const std::string big = pattern(ponHTTPClient::bufferSize + 5000);
    TestHttpServer server([&big](const HttpRequest &r) {
        HttpReply reply;
        reply.headers = {{"X-Answer", "42"}};
        reply.body = r.path() == "/big" ? big : "small";
        return reply;
    });
    ponHTTPClient client;
    ASSERT_TRUE(client.fetch(server.url("/big").c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
    EXPECT_EQ(narrow(client.bodyText()), big.substr(0, ponHTTPClient::bufferSize));
    const std::string headers = narrow(client.headersText());
    EXPECT_EQ(headers.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(headers.find("\r\nX-Answer: 42\r\n"), std::string::npos);
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
    // headersBuffer holds the same text as headersText, as UTF-16.
    EXPECT_EQ(headers, narrow(podoStr(reinterpret_cast<const char16_t *>(client.headersBuffer()))));

    // The next response replaces the last one whole.
    ASSERT_TRUE(client.fetch(server.url("/small").c_str(), ponHttpRequestType::get, agent, nullptr, nullptr));
    EXPECT_EQ(narrow(client.bodyText()), "small");
    // A NUL follows "small", so nothing of the longer earlier body is left right after it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(client.bodyBuffer()), 6), std::string("small\0", 6));
}

TEST(ponHTTPClientTest, DownloadWritesTheFileAndReportsABrokenTransfer)
{
    const std::string content = pattern(300000);
    TestHttpServer server([&content](const HttpRequest &r) {
        HttpReply reply;
        reply.body = content;
        if (r.path() == "/cut")
            reply.cutAfter = 1000;
        return reply;
    });
    podoTestFolder folder;
    ponHTTPClient client;
    ASSERT_TRUE(client.download(server.url("/file").c_str(), folder.path("got.bin").c_str(), agent, nullptr, nullptr));
    EXPECT_EQ(folder.read("got.bin"), content);
    EXPECT_EQ(narrow(client.headersText()).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(server.requests().at(0).method, "GET");

    EXPECT_FALSE(client.download(server.url("/cut").c_str(), folder.path("cut.bin").c_str(), agent, nullptr, nullptr));
    EXPECT_EQ(client.lastError(), partialBody);

    // A file that cannot be created.
    EXPECT_FALSE(
        client.download(server.url("/file").c_str(), folder.path("got.bin/inside").c_str(), agent, nullptr, nullptr));
}

#ifndef _WIN32
// Linux has no file-type registry; the transport's table stands in for it.
TEST(ponHTTPClientTest, ContentTypeByExtension)
{
    struct Case {
        const char *name, *type;
    } cases[] = {
        {"Quorix.log", "text/plain"}, {"SHOT.PNG", "image/png"},
        {"a.b.jpeg", "image/jpeg"},   {"archive.tar.gz", "application/x-gzip"},
        {"README", "application/octet-stream"}, {".txt", "text/plain"}, // no dot after the first character
        {"dir.d/file", "application/octet-stream"},
    };
    ponHTTPClient client;
    for (const Case &c : cases)
        EXPECT_EQ(narrow(podoStr(client.mimeTypeOf(c.name))), c.type) << c.name;
}
#else
// True when the registry holds a string value named "Content Type" under HKEY_CLASSES_ROOT for
// this extension.
bool registryHasContentType(const wchar_t *extension)
{
    wchar_t type[512];
    DWORD bytes = sizeof type;
    return RegGetValueW(HKEY_CLASSES_ROOT, extension, L"Content Type", RRF_RT_REG_SZ, nullptr, type, &bytes) ==
           ERROR_SUCCESS;
}

// On Windows the file-type registry alone says what an extension is; what it does not know is a plain
// byte stream.
TEST(ponHTTPClientTest, ContentTypeComesFromTheFileTypeRegistry)
{
    const wchar_t *keyName = L".quorixreport";
    HKEY key = nullptr;
    // Creating a key under HKEY_CLASSES_ROOT needs write access to the registry.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring type = L"application/x-quorix-report";
    RegSetValueExW(key, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE *>(type.c_str()),
                   static_cast<DWORD>((type.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ponHTTPClient client;
    EXPECT_EQ(narrow(podoStr(client.mimeTypeOf("crash.quorixreport"))), "application/x-quorix-report");
    // Once the key is deleted, the same lookup falls back to a plain byte stream.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, keyName);
    EXPECT_EQ(narrow(podoStr(client.mimeTypeOf("crash.quorixreport"))), "application/octet-stream");

    // Common types the registry may lack (Wine's names none of these) are not guessed.
    struct Case {
        const wchar_t *extension;
        const char *name;
    } unknown[] = {{L".log", "Quorix.log"}, {L".json", "a.json"}, {L".7z", "b.7z"}, {L".mid", "song.mid"}};
    for (const Case &c : unknown)
        if (!registryHasContentType(c.extension)) {
            EXPECT_EQ(narrow(podoStr(client.mimeTypeOf(c.name))), "application/octet-stream") << c.name;
        }
    EXPECT_EQ(narrow(podoStr(client.mimeTypeOf("README"))), "application/octet-stream");
}
#endif

TEST(ponHTTPClientTest, ListsAndOwnerValues)
{
    ponHTTPClient client;
    client.setUserText("owner note");
    EXPECT_EQ(narrow(client.userText()), "owner note");
    // userValue starts at 0.
    EXPECT_EQ(client.userValue(), 0);
    // A number field goes out as a text part holding its decimal digits.
    client.addNumberField("max_file_size", 15728640);
    uint8_t *body = nullptr;
    const size_t n = client.buildMultipart(body, "B");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(body), n),
              "--B\r\nContent-Disposition: form-data; name=\"max_file_size\"\r\n\r\n15728640\r\n--B--\r\n");
    client.freeBuffer(body);
    client.clearFields();
    podoStr encoded;
    // With no fields, buildUrlEncoded returns length 0.
    EXPECT_EQ(client.buildUrlEncoded(encoded), 0u);
    // Without a connection there is nothing to send.
    EXPECT_FALSE(client.openRequest("/x", ponHttpRequestType::get, 80));
    EXPECT_FALSE(client.request("/x", 80, 7));
}

} // namespace
