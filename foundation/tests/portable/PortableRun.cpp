#include "foundation/tests/portable/PortableRun.h"

#include "foundation/tests/portable/PortableTest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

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

} // namespace

RunOutput runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env,
                     const std::string &folder)
{
    RunOutput r;
    const std::string scratch = makeTempFolder("quorix-run");
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
#ifdef _WIN32
    std::wstring line = commandLineOf(args);
    std::wstring environment = environmentBlockWith(env);
    HANDLE in = inheritable("NUL", false), out = inheritable(outPath, true), err = inheritable(errPath, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring where = wide(folder);
    const std::wstring program = wide(args.empty() ? std::string() : args[0]);
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.data(), where.empty() ? nullptr : where.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        r.exitCode = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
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
{
    if (args.empty())
        return;
#ifdef _WIN32
    std::wstring line = commandLineOf(args);
    std::wstring environment = environmentBlockWith(env);
    HANDLE nul = inheritable("NUL", true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION info{};
    const std::wstring program = wide(args[0]);
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.data(), nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process = reinterpret_cast<intptr_t>(info.hProcess);
    }
    CloseHandle(nul);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        process = pid;
    posix_spawn_file_actions_destroy(&actions);
#endif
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
