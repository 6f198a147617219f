// An upload's progress on the system's progress bar: a window on the test's thread, which takes
// messages while the upload runs on another thread, as an owner's user-interface thread would.
#include "crashreport/ponHTTPClient.h"

#include "crashreport/tests/TestHttpServer.h"
#include "foundation/tests/podoTestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using qtest::HttpReply;
using qtest::HttpRequest;
using qtest::TestHttpServer;

const podoStr agent("ponHTTPClient");

// What the bar is told, in order.
std::vector<std::string> told;
WNDPROC barProcedure = nullptr;
bool closeAtFirstStep = false;

LRESULT CALLBACK recordingBar(HWND bar, UINT message, WPARAM w, LPARAM l)
{
    if (message == PBM_SETRANGE)
        told.push_back("range " + std::to_string(LOWORD(l)) + ".." + std::to_string(HIWORD(l)));
    if (message == PBM_SETPOS) {
        told.push_back(std::to_string(w));
        if (closeAtFirstStep && told.size() == 2)
            PostMessageW(GetParent(bar), WM_CLOSE, 0, 0); // the user closes the window
    }
    return CallWindowProcW(barProcedure, bar, message, w, l);
}

// A window holding a progress bar that starts as a marquee, the way an owner shows work of unknown
// length before the upload begins.
class ProgressWindow
{
public:
    ProgressWindow()
    {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        frame = CreateWindowExW(0, L"STATIC", L"Sending the report", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_MARQUEE, 10, 10, 380, 24, frame,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
        told.clear();
        if (bar)
            barProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingBar)));
        pump();
    }
    ~ProgressWindow()
    {
        if (IsWindow(frame))
            DestroyWindow(frame);
    }

    // Runs the upload on a thread of its own and takes this thread's messages until it ends.
    bool upload(ponHTTPClient &client, const std::string &url)
    {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread sender([&] {
            result = client.fetch(url.c_str(), ponHttpRequestType::postMultipart, agent, nullptr, nullptr);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pump();
        }
        sender.join();
        pump();
        return result;
    }

    static void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // The bar's colour at a share of its width, as drawn now.
    COLORREF colourAt(double share) const
    {
        RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT area{};
        GetClientRect(bar, &area);
        HDC dc = GetDC(bar);
        const COLORREF colour = GetPixel(dc, int(area.right * share), area.bottom / 2);
        ReleaseDC(bar, dc);
        return colour;
    }

    HWND frame = nullptr, bar = nullptr;
};

std::string pattern(size_t n)
{
    std::string text(n, 0);
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// A file field that makes the whole multipart body exactly `total` bytes.
void addBodyOfSize(ponHTTPClient &client, podoTestFolder &folder, size_t total)
{
    folder.write("report.bin", "");
    client.addField("file", folder.path("report.bin").c_str(), 1);
    uint8_t *body = nullptr;
    const size_t frame = client.buildMultipart(body, ponHTTPClient::multipartBoundary);
    client.freeBuffer(body);
    folder.write("report.bin", pattern(total - frame));
}

HttpReply ok()
{
    HttpReply reply;
    reply.body = "done";
    return reply;
}

} // namespace

TEST(ProgressWindow, TheBarShowsTheUploadFromEmptyToFull)
{
    TestHttpServer server([](const HttpRequest &) { return ok(); });
    podoTestFolder folder;
    ProgressWindow window;
    ASSERT_NE(window.bar, nullptr);
    const COLORREF empty = window.colourAt(0.95);

    ponHTTPClient client;
    addBodyOfSize(client, folder, 20000);
    client.setProgressWindow(window.bar, 1000);
    ASSERT_TRUE(window.upload(client, server.url("/up")));
    EXPECT_EQ(server.requests().at(0).body.size(), 20000u);

    // Chunks of 8192, 8192 and 3616 bytes: each step one past its place and back, so that the bar
    // draws it at once.
    EXPECT_EQ(told, (std::vector<std::string>{"range 0..1000", "410", "409", "820", "819", "1001", "1000"}));
    const LONG_PTR style = GetWindowLongPtrW(window.bar, GWL_STYLE);
    EXPECT_EQ(style & PBS_MARQUEE, 0) << "no longer a marquee";
    EXPECT_EQ(style & PBS_SMOOTH, PBS_SMOOTH);
    EXPECT_EQ(SendMessageW(window.bar, PBM_GETPOS, 0, 0), 1000);
    EXPECT_EQ(SendMessageW(window.bar, PBM_GETRANGE, FALSE, 0), 1000);
    // Drawn full: the fill reaches the right end, where the empty bar showed its track.
    EXPECT_EQ(window.colourAt(0.95), window.colourAt(0.05));
    EXPECT_NE(window.colourAt(0.95), empty);
    EXPECT_EQ(client.progressWindow(), window.bar);
}

TEST(ProgressWindow, ClosingTheWindowLeavesTheUploadToFinishAndTheWindowIsForgotten)
{
    TestHttpServer server([](const HttpRequest &) { return ok(); });
    podoTestFolder folder;
    ProgressWindow window;
    ASSERT_NE(window.bar, nullptr);
    ponHTTPClient client;
    addBodyOfSize(client, folder, 40000);
    client.setProgressWindow(window.bar, 1000);
    closeAtFirstStep = true;
    const bool sent = window.upload(client, server.url("/up"));
    closeAtFirstStep = false;
    EXPECT_TRUE(sent);
    EXPECT_FALSE(IsWindow(window.frame)) << "closed at the first step";
    EXPECT_EQ(server.requests().at(0).body.size(), 40000u) << "the whole report went";

    // The next upload finds no window: it is forgotten and nothing is sent to its handle.
    told.clear();
    ASSERT_TRUE(window.upload(client, server.url("/up")));
    EXPECT_EQ(client.progressWindow(), nullptr);
    EXPECT_TRUE(told.empty());
}
