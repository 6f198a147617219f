// Running a program from a test, the same on Linux and Windows.
#pragma once

#include <string>
#include <vector>

namespace qtestos {

struct RunOutput {
    int exitCode = -1; // 128 + the signal for a program a signal ended
    std::string out;
    std::string err;
};

// Runs args[0] with the other arguments (no shell), its standard input empty and its standard output
// and error captured. Extra "NAME=value" entries replace or add environment variables; a non-empty
// folder becomes the program's working folder. With a limit, a program still running after that many
// seconds is ended by force (exit code 137 here, 255 on Windows): a fault that waits for ever fails
// its test instead of holding the run.
RunOutput runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                     const std::string &folder = {}, double limitSeconds = 0);

// The path of the running test program itself.
std::string thisProgram();

// A program started and left to run, until it is ended by force (as a kill or a power cut would end
// it) or ends by itself. Its output goes nowhere.
class RunningProgram
{
public:
    explicit RunningProgram(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    bool started() const { return process != 0; }
    // Ends the program at once, without letting it finish anything, and waits until it is gone.
    void kill();

private:
    intptr_t process = 0; // the process id, or the process handle on Windows
};

} // namespace qtestos
