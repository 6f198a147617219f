#include "engine/FileBackup.h"

#include "foundation/podoFile.h"
#include "foundation/podoShell.h"
#include "foundation/podoThread.h"
#include "foundation/platform/podoPlatformThread.h"


#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace engine {

namespace {

// Beyond this many backups in one second the last name is reused rather than looping on.
constexpr int32_t kMaxBackupsPerSecond = 1000;

} // namespace

podoStr backupFileName(const podoStr &path, const podoTime &when, int32_t serial)
{
    podoStr name;
    if (serial > 1)
        name.format("%s.%04d-%02d-%02d %02d-%02d-%02d %d.bak", path.getNarrow(), when.year, when.month, when.day,
                    when.hour, when.minute, when.second, serial);
    else
        name.format("%s.%04d-%02d-%02d %02d-%02d-%02d.bak", path.getNarrow(), when.year, when.month, when.day,
                    when.hour, when.minute, when.second);
    return name;
}

bool nameIsTaken(const podoStr &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path.getNarrow(), error).type() != std::filesystem::file_type::not_found &&
           !error;
}

bool moveToBackup(const podoStr &path)
{
    // The file a link names is what is kept, beside itself; the link stays and names the next save.
    const podoStr file = podo::followLinks(path);
    if (file.isEmpty() || !podo::pathExists(file))
        return false;
    const podoTime now = podo::getLocalTime();
    podoStr target;
    for (int32_t serial = 1; serial <= kMaxBackupsPerSecond; ++serial) {
        target = backupFileName(file, now, serial);
        if (!podo::pathExists(target))
            break;
    }
    return podo::moveFile(file, target);
}

uint32_t writeFileReplacing(const podoStr &path, const void *data, size_t size, bool backupOld, bool asText)
{
    const auto backUp = [](const podoStr &file) { return !podo::pathExists(file) || moveToBackup(file); };
    return podo::replaceFile(path, data, size, asText ? podoFileFlags::textStream : 0u,
                             backupOld ? std::function<bool(const podoStr &)>(backUp) : nullptr);
}

void removeStaleTemporaries(const podoStr &folder, const std::string &of)
{
    if (folder.isEmpty())
        return;
    const std::string stem = of.empty() ? std::string() : podo::temporaryStem(of);
    const std::string &mark = podo::processMark();
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder.getNarrow(), error)) {
        // Hidden by a dot before NAME; those written before names carried it are swept as well.
        const std::string name = entry.path().filename().string();
        podo::TemporaryName parts;
        if (!podo::parseTemporaryName(name[0] == '.' ? name.substr(1) : name, ".tmp", parts))
            continue;
        // Only a number counted where this process's is counted says whether its writer is gone: one of
        // another mark, or of none (written before names carried one), may be a living writer's
        // elsewhere (under Wine, in a container, on another machine sharing the folder), and is left.
        if (parts.mark != mark || (!of.empty() && parts.stem != stem))
            continue;
        if (podo::platform::processMayBeRunning(parts.process))
            continue;
        std::filesystem::remove(entry.path(), error);
    }
}

uint32_t replaceUserFile(const podoStr &path, const void *data, size_t size)
{
    // The temporaries lie beside the file a link names.
    const podoStr file = podo::followLinks(path);
    const uint32_t error = writeFileReplacing(path, data, size, false);
    if (error == 0) {
        const std::filesystem::path where(file.getNarrow());
        removeStaleTemporaries(podoStr(where.parent_path().string().c_str()), where.filename().string());
    }
    return error;
}

} // namespace engine
