#pragma once

#include "foundation/podoStr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class podoWnd;

// Operations on files and folders named by a path, and the two places where work is handed to the
// desktop: the open and save file dialogs, and opening a document or web address with its default
// program. All are synchronous, report success as a bool, and neither log nor show anything.
namespace podo {

bool pathExists(const podoStr &path);
// Deletes a file (a symbolic link itself, never what it points at); read-only files and folders are
// not deleted.
bool deleteFile(const podoStr &path);
// Renames atomically; an existing file at the target is replaced, never deleted beforehand.
bool moveFile(const podoStr &source, const podoStr &target);
// The file a path names: a symbolic link is followed, link after link, to the file it names (which need
// not exist yet); any other path is itself. Empty when the links go round in a loop.
podoStr followLinks(const podoStr &path);
// True when the path (through its links) names a regular file: not a folder, a device, a pipe or a socket.
bool isRegularFile(const podoStr &path);
// Whether anything stands behind the name, through its links: a file, a folder, a device, a pipe or a
// socket. A link that leads nowhere stands for nothing yet (a save makes its file); links in a loop do.
bool standsForSomething(const podoStr &path);
// Writes `size` bytes as the whole file at path, so that no crash, kill or full disk leaves a part-written
// file: into a temporary beside it (temporaryPathFor), flushed to the disk, then renamed over it. What the
// name stands for stays: a link is followed and the file it names replaced in its own folder (the link
// stays; a link that leads nowhere gets its file where it points, in a folder that must exist); the new
// file has the old one's permissions and, where the system lets the saver set them, its extended
// attributes (its access control list among them) from its creation; a read-only file is not replaced
// (the system's code for a file that cannot be written), nor anything but a regular file (a folder, a
// device, a pipe, a socket: platform::notAFileError). Another name of the same file (a hard link) keeps
// the old bytes. flags may hold podoFileFlags::textStream. beforeReplacing, when given, is called with the
// file about to be replaced once the new one is written whole; false stops the save there (code 1) and the
// old file stays. 0, or the failing call's code; no temporary is left behind on failure. A save that
// succeeds removes the temporaries that killed saves of the same file left beside it
// (removeStaleTemporaries).
uint32_t replaceFile(const podoStr &path, const void *data, size_t size, uint32_t flags = 0,
                     const std::function<bool(const podoStr &file)> &beforeReplacing = nullptr);
// Creates missing parents first; true when the folder itself was created.
bool makeFolder(const podoStr &folder);
// Creates and deletes a test file in the folder, creating the folder on the way.
bool isFolderWritable(const podoStr &folder);

// The name under which this process writes a file whole, in the file's own folder, before it takes
// the file's place: ".NAME.MARK.PID-N.tmp", hidden from folder listings by its first dot, with this
// process's mark (processMark), id and count of such names, so that no two writers share one and a
// sweep can tell whose it is.
podoStr temporaryPathFor(const podoStr &path);
// The NAME those temporaries of a file of that name carry: the name itself, or where the rest might
// not fit beside it within the 255 bytes a file name may have, its first 211 bytes (never cut inside
// a character).
std::string temporaryStem(const std::string &name);

// The parts of a file name made as temporaryPathFor makes them after the dot that hides it,
// "NAME.MARK.PID-N" and an ending of the writer's (".tmp" there).
struct TemporaryName {
    std::string stem; // NAME, as temporaryStem gave it
    std::string mark; // where PID was counted (processMark's form: 16 lower-case hex digits)
    int64_t process = 0;
    uint32_t count = 0;
};
// False for any other name: one that carries no mark (written before names carried one), has no NAME or
// another ending, or whose numbers are not plain digits, a process id of more than 9 or a count past 32 bits.
bool parseTemporaryName(const std::string &name, const std::string &ending, TemporaryName &parts);

// Removes the temporaries of replacing writes (".NAME.MARK.PID-N.tmp") in a folder whose process is gone:
// a write killed half way leaves one behind. Those of a living process are another writer's, at work, and
// those of another mark were numbered where this process cannot tell. Given a file name `of`, only that
// file's temporaries are touched (the folder may be someone else's). Without one, the whole folder is
// swept, and beside each file a link in it names, that file's own temporaries: they are the folder's
// saves too.
void removeStaleTemporaries(const podoStr &folder, const std::string &of = {});

// Deletes what the folder holds (sub-folders only when asked); stops deleting at the first failure.
// Symbolic links are deleted as links: nothing is followed.
bool deleteFolderContents(const podoStr &folder, bool includeSubfolders);
// True when the folder itself was removed. With removeEmptiedParents, each parent that is left empty is
// removed too; the climb stops at the first parent that still holds something.
bool removeFolder(const podoStr &folder, bool removeEmptiedParents, bool includeSubfolders, bool deleteContentsFirst);

// The open and save dialogs go to a hook (a window layer, or a test's script). Without one no dialog
// can be shown and the answer is "nothing chosen".
struct FileDialogRequest {
    bool save = false;
    podoStr title;
    podoStr filter;        // display text and pattern pairs, each ended by NUL, the list by a second NUL
    int filterLength = 0;  // units of the filter including its NULs
    podoStr initialFolder;
    podoStr fileName;      // the file-name field's first text
    podoStr defaultExtension;
    podoWnd *owner = nullptr;
};
using FileDialogHook = bool (*)(const FileDialogRequest &request, podoStr &chosen);
FileDialogHook setFileDialogHook(FileDialogHook hook);

bool fileDialog(bool save, podoStr &path, const podoStr &initialPath, const podoStr &extension, const podoStr &typeName,
                const podoStr &qualifier, podoWnd *owner);

// While the thread waits for a dialog that another process shows (the desktop's file chooser and its
// questions on Linux), `idle` is called about every 40 ms, so that the caller's windows keep being drawn;
// the call stays synchronous. Null removes it; returns the previous one.
using DialogWaitIdle = void (*)();
DialogWaitIdle setDialogWaitIdle(DialogWaitIdle idle);
// Calls the idle when one is set; never from within itself.
void idleWhileWaiting();
// True on a thread while it waits in fileDialog (on Windows the dialog's own loop runs the thread's
// timers meanwhile).
bool waitingForDialog();

// A line of text asked of the user (a name): `text` holds the proposal and, on true, the answer. False
// when the user cancelled. When no dialog can be shown the proposal stands and the answer is true. The
// question goes to a hook when one is set (a test's script).
using TextEntryHook = bool (*)(const podoStr &title, const podoStr &prompt, podoStr &text);
TextEntryHook setTextEntryHook(TextEntryHook hook);
bool askText(const podoStr &title, const podoStr &prompt, podoStr &text, podoWnd *owner);

// Opens a document, folder or web address with its default program (xdg-open); true when that
// program reported success. A local path with a folder part must exist.
bool shellOpen(const podoStr &pathOrAddress);

} // namespace podo
