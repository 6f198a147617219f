#include "foundation/tests/portable/PortableRun.h"

#include "foundation/tests/portable/PortableTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace qtestos {

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The variables of this process, without those an extra entry replaces, then the extra entries.
std::vector<std::string> environmentWith(const std::vector<std::string> &current, const std::vector<std::string> &env)
{
    std::vector<std::string> out;
    for (const std::string &entry : current) {
        const std::string name = entry.substr(0, entry.find('=', 1) + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string &x) { return x.compare(0, name.size(), name) == 0; }))
            out.push_back(entry);
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

#ifdef _WIN32
std::wstring wide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void appendArgument(std::wstring &line, const std::wstring &argument)
{
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE inheritable(const std::string &path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The arguments as one command line, quoted as the C runtime splits it again.
std::wstring commandLineOf(const std::vector<std::string> &args)
{
    std::wstring line;
    for (const std::string &a : args)
        appendArgument(line, wide(a));
    return line;
}

// This process's environment with `env` laid over it, as CreateProcessW takes a block.
std::wstring environmentBlockWith(const std::vector<std::string> &env)
{
    std::vector<std::string> current;
    if (wchar_t *block = GetEnvironmentStringsW()) {
        for (const wchar_t *e = block; *e; e += wcslen(e) + 1)
            current.push_back(narrow(e));
        FreeEnvironmentStringsW(block);
    }
    std::wstring environment;
    for (const std::string &entry : environmentWith(current, env)) {
        environment += wide(entry);
        environment += L'\0';
    }
    environment += L'\0';
    return environment;
}
#endif

// Starts args[0] with the other arguments and `env` laid over this process's environment, its input
// empty and its output and error into the files (nowhere where a path is empty), in `folder` where one
// is given: the process id, or the process handle on Windows; 0 where it did not start.
intptr_t start(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &outPath,
               const std::string &errPath, const std::string &folder)
{
    if (args.empty())
        return 0;
#ifdef _WIN32
    std::wstring line = commandLineOf(args);
    std::wstring environment = environmentBlockWith(env);
    HANDLE in = inheritable("NUL", false);
    HANDLE out = inheritable(outPath.empty() ? "NUL" : outPath, true);
    HANDLE err = inheritable(errPath.empty() ? "NUL" : errPath, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::wstring where = wide(folder);
    const std::wstring program = wide(args[0]);
    intptr_t process = 0;
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.data(), where.empty() ? nullptr : where.c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        process = reinterpret_cast<intptr_t>(info.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return process;
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const auto &[fd, path] : {std::pair{1, &outPath}, std::pair{2, &errPath}}) {
        if (path->empty())
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addopen(&actions, fd, path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> current;
    for (char **e = environ; *e; ++e)
        current.push_back(*e);
    std::vector<std::string> entries = environmentWith(current, env);
    std::vector<char *> envp;
    for (auto &e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : 0;
#endif
}

} // namespace

RunOutput runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env,
                     const std::string &folder, double limitSeconds)
{
    RunOutput r;
    const std::string scratch = makeTempFolder("quorix-run");
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
    if (const intptr_t process = start(args, env, outPath, errPath, folder)) {
#ifdef _WIN32
        const HANDLE handle = reinterpret_cast<HANDLE>(process);
        if (WaitForSingleObject(handle, limitSeconds > 0 ? DWORD(limitSeconds * 1000) : INFINITE) != WAIT_OBJECT_0) {
            TerminateProcess(handle, 255);
            WaitForSingleObject(handle, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(handle, &code);
        r.exitCode = int(code);
        CloseHandle(handle);
#else
        int status = 0;
        if (limitSeconds > 0) {
            // Asked every 10 ms: the limit only bounds a fault, it measures nothing.
            for (double waited = 0; waitpid(pid_t(process), &status, WNOHANG) == 0; waited += 0.01) {
                if (waited >= limitSeconds) {
                    ::kill(pid_t(process), SIGKILL);
                    waitpid(pid_t(process), &status, 0);
                    break;
                }
                usleep(10000);
            }
        } else {
            waitpid(pid_t(process), &status, 0);
        }
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    }
    r.out = readAll(outPath);
    r.err = readAll(errPath);
#ifdef _WIN32
    // Programs write text with CRLF here; the tests read lines as on Linux.
    for (std::string *text : {&r.out, &r.err})
        for (size_t at; (at = text->find("\r\n")) != std::string::npos;)
            text->erase(at, 1);
#endif
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return r;
}

std::string thisProgram()
{
#ifdef _WIN32
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return n > 0 && n < std::size(path) ? narrow(path) : std::string();
#else
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
#endif
}

RunningProgram::RunningProgram(const std::vector<std::string> &args, const std::vector<std::string> &env)
    : process(start(args, env, {}, {}, {}))
{
}

RunningProgram::~RunningProgram() { kill(); }

void RunningProgram::kill()
{
    if (!process)
        return;
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(process);
    TerminateProcess(handle, 137);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
#else
    ::kill(pid_t(process), SIGKILL);
    int status = 0;
    waitpid(pid_t(process), &status, 0);
#endif
    process = 0;
}

} // namespace qtestos
