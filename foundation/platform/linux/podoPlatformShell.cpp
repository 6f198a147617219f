#include "foundation/platform/podoPlatformShell.h"
#include "foundation/podoShell.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char **environ;

namespace podo::platform {

namespace {

PathKind kindOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return PathKind::file;
    if (S_ISDIR(st.st_mode))
        return PathKind::folder;
    if (S_ISLNK(st.st_mode))
        return PathKind::link;
    return PathKind::other;
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isAbsolute(const std::string &path) { return !path.empty() && path[0] == '/'; }

// The old file's extended attributes onto the new one, each that the system lets this process set: the
// user's own attributes and the access control list, which decides who may read the file where the
// permission bits alone would let its group in (the group bits then stand for the list's mask). The
// system's and security attributes the saver may not set stay as the system makes them for a new file.
void copyExtendedAttributes(const std::string &from, int to)
{
    const ssize_t listed = llistxattr(from.c_str(), nullptr, 0);
    if (listed <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(listed));
    const ssize_t length = llistxattr(from.c_str(), names.data(), names.size());
    if (length <= 0)
        return;
    std::vector<char> value;
    for (size_t at = 0; at < size_t(length);) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(size_t(size));
        const ssize_t got = size > 0 ? lgetxattr(from.c_str(), name, value.data(), value.size()) : 0;
        if (got < 0)
            continue;
        fsetxattr(to, name, value.data(), size_t(got), 0);
    }
}

} // namespace

bool isAbsolutePath(const std::string &path) { return isAbsolute(path); }

PathKind pathKind(const std::string &path)
{
    struct stat st{};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return PathKind::none;
    return kindOf(st);
}

PathKind pathTargetKind(const std::string &path)
{
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return PathKind::none;
    return kindOf(st);
}

bool isReadOnly(const std::string &path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool removeFile(const std::string &path) { return !path.empty() && unlink(path.c_str()) == 0; }
bool removeEmptyFolder(const std::string &path) { return !path.empty() && rmdir(path.c_str()) == 0; }
bool createFolder(const std::string &path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

bool renamePath(const std::string &from, const std::string &to)
{
    return !from.empty() && !to.empty() && rename(from.c_str(), to.c_str()) == 0;
}

uint32_t linkedFile(const std::string &path, std::string &file)
{
    file = path;
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st{};
        if (file.empty() || lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(file.c_str(), target.data(), target.size());
        if (length < 0 || size_t(length) >= target.size())
            return length < 0 ? static_cast<uint32_t>(errno) : ENAMETOOLONG;
        std::string next(target.data(), size_t(length));
        // A relative link names a file from the link's own folder.
        const size_t slash = file.rfind('/');
        if (!isAbsolute(next) && slash != std::string::npos)
            next = file.substr(0, slash + 1) + next;
        file = next;
    }
    file.clear();
    return ELOOP;
}

uint32_t createReplacement(const std::string &path, const std::string &old)
{
    struct stat st{};
    const bool replacing = !old.empty() && stat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (replacing) {
        // The owner's own word (no write permission) counts also where the system would let us write.
        if ((st.st_mode & S_IWUSR) == 0)
            return EACCES;
        if (faccessat(AT_FDCWD, old.c_str(), W_OK, AT_EACCESS) != 0)
            return static_cast<uint32_t>(errno);
    }
    const mode_t mode = replacing ? (st.st_mode & 0777) : 0666;
    // Made with no more than the old bits (the umask may narrow them), so never readable by more people
    // in between; then given exactly the old bits.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return static_cast<uint32_t>(errno);
    uint32_t error = replacing && fchmod(fd, mode) != 0 ? static_cast<uint32_t>(errno) : 0;
    if (error == 0 && replacing)
        copyExtendedAttributes(old, fd);
    if (close(fd) != 0 && error == 0)
        error = static_cast<uint32_t>(errno);
    if (error != 0)
        unlink(path.c_str());
    return error;
}

bool createEmptyFile(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    return close(fd) == 0;
}

bool listFolder(const std::string &folder, std::vector<std::string> &names)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (struct dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

std::string homeFolder()
{
    std::string home = environment("HOME");
    if (isAbsolute(home))
        return home;
    struct passwd entry{};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return std::string();
}

std::string configFolder()
{
    std::string config = environment("XDG_CONFIG_HOME");
    if (isAbsolute(config))
        return config;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string documentsFolder()
{
    std::string home = homeFolder();
    std::string documents = environment("XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        // The user's folder names, as the desktop writes them: XDG_DOCUMENTS_DIR="$HOME/Documents"
        std::string config = configFolder();
        if (!config.empty()) {
            std::ifstream in(config + "/user-dirs.dirs");
            for (std::string line; std::getline(in, line);) {
                const std::string key = "XDG_DOCUMENTS_DIR=";
                if (line.compare(0, key.size(), key) != 0)
                    continue;
                std::string value = line.substr(key.size());
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                if (value.compare(0, 5, "$HOME") == 0)
                    value = home.empty() ? std::string() : home + value.substr(5);
                documents = value;
            }
        }
    }
    if (isAbsolute(documents))
        return documents;
    return home;
}

std::string registryUserRoot()
{
    std::string root = environment("QUORIX_REGISTRY");
    if (isAbsolute(root))
        return root;
    std::string config = configFolder();
    return config.empty() ? std::string() : config + "/quorix-registry";
}

std::string registrySystemRoot()
{
    std::string root = environment("QUORIX_REGISTRY_SYSTEM");
    if (isAbsolute(root))
        return root;
    return "/etc/xdg/quorix-registry";
}

namespace {

std::vector<char *> argumentVector(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The program's file: a name with a folder as it is, else the first executable of that name in a
// folder of PATH; empty when there is none.
std::string programFile(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : std::string();
    const std::string folders = environment("PATH");
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        const std::string file = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat st{};
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return file;
        at = end + 1;
    }
    return std::string();
}

int waitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool runProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv = argumentVector(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's chatter is not ours to show; its exit status is the answer.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    return waitExit(pid) == 0;
}

int runProgramOutput(const std::string &program, const std::vector<std::string> &arguments, std::string &output)
{
    // Everything the child needs is made before it exists: between fork and exec it may only make calls
    // that take no lock (another thread of a host may hold the allocator's).
    const std::string file = programFile(program);
    if (file.empty())
        return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<char *> argv = argumentVector(program, arguments);
    const pid_t parent = getpid();
    const pid_t pid = nothing < 0 ? -1 : fork();
    if (pid == 0) {
        // The dialog ends with whoever waits for it: a host killed while its plug-in's file chooser is
        // open takes the chooser with it. (The signal follows this thread, which waits for the dialog.)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127); // the waiter is already gone
        dup2(nothing, 0);
        dup2(fds[1], 1);
        dup2(nothing, 2);
        execve(file.c_str(), argv.data(), environ);
        _exit(127);
    }
    if (nothing >= 0)
        close(nothing);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        // The caller's windows are drawn while the program (a dialog) runs.
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, 40);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            idleWhileWaiting();
            continue;
        }
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    return waitExit(pid);
}

bool openDocument(const std::string &target) { return runProgram("xdg-open", {target}); }

} // namespace podo::platform
