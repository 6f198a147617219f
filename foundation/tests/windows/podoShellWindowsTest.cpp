// The shell's open (ShellExecuteExW, with the program registered for a file type or a web address)
// and running a program with its arguments, the test program itself playing the program started.
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/platform/windows/podoWinText.h"
#include "foundation/podoShell.h"

#include "foundation/tests/podoTestFolder.h"
#include "foundation/tests/portable/PortableRun.h"
#include "foundation/tests/portable/PortableTest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace podo_shell_windows_test {

namespace fs = std::filesystem;

namespace {

using podo::platform::win::narrow;
using podo::platform::win::wide;

// This program's own arguments as the system splits its command line, without gtest's.
std::vector<std::string> ownArguments()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        std::string argument = narrow(arguments[i]);
        if (argument.rfind("--gtest_", 0) != 0)
            out.push_back(argument);
    }
    LocalFree(arguments);
    return out;
}

// A key's default text under the classes root, and what it held before (restored at the end).
class ClassesEntry
{
public:
    ClassesEntry(const std::wstring &key, const std::wstring &value) : key(key)
    {
        HKEY existing = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            existed = true;
            wchar_t text[2048] = {};
            DWORD size = sizeof text - sizeof(wchar_t);
            hadValue = RegQueryValueExW(existing, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size) ==
                       ERROR_SUCCESS;
            previous = text;
            RegCloseKey(existing);
        }
        HKEY made = nullptr;
        written = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                                  nullptr) == ERROR_SUCCESS &&
                  RegSetValueExW(made, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                 DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        if (made)
            RegCloseKey(made);
    }
    ~ClassesEntry()
    {
        if (!existed) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            return;
        }
        HKEY open = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &open) != ERROR_SUCCESS)
            return;
        if (hadValue)
            RegSetValueExW(open, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(previous.c_str()),
                           DWORD((previous.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(open, nullptr);
        RegCloseKey(open);
    }
    ClassesEntry(const ClassesEntry &) = delete;
    ClassesEntry &operator=(const ClassesEntry &) = delete;

    bool written = false;

private:
    std::wstring key;
    bool existed = false, hadValue = false;
    std::wstring previous;
};

// The test program registered as the program that opens ".qrxopen" files and web addresses: each
// open appends the program's working folder and its argument to a record.
class RecordingOpener
{
public:
    RecordingOpener()
        : command(L"\"" + wide(qtestos::thisProgram()) + L"\" --gtest_filter=OpenedProgram.RecordsWhatItOpens \"%1\""),
          type(L".qrxopen", L"Quorix.TestDocument"), opener(L"Quorix.TestDocument\\shell\\open\\command", command),
          web(L"https\\shell\\open\\command", command)
    {
        qtestos::setEnv("QUORIX_OPEN_RECORD", record.path("opened").c_str());
    }
    ~RecordingOpener()
    {
        qtestos::unsetEnv("QUORIX_OPEN_RECORD");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Quorix.TestDocument"); // the type's key, not only its command
    }
    bool registered() const { return type.written && opener.written && web.written; }

    // The records once `count` opens have written theirs (the program runs on after the open
    // returns), each "working folder|argument".
    std::vector<std::string> opened(size_t count) const
    {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            lines.clear();
            const std::string all = record.read("opened");
            for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
                lines.push_back(all.substr(at, end - at));
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return lines;
    }

private:
    podoTestFolder record;
    std::wstring command;
    ClassesEntry type, opener, web;
};

std::string nativePath(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

// The program the shell starts: records where it runs and what it was given.
TEST(OpenedProgram, RecordsWhatItOpens)
{
    const char *record = std::getenv("QUORIX_OPEN_RECORD");
    if (!record)
        GTEST_SKIP() << "started by the shell in the ShellOpen tests";
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::vector<std::string> arguments = ownArguments();
    // One line written at once, so that a reader never sees half of it.
    const std::string line = narrow(folder) + "|" + (arguments.empty() ? "" : arguments.back()) + "\n";
    FILE *out = _wfopen(wide(record).c_str(), L"ab");
    ASSERT_NE(out, nullptr);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
}

TEST(ShellOpen, StartsTheRegisteredProgramWithTheFileInItsFolder)
{
    RecordingOpener opener;
    if (!opener.registered())
        GTEST_SKIP() << "the classes root cannot be written here";
    podoTestFolder files;
    fs::create_directory(files.path("the manuals"));
    files.write("the manuals/manual; del x.qrxopen", "%PDF");
    EXPECT_TRUE(podo::shellOpen(podoStr(files.path("the manuals/manual; del x.qrxopen").c_str())));
    EXPECT_FALSE(podo::shellOpen(podoStr(files.path("missing/manual.qrxopen").c_str())))
        << "nothing is started for a missing file";
    EXPECT_TRUE(podo::shellOpen(podoStr("HTTPS://example.org/quorix?a=1&b=2")));

    std::vector<std::string> opened = opener.opened(2);
    ASSERT_EQ(opened.size(), 2u);
    // The two programs run at once and may write their records in either order.
    const std::string web = "HTTPS://example.org/quorix?a=1&b=2";
    auto argumentOf = [](const std::string &line) { return line.substr(line.find('|') + 1); };
    if (argumentOf(opened[0]) == web)
        std::swap(opened[0], opened[1]);
    // The document's folder is the working folder; the program is handed its whole path as one
    // argument.
    const std::string folder = opened[0].substr(0, opened[0].find('|'));
    EXPECT_EQ(fs::path(folder), fs::path(nativePath(files.path("the manuals")))) << opened[0];
    EXPECT_EQ(argumentOf(opened[0]), nativePath(files.path("the manuals/manual; del x.qrxopen")));
    EXPECT_EQ(argumentOf(opened[1]), web) << "a web address goes whole, its '/' kept";
}

// The program started by the RunningAProgram tests: its arguments one to a line, and the exit status
// it is asked for.
TEST(StartedProgram, EchoesItsArguments)
{
    const char *status = std::getenv("QUORIX_ECHO_STATUS");
    if (!status)
        GTEST_SKIP() << "started by the RunningAProgram tests";
    std::string out = "arguments:\n";
    for (const std::string &argument : ownArguments())
        out += "<" + argument + ">\n";
    _setmode(_fileno(stdout), _O_BINARY); // line ends as written
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::_Exit(std::atoi(status));
}

TEST(RunningAProgram, ArgumentsArriveWholeAndTheExitStatusComesBack)
{
    const std::vector<std::string> arguments = {"--gtest_filter=StartedProgram.EchoesItsArguments",
                                                "plain",
                                                "two words",
                                                "",
                                                "quote\"inside",
                                                "trailing\\",
                                                "C:\\path with\\spaces\\",
                                                "back\\\\\"slashes",
                                                "tab\there",
                                                "Jos\xC3\xA9 \xE2\x82\xAC"};
    qtestos::setEnv("QUORIX_ECHO_STATUS", "0");
    std::string output;
    EXPECT_EQ(podo::platform::runProgramOutput(qtestos::thisProgram(), arguments, output), 0);
    std::string expected = "arguments:\n";
    for (size_t i = 1; i < arguments.size(); ++i)
        expected += "<" + arguments[i] + ">\n";
    const size_t at = output.find("arguments:");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.substr(at, expected.size()), expected);
    EXPECT_TRUE(podo::platform::runProgram(qtestos::thisProgram(), {arguments[0]}));

    qtestos::setEnv("QUORIX_ECHO_STATUS", "3");
    output.clear();
    EXPECT_EQ(podo::platform::runProgramOutput(qtestos::thisProgram(), {arguments[0]}, output), 3);
    EXPECT_FALSE(podo::platform::runProgram(qtestos::thisProgram(), {arguments[0]}));
    qtestos::unsetEnv("QUORIX_ECHO_STATUS");

    EXPECT_EQ(podo::platform::runProgramOutput("quorix-no-such-program", {}, output), -1);
    EXPECT_FALSE(podo::platform::runProgram("quorix-no-such-program", {}));
    EXPECT_TRUE(podo::platform::findProgram("cmd"));
    EXPECT_FALSE(podo::platform::findProgram("quorix-no-such-program"));
}

// A save through the system's replace (MoveFileEx) keeps the old file's hidden and system attributes,
// and never replaces a read-only file (the system's own replace would, under Wine; Windows refuses it).
TEST(ReplacingAFile, KeepsHiddenAndSystemAttributesAndLeavesReadOnlyFilesAlone)
{
    struct Case {
        const char *what;
        DWORD attributes; // the old file's; 0: there is none
        uint32_t result;
        DWORD after;      // the attributes that count afterwards
    } cases[] = {
        {"a new file", 0, 0, 0},
        {"a plain file", FILE_ATTRIBUTE_NORMAL, 0, 0},
        {"a hidden file", FILE_ATTRIBUTE_HIDDEN, 0, FILE_ATTRIBUTE_HIDDEN},
        {"a hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"a read-only file", FILE_ATTRIBUTE_READONLY, ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_READONLY},
    };
    constexpr DWORD counted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        podoTestFolder folder;
        const std::wstring file = wide(folder.path("saved"));
        if (c.attributes != 0) {
            folder.write("saved", "old");
            ASSERT_TRUE(SetFileAttributesW(file.c_str(), c.attributes));
        }
        EXPECT_EQ(podo::replaceFile(podoStr(folder.path("saved").c_str()), "new", 3), c.result);
        EXPECT_EQ(folder.read("saved"), c.result == 0 ? "new" : "old");
        EXPECT_EQ(GetFileAttributesW(file.c_str()) & counted, c.after);
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        int entries = 0;
        for (const auto &entry : fs::directory_iterator(folder.root))
            entries += entry.path().filename() != "saved";
        EXPECT_EQ(entries, 0) << "no temporary left";
    }
}

} // namespace podo_shell_windows_test
