// The desktop's dialogs through zenity: the arguments it is run with, and what happens without it.
#include "foundation/podoShell.h"
#include "foundation/podoWnd.h"

#include "foundation/tests/linux/ScriptedZenity.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace podo_zenity_test {

namespace {

bool exportPatterns(podoStr &path, podoWnd *owner = nullptr)
{
    return podo::fileDialog(true, path, podoStr("/home/me/patterns/last.ptn"), podoStr(".ptn"), podoStr("Patterns"),
                            podoStr(""), owner);
}

// PATH without any program for the test's duration.
class NoPrograms
{
public:
    NoPrograms()
    {
        const char *path = std::getenv("PATH");
        previous = path ? path : "";
        setenv("PATH", empty.root.c_str(), 1);
    }
    ~NoPrograms() { setenv("PATH", previous.c_str(), 1); }

private:
    podoTestFolder empty;
    std::string previous;
};

std::vector<std::string> boxes;
int32_t recordBox(podoWnd *, const podoStr &, const podoStr &text, int32_t)
{
    boxes.push_back(text.getNarrow());
    return podo::idOk;
}

int idles = 0;
bool nestedDialogAnswered = false;
void countIdle()
{
    ++idles;
    // A dialog asked for while one is waited for (a handler run from the idle) is refused at once.
    podoStr path;
    nestedDialogAnswered |= exportPatterns(path);
}

} // namespace

// While the chooser is open the caller's windows are drawn: the idle runs again and again, the call
// stays synchronous and answers with the file chosen, and no second dialog opens meanwhile.
TEST(Zenity, TheCallerIdlesWhileTheChooserIsOpen)
{
    podoTestFolder music;
    ScriptedZenity zenity({"0|" + music.path("groove.ptn")}, 0.4);
    idles = 0;
    nestedDialogAnswered = false;
    const podo::DialogWaitIdle previous = podo::setDialogWaitIdle(countIdle);
    podoStr path("start.ptn");
    const bool chosen = exportPatterns(path);
    podo::setDialogWaitIdle(previous);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(std::string(path.getNarrow()), music.path("groove.ptn"));
    EXPECT_GE(idles, 4) << "about every 40 ms of the 400";
    EXPECT_FALSE(nestedDialogAnswered);
    EXPECT_EQ(zenity.calls().size(), 1u) << "one dialog";
}

TEST(Zenity, ChooserAndQuestionArguments)
{
    podoTestFolder music;
    music.write("groove.ptn", "old");
    ScriptedZenity zenity({"0|" + music.path("groove"), "1|", "1|"});
    podoWnd owner(reinterpret_cast<void *>(uintptr_t(0x2a00001)));
    podoStr path("start.ptn");
    EXPECT_FALSE(exportPatterns(path, &owner)) << "the replace question cancelled, the chooser too";

    const auto calls = zenity.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Patterns match letters in either case, as file names on the system they come from do.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--file-selection", "--save", "--title=Export Patterns",
                                                  "--filename=/home/me/patterns/start.ptn",
                                                  "--file-filter=Patterns (*.ptn) | *.[pP][tT][nN]",
                                                  "--file-filter=Any Type (*.*) | *", "--attach=44040193", "--modal"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--question", "--title=Export Patterns",
                                                  "--text=groove.ptn already exists.\nDo you want to replace it?",
                                                  "--no-markup", "--default-cancel", "--attach=44040193", "--modal"}));
    EXPECT_EQ(calls[2][3], "--filename=" + music.path("groove.ptn"));
}

// Without the chooser nothing is chosen and nothing blocks, and the user is told why once, not at
// every click; told again should the chooser come and go again.
TEST(Zenity, WithoutItNothingIsChosenAndTheUserIsToldOnce)
{
    boxes.clear();
    podo::MessageBoxHook before = podo::setMessageBoxHook(recordBox);
    podoStr chosen("start.ptn");
    {
        ScriptedZenity zenity({"1|"});
        EXPECT_FALSE(exportPatterns(chosen));
    }
    for (int round = 0; round < 2; ++round) {
        {
            NoPrograms none;
            EXPECT_FALSE(exportPatterns(chosen));
            EXPECT_FALSE(exportPatterns(chosen));
            EXPECT_STREQ(chosen.getNarrow(), "start.ptn");
        }
        ScriptedZenity zenity({"1|"});
        EXPECT_FALSE(exportPatterns(chosen));
    }
    podo::setMessageBoxHook(before);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("zenity"), std::string::npos) << boxes[0];
}

} // namespace podo_zenity_test

namespace podo_zenity_test {

namespace {

// Whether the process is gone: no such process, or one that has ended and waits to be collected.
bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// Waits for what `done` says, up to a minute (a loaded machine); its last answer.
bool within(const std::function<bool()> &done)
{
    for (int i = 0; i < 600; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

} // namespace

// A host killed while its plug-in's file chooser is open (by any signal, SIGKILL too) takes the chooser
// with it: the dialog program does not stay on the screen with no one to answer.
TEST(Zenity, AKilledHostTakesItsDialogWithIt)
{
    podoTestFolder folder;
    const std::string pidFile = folder.path("dialog.pid");
    const std::string script = folder.path("zenity");
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pidFile << ".part'\nmv '" << pidFile << ".part' '" << pidFile
                          << "'\nexec sleep 600\n";
    chmod(script.c_str(), 0755);
    const char *path = std::getenv("PATH");
    const std::string previous = path ? path : "";
    setenv("PATH", (folder.root.string() + ":" + previous).c_str(), 1);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        podoStr chosen;
        exportPatterns(chosen);
        _exit(0);
    }
    setenv("PATH", previous.c_str(), 1);
    const bool opened = within([&] { return std::filesystem::exists(pidFile); });
    pid_t dialog = 0;
    if (opened)
        std::ifstream(pidFile) >> dialog;
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    ASSERT_TRUE(opened && dialog > 0) << "the dialog never started";
    EXPECT_TRUE(within([&] { return processGone(dialog); })) << "the dialog outlived its host";
    if (!processGone(dialog))
        kill(dialog, SIGKILL);
}

} // namespace podo_zenity_test
