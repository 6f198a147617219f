// Plays the user at the desktop's own file choosers and questions: every dialog shown is recorded
// and answered in turn from a list. On Linux the desktop's dialog program is a script first on PATH;
// on Windows the system's dialogs of the thread that makes the object are read and answered through
// their windows, as a user would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qtestuser {

struct Answer {
    enum Kind { choose, cancel, yes, no };
    Kind kind;
    std::string path = {}; // choose: the file typed into the chooser
};

struct ShownDialog {
    bool question = false;
    std::string title;
    std::string text;                 // a question's text
    std::string proposedPath;         // a chooser's folder and name, '/' between folders
    std::vector<std::string> filters; // a chooser's file types, as listed
    uintptr_t owner = 0;              // the window the dialog belongs to; 0 for none
};

class ScriptedUser
{
public:
    explicit ScriptedUser(const std::vector<Answer> &answers);
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser &) = delete;
    ScriptedUser &operator=(const ScriptedUser &) = delete;

    // The dialogs shown so far, in order. A dialog shown after the answers ran out is recorded and
    // cancelled (or answered "no").
    std::vector<ShownDialog> shown();

private:
    struct State;
    std::unique_ptr<State> state;
};

// A window the dialogs can belong to: a real one where the system checks it, else a number the
// dialog program is handed.
class OwnerWindow
{
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow &) = delete;
    OwnerWindow &operator=(const OwnerWindow &) = delete;
    void *handle() const { return window; }

private:
    void *window = nullptr;
};

// A path with '/' between its folders, as the tests write them.
inline std::string slashes(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace qtestuser
