// The user at zenity: answers become its exit status and output, its arguments what was shown.
#include "foundation/tests/podoScriptedUser.h"

#include "foundation/tests/linux/ScriptedZenity.h"

namespace qtestuser {

namespace {

// Turns each Answer into the "status|output" line ScriptedZenity reads: choose gives status 0 with
// the path printed (choosing "/a/b.ptn" gives "0|/a/b.ptn"), yes gives 0 with nothing printed, and
// cancel and no both give status 1, so the caller cannot tell them apart.
std::vector<std::string> zenityAnswers(const std::vector<Answer> &answers)
{
    std::vector<std::string> lines;
    for (const Answer &a : answers) {
        switch (a.kind) {
        case Answer::choose: lines.push_back("0|" + a.path); break;
        case Answer::yes: lines.push_back("0|"); break;
        case Answer::cancel:
        case Answer::no: lines.push_back("1|"); break;
        }
    }
    return lines;
}

// True when the argument starts with the option, with value set to the rest ("--title=Export" with
// "--title=" gives "Export"); on no match value is left as it was.
bool takeOption(const std::string &argument, const char *option, std::string &value)
{
    const std::string prefix = option;
    if (argument.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

} // namespace

// Building the ScriptedZenity puts the scripted zenity first on PATH until this State, and so the
// ScriptedUser, is destroyed.
struct ScriptedUser::State {
    explicit State(const std::vector<Answer> &answers) : zenity(zenityAnswers(answers)) {}
    ScriptedZenity zenity;
};

ScriptedUser::ScriptedUser(const std::vector<Answer> &answers) : state(std::make_unique<State>(answers)) {}

// Defined here, where State is a complete type, as the unique_ptr holding it needs for deletion.
ScriptedUser::~ScriptedUser() = default;

std::vector<ShownDialog> ScriptedUser::shown()
{
    std::vector<ShownDialog> out;
    // Each recorded call becomes one ShownDialog; arguments matching none of the prefixes, such as
    // --save or --modal, are skipped, and a filter keeps only its text before " | ", so "Patterns
    // (*.ptn) | *.[pP][tT][nN]" gives "Patterns (*.ptn)".
    for (const std::vector<std::string> &call : state->zenity.calls()) {
        ShownDialog dialog;
        std::string value;
        for (const std::string &argument : call) {
            if (argument == "--question")
                dialog.question = true;
            else if (takeOption(argument, "--title=", value))
                dialog.title = value;
            else if (takeOption(argument, "--text=", value))
                dialog.text = value;
            else if (takeOption(argument, "--filename=", value))
                dialog.proposedPath = value;
            else if (takeOption(argument, "--file-filter=", value))
                dialog.filters.push_back(value.substr(0, value.find(" | ")));
            else if (takeOption(argument, "--attach=", value))
                dialog.owner = uintptr_t(std::stoull(value));
        }
        out.push_back(dialog);
    }
    return out;
}

// zenity is handed the number; nothing checks that a window has it.
OwnerWindow::OwnerWindow() : window(reinterpret_cast<void *>(uintptr_t(0x2a00001))) {}

OwnerWindow::~OwnerWindow() = default;

} // namespace qtestuser
