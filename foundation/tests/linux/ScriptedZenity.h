// A zenity first on PATH that records each call's arguments and answers from a list of
// "exit status|output" lines, one per call.
#pragma once

#include "foundation/tests/podoTestFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class ScriptedZenity
{
public:
    // Each call takes `seconds` before it answers, as a user does.
    explicit ScriptedZenity(const std::vector<std::string> &answers, double seconds = 0)
    {
        std::ofstream list(folder.path("answers"));
        for (const auto &a : answers)
            list << a << "\n";
        list.close();
        // Each argument ends with a NUL, each call with an empty argument.
        const std::string script = folder.path("zenity");
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << folder.path("calls") << "'; done\n"
                              << "printf '\\0' >> '" << folder.path("calls") << "'\n"
                              << (seconds > 0 ? "sleep " + std::to_string(seconds) + "\n" : std::string())
                              << "line=$(head -n 1 '" << folder.path("answers") << "')\n"
                              << "sed -i 1d '" << folder.path("answers") << "'\n"
                              << "[ -n \"${line#*|}\" ] && printf '%s\\n' \"${line#*|}\"\n"
                              << "exit ${line%%|*}\n";
        chmod(script.c_str(), 0755);
        const char *path = std::getenv("PATH");
        previous = path ? path : "";
        setenv("PATH", (folder.root.string() + ":" + previous).c_str(), 1);
    }
    ~ScriptedZenity() { setenv("PATH", previous.c_str(), 1); }
    ScriptedZenity(const ScriptedZenity &) = delete;
    ScriptedZenity &operator=(const ScriptedZenity &) = delete;

    // Each call's arguments.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> call;
        const std::string bytes = folder.read("calls");
        for (size_t at = 0; at < bytes.size();) {
            size_t end = bytes.find('\0', at);
            if (end == std::string::npos)
                end = bytes.size();
            if (end == at) {
                out.push_back(call);
                call.clear();
            } else {
                call.push_back(bytes.substr(at, end - at));
            }
            at = end + 1;
        }
        return out;
    }

    podoTestFolder folder;
    std::string previous;
};
