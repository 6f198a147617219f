// What tests need of the system beyond the standard library, the same on Linux and Windows:
// temporary folders, environment variables. Tests include this instead of the POSIX calls.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace qtestos {

// A fresh folder under the system's temporary folder ("prefix-" and six letters); empty when none
// could be made.
inline std::string makeTempFolder(const std::string &prefix = "quorix-test")
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % (sizeof letters - 1)];
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder, error))
            return folder.generic_string();
    }
    return std::string();
}

inline void setEnv(const char *name, const char *value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void unsetEnv(const char *name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Thread priorities in the system's own terms: a nice value here (higher is slower), a priority on
// Windows (higher is faster).
#ifdef _WIN32
constexpr int slowerPriorityStep = -1;
#else
constexpr int slowerPriorityStep = 1;
#endif

// The environment variable naming the user's configuration folder, where the plug-in's user folder is
// made by default.
#ifdef _WIN32
constexpr const char *configFolderVariable = "APPDATA";
#else
constexpr const char *configFolderVariable = "XDG_CONFIG_HOME";
#endif

// The separator between the folders of PATH.
#ifdef _WIN32
constexpr char pathListSeparator = ';';
#else
constexpr char pathListSeparator = ':';
#endif

} // namespace qtestos
