// The desktop's dialogs through zenity, run with an argument vector (no shell): its exit status tells
// the answer (0 yes or chosen, 1 no or cancelled) and the chosen file comes on its standard output.
#include "foundation/platform/podoPlatformShell.h"

#include <unistd.h>

#include <cstdlib>

namespace podo::platform {

namespace {

// "*.*" means every file, as on the system the patterns come from; letters match in either case, as
// file names there do.
std::string chooserPattern(const std::string &pattern)
{
    // Without this, the pattern would match only names that contain a dot, so the all-files filter
    // would leave out names like "README".
    if (pattern == "*.*")
        return "*";
    // Each ASCII letter becomes a bracket of its lower and upper case, and everything else is
    // copied unchanged; for example "*.txt" becomes "*.[tT][xX][tT]".
    std::string out;
    for (char c : pattern) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            char lower = char(c | 0x20), upper = char(c & ~0x20);
            out += '[';
            out += lower;
            out += upper;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// zenity splits a filter at "|" and its patterns at blanks.
std::string filterArgument(const std::pair<std::string, std::string> &filter)
{
    // A "|" inside the filter's name would split the filter, so it becomes "/"; for example
    // "Text|Docs" is shown as "Text/Docs".
    std::string name = filter.first;
    for (char &c : name)
        if (c == '|')
            c = '/';
    return "--file-filter=" + name + " | " + chooserPattern(filter.second);
}

void addOwner(std::vector<std::string> &arguments, uintptr_t owner)
{
    // An owner of zero means there is no owning window. Otherwise its number is passed in decimal,
    // and the dialog is made modal to it.
    if (owner) {
        arguments.push_back("--attach=" + std::to_string(owner));
        arguments.push_back("--modal");
    }
}

} // namespace

std::string fileChooserProgram() { return "zenity"; }

bool findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // The test is "at <= size", so the field after a trailing colon is still visited. Empty fields
    // are skipped, so an empty or unset PATH finds nothing. When end reaches size, at becomes size
    // + 1 and the loop stops.
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool chooserAsksBeforeReplacing() { return false; }

bool chooseFile(const FileChoice &choice, std::string &chosen)
{
    std::vector<std::string> arguments{"--file-selection"};
    if (choice.save)
        arguments.push_back("--save");
    arguments.push_back("--title=" + choice.title);
    if (!choice.proposedPath.empty())
        arguments.push_back("--filename=" + choice.proposedPath);
    for (const auto &filter : choice.filters)
        arguments.push_back(filterArgument(filter));
    addOwner(arguments, choice.owner);
    std::string output;
    // Cancelling or failing to run leaves chosen untouched and returns false.
    if (runProgramOutput("zenity", arguments, output) != 0)
        return false;
    // Only one trailing newline is removed. Output that is empty after that also counts as no
    // choice.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output.empty())
        return false;
    chosen = output;
    return true;
}

int32_t messageBox(uintptr_t, const std::string &, const std::string &, int32_t) { return 0; }

int askQuestion(const std::string &title, const std::string &text, uintptr_t owner)
{
    std::vector<std::string> arguments{"--question", "--title=" + title, "--text=" + text, "--no-markup",
                                       "--default-cancel"};
    addOwner(arguments, owner);
    std::string output;
    // Exit 0 maps to 1 (yes), exit 1 maps to 0 (no), and any other status, including a failure to
    // run, maps to -1.
    switch (runProgramOutput("zenity", arguments, output)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return -1;
    }
}

int enterText(const std::string &title, const std::string &prompt, std::string &text, uintptr_t owner)
{
    // Without zenity on PATH the answer is -1. On exit 0, text is replaced by the entered line;
    // otherwise it keeps its initial value, which is also offered as the default entry.
    if (!findProgram("zenity"))
        return -1;
    std::vector<std::string> arguments{"--entry", "--title=" + title, "--text=" + prompt, "--entry-text=" + text};
    addOwner(arguments, owner);
    std::string output;
    switch (runProgramOutput("zenity", arguments, output)) {
    case 0:
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        text = output;
        return 1;
    case 1:
        return 0;
    default:
        return -1;
    }
}

} // namespace podo::platform
