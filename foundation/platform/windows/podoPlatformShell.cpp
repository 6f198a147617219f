/*
 * Gives the foundation its file-system, known-folder and child-process services, turning each
 * narrow path into a wide one with win::widePath before calling the system. Path kinds come from
 * file attributes, and reparse points are reported as links before anything else; only
 * pathTargetKind follows them. createReplacement makes a new file that renamePath later moves over
 * the old one, retrying while another process holds the target. run builds a command line that the
 * C runtime parses back into the same arguments. runProgram and runProgramOutput differ only in
 * whether standard output is captured.
 */
#include "foundation/platform/podoPlatformShell.h"

#include "foundation/platform/windows/podoWinFolder.h"
#include "foundation/platform/windows/podoWinText.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <utility>

namespace podo::platform {

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// The order matters. A link to a folder carries both the reparse-point and the directory bits, and
// it is reported as link.
PathKind kindOfAttributes(DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::none;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return PathKind::other;
    return PathKind::file;
}

// Yields an empty string unless the system gives an absolute path, so callers need only test for
// empty. CoTaskMemFree accepts the null left by a failure.
std::string knownFolder(REFKNOWNFOLDERID id)
{
    wchar_t *path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = win::narrow(path);
    CoTaskMemFree(path);
    return isAbsolutePath(folder) ? folder : std::string();
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

// Example: "c:/x" and "\\srv\share" are absolute, but "C:x" and "/x" are not. The or with 0x20
// folds the drive letter to lower case before the range test.
bool isAbsolutePath(const std::string &path)
{
    // "C:\..." or "C:/...", and "\\server\share" (or the same with '/').
    if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && separator(path[2]))
        return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

PathKind pathKind(const std::string &path)
{
    if (path.empty())
        return PathKind::none;
    return kindOfAttributes(GetFileAttributesW(win::widePath(path).c_str()));
}

// Gives the same answer as pathKind except for links, which resolve to folder or file. A dangling
// link, or one that cannot be opened, reports none. Access 0 is enough to read the attributes, and
// backup semantics let CreateFileW open a folder as well as a file.
PathKind pathTargetKind(const std::string &path)
{
    const PathKind kind = pathKind(path);
    if (kind != PathKind::link)
        return kind;
    // What a link reaches: its target opened through it.
    HANDLE target = CreateFileW(win::widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return PathKind::none;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(target, &info);
    CloseHandle(target);
    if (!known)
        return PathKind::none;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

// A link is never reported read-only, whatever its own attribute says, and a missing path is not
// read-only.
bool isReadOnly(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(win::widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
}

// Removes a file or a link to a folder, but never a real folder: for a real folder it returns
// false without touching it.
bool removeFile(const std::string &path)
{
    if (path.empty())
        return false;
    const std::wstring native = win::widePath(path);
    // A link to a folder is removed as a folder, never its target.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(native.c_str()) != 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return DeleteFileW(native.c_str()) != 0;
}

bool removeEmptyFolder(const std::string &path)
{
    return !path.empty() && RemoveDirectoryW(win::widePath(path).c_str()) != 0;
}

bool createFolder(const std::string &path)
{
    return !path.empty() && CreateDirectoryW(win::widePath(path).c_str(), nullptr) != 0;
}

bool renamePath(const std::string &from, const std::string &to)
{
    if (from.empty() || to.empty())
        return false;
    const std::wstring source = win::widePath(from), target = win::widePath(to);
    // Another writer's rename or a reader without delete sharing holds the target for a moment:
    // the replacement waits for it (about a second at most) instead of failing the save.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        // Only access-denied and sharing errors are retried, up to attempt 100. That makes 101
        // tries, with 10 waits of 1 ms and then 90 of 10 ms, about 0.91 s of sleeping in all.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 100)
            return false;
        Sleep(attempt < 10 ? 1 : 10);
    }
}

// MoveFileEx puts the new file in the link's place: the link is not followed here.
uint32_t linkedFile(const std::string &path, std::string &file)
{
    file = path;
    return 0;
}

// Returns 0 or a system error code. CREATE_NEW fails when path already exists, so a leftover file
// is never overwritten. A read-only old file refuses the replacement with access denied. An old
// folder, or a missing old file, counts as nothing to replace.
uint32_t createReplacement(const std::string &path, const std::string &old)
{
    const DWORD existing = old.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(win::widePath(old).c_str());
    const bool replacing = existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY);
    if (replacing && (existing & FILE_ATTRIBUTE_READONLY))
        return ERROR_ACCESS_DENIED;
    // The renamed file keeps the attributes it was made with: the old file's hidden and system ones.
    const DWORD kept = replacing ? existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) : 0;
    // Share mode 0 keeps other openers out until the handle closes, which happens before
    // returning.
    HANDLE file = CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<uint32_t>(GetLastError());
    return CloseHandle(file) ? 0 : static_cast<uint32_t>(GetLastError());
}

bool createEmptyFile(const std::string &path)
{
    // CREATE_ALWAYS truncates an existing file to zero bytes.
    HANDLE file = CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    return CloseHandle(file) != 0;
}

bool listFolder(const std::string &folder, std::vector<std::string> &names)
{
    std::wstring path = win::widePath(folder);
    // An empty wide path fails at once. The dot entries are left out, and names is appended to,
    // not cleared.
    if (path.empty())
        return false;
    return win::forEachEntry(std::move(path), [&names](const WIN32_FIND_DATAW &found) {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(win::narrow(found.cFileName));
    });
}

std::string homeFolder() { return knownFolder(FOLDERID_Profile); }

std::string configFolder()
{
    // The roaming application data (%APPDATA%); a test or a portable set-up may point APPDATA elsewhere.
    std::string appData = environment("APPDATA");
    // An APPDATA that is not absolute, including an unset one, is ignored in favour of the known
    // folder.
    return isAbsolutePath(appData) ? appData : knownFolder(FOLDERID_RoamingAppData);
}

std::string documentsFolder()
{
    std::string documents = knownFolder(FOLDERID_Documents);
    return documents.empty() ? homeFolder() : documents;
}

// The store of files serves here only when a test points QUORIX_REGISTRY at one.
std::string registryUserRoot()
{
    std::string root = environment("QUORIX_REGISTRY");
    // Only an absolute value counts, so an unset or relative variable keeps the system registry in
    // use.
    return isAbsolutePath(root) ? root : std::string();
}

std::string registrySystemRoot()
{
    std::string root = environment("QUORIX_REGISTRY_SYSTEM");
    return isAbsolutePath(root) ? root : std::string();
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
void appendArgument(std::wstring &line, const std::wstring &argument)
{
    if (!line.empty())
        line += L' ';
    // An argument with no blanks or quotes goes in as it is, backslashes and all, because
    // backslashes are literal unless they come before a quote. An empty argument falls through and
    // becomes a pair of quotes.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += argument[i];
        }
    }
    line += L'"';
}

// Starts the program with its output to `output` (null: nowhere); its exit code, or -1.
int run(const std::string &program, const std::vector<std::string> &arguments, std::string *output)
{
    std::wstring line;
    appendArgument(line, win::wide(program));
    for (const std::string &argument : arguments)
        appendArgument(line, win::wide(argument));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The child's input and error output go to the null device, and so does its output when none
    // is captured. The handle is inheritable so the child can use it.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (output && !CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        CloseHandle(nul);
        return -1;
    }
    if (readEnd)
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = output ? writeEnd : nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(nul);
    // The parent's copy of the write end is closed once the child exists. ReadFile then reports
    // the end of data when the child, and anything that inherited its handles, is done with it.
    if (writeEnd)
        CloseHandle(writeEnd);
    if (!started) {
        if (readEnd)
            CloseHandle(readEnd);
        return -1;
    }
    CloseHandle(process.hThread);
    if (readEnd) {
        char buffer[4096];
        DWORD n = 0;
        // All output is read before waiting on the process, so a child that fills the pipe is
        // never left blocked while the parent waits.
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            output->append(buffer, n);
        CloseHandle(readEnd);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = DWORD(-1);
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return known ? int(code) : -1;
}

} // namespace

bool runProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    // Success means the child started and exited with code 0. Its output is discarded.
    return run(program, arguments, nullptr) == 0;
}

int runProgramOutput(const std::string &program, const std::vector<std::string> &arguments, std::string &output)
{
    return run(program, arguments, &output);
}

} // namespace podo::platform
