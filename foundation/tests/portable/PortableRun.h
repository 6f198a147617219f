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
// folder becomes the program's working folder.
RunOutput runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                     const std::string &folder = {});

} // namespace qtestos
