/*
 * Starts one private Xvfb server for the whole test run as a gtest global environment, points
 * DISPLAY at it, and stops it at the end. It also gives the tests helpers to start programs, wait
 * for them and poll a condition. SetUp learns the display number from a pipe the server writes to.
 * Each program goes through posix_spawnp with the current environ, so any program started after
 * SetUp sees the new DISPLAY.
 */
#include <gtest/gtest.h>
// gtest comes first: the X11 headers define macros that clash with it.
#include "xvfbEnvironment.h"


#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qgui::test {

namespace {

// Holds ":N" once SetUp succeeded; it stays empty before SetUp or if SetUp failed.
std::string display;

int spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Returns -1 when the spawn fails; PATH is searched for args[0].
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child keeps only the write end, whose number it is given as the -displayfd argument.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        // -displayfd: the server picks a free display number and writes it to the pipe.
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-dpi", "120",
                     "-nolisten", "tcp", "-noreset"},
                    &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(devnull);
        // The parent closes its write end so that read sees end of file, rather than blocking, if
        // the server exits without writing.
        close(fds[1]);
        ASSERT_GT(pid, 0) << "Xvfb could not be started";
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Reads one byte at a time, waiting up to 100 ms per poll, until a newline, end of file or
        // 120 seconds; the digits read so far form the number.
        while (std::chrono::steady_clock::now() < deadline) {
            if (poll(&pfd, 1, 100) > 0) {
                char c;
                ssize_t n = read(fds[0], &c, 1);
                if (n <= 0 || c == '\n') break;
                number += c;
            }
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
    void TearDown() override {
        if (pid <= 0) return;
        // A server that does not end on its own soon is killed: once, on a loaded machine, one hung
        // after the tests had passed until the run's time limit.
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 20 ms for up to 10 seconds, then kills the server and reaps it with a
        // blocking wait.
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

const std::string& xvfbDisplay() { return display; }

int startProgram(const std::vector<std::string>& argv) { return spawn(argv, nullptr); }

// Gives the exit status, or -1 for a bad pid, a failed wait or a child ended by a signal.
int waitProgram(int pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProgram(const std::vector<std::string>& argv) { return waitProgram(startProgram(argv)); }

bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // done is checked before each step, so a condition that already holds runs no step; false
    // means the deadline passed first.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qgui::test
