// Overlapped transfers on a pipe, where a read waits for the other end: the transfer is pending
// until the bytes come, and waiting collects it.
#include "foundation/podoFile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <windows.h>

namespace {

struct SystemEvent : podoFileEvent {
    SystemEvent() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~SystemEvent() override { CloseHandle(handle); }
    void *eventHandle() const override { return handle; }
    HANDLE handle;
};

// The server end of a fresh pipe; the file under test opens the other end by name.
struct Pipe {
    explicit Pipe(DWORD bufferSize)
    {
        static LONG serial = 0;
        name = L"\\\\.\\pipe\\quorix-file-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(InterlockedIncrement(&serial));
        server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, bufferSize,
                                  bufferSize, 0, nullptr);
    }
    ~Pipe()
    {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    }
    podoStr path() const
    {
        podoStr text;
        text.setWide(reinterpret_cast<const char16_t *>(name.c_str()));
        return text;
    }
    bool connect() const { return ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
    std::wstring name;
    HANDLE server;
};

TEST(OverlappedPipe, AReadIsPendingUntilTheBytesComeAndWaitingCollectsThem)
{
    Pipe pipe(4096);
    ASSERT_NE(pipe.server, INVALID_HANDLE_VALUE);
    podoFile file(pipe.path(), podoFileFlags::read | podoFileFlags::overlapped);
    ASSERT_TRUE(file.isOpen()) << file.getError();
    ASSERT_TRUE(pipe.connect());
    SystemEvent readDone;
    file.setOverlappedEvents(&readDone, nullptr);
    EXPECT_EQ(file.readOverlapped()->event, readDone.handle);

    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 1, 5), 0u);
    EXPECT_EQ(file.getError(), 0u) << "pending is no failure";
    EXPECT_EQ(file.waitRead(0), 0u) << "nothing has come yet";
    EXPECT_EQ(WaitForSingleObject(readDone.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A read started again before the first was collected gives the first up rather than wait
    // for it: the record serves one transfer.
    EXPECT_EQ(file.read(buffer, 1, 5), 0u);
    EXPECT_EQ(file.getError(), 0u);

    DWORD sent = 0;
    ASSERT_TRUE(WriteFile(pipe.server, "hello", 5, &sent, nullptr));
    EXPECT_EQ(file.waitRead(10000), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(WaitForSingleObject(readDone.handle, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(file.waitRead(0), 5u) << "the collected transfer stays known";

    // The next read waits again, and the other end going away ends it without a failure.
    EXPECT_EQ(file.read(buffer, 1, 5), 0u);
    EXPECT_EQ(file.getError(), 0u);
    CloseHandle(pipe.server);
    pipe.server = INVALID_HANDLE_VALUE;
    EXPECT_EQ(file.waitRead(10000), 0u);
    EXPECT_EQ(file.close(), 0u);
}

TEST(OverlappedPipe, ABlockedWriteCompletesWhenTheOtherEndReadsAndCloseEndsAPendingRead)
{
    // More than the pipe holds: the write cannot complete before the other end reads.
    Pipe pipe(4096);
    ASSERT_NE(pipe.server, INVALID_HANDLE_VALUE);
    podoFile file(pipe.path(), podoFileFlags::read | podoFileFlags::write | podoFileFlags::overlapped);
    ASSERT_TRUE(file.isOpen()) << file.getError();
    ASSERT_TRUE(pipe.connect());
    SystemEvent readDone, writeDone;
    file.setOverlappedEvents(&readDone, &writeDone);

    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    size_t written = file.write(data.data(), 1, data.size());
    ASSERT_EQ(file.getError(), 0u);
    const bool pending = written == 0;
    std::string received;
    std::thread reader([&] {
        std::string piece(65536, '\0');
        DWORD got = 0;
        while (received.size() < data.size() && ReadFile(pipe.server, piece.data(), DWORD(piece.size()), &got, nullptr))
            received.append(piece.data(), got);
    });
    if (pending)
        written = file.waitWrite(INFINITE);
    reader.join();
    EXPECT_TRUE(pending) << "a full pipe holds the write back";
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(received == data) << received.size() << " bytes arrived";

    // A read nobody answers is ended by close; the record goes with it.
    char buffer[8];
    EXPECT_EQ(file.read(buffer, 1, sizeof buffer), 0u);
    EXPECT_EQ(file.getError(), 0u);
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(file.readOverlapped(), nullptr);
    DWORD sent = 0;
    EXPECT_FALSE(WriteFile(pipe.server, "x", 1, &sent, nullptr)) << "the file's end of the pipe is closed";
}

} // namespace
