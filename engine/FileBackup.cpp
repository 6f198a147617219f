#include "engine/FileBackup.h"

#include "foundation/podoFile.h"
#include "foundation/podoShell.h"
#include "foundation/podoThread.h"
#include "foundation/platform/podoPlatformThread.h"


#include <cerrno>
#include <filesystem>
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
    if (!podo::pathExists(path))
        return false;
    const podoTime now = podo::getLocalTime();
    podoStr target;
    for (int32_t serial = 1; serial <= kMaxBackupsPerSecond; ++serial) {
        target = backupFileName(path, now, serial);
        if (!podo::pathExists(target))
            break;
    }
    return podo::moveFile(path, target);
}

uint32_t writeFileReplacing(const podoStr &path, const void *data, size_t size, bool backupOld, bool asText)
{
    // Named per process and write, so that two writers of one file never share a temporary.
    const podoStr temporary = podo::temporaryPathFor(path);
    podoFile file;
    uint32_t error = file.open(temporary, podoFileFlags::write | podoFileFlags::create |
                                              (asText ? podoFileFlags::textStream : 0u));
    if (error != 0)
        return error;
    if (size > 0 && file.write(data, 1, size) != size)
        error = file.getError() != 0 ? file.getError() : 1;
    const uint32_t closed = file.close(true);
    if (error == 0)
        error = closed;
    if (error == 0 && backupOld && podo::pathExists(path) && !moveToBackup(path))
        error = 1;
    if (error == 0 && !podo::moveFile(temporary, path))
        error = 1;
    if (error != 0)
        podo::deleteFile(temporary);
    return error;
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
    const uint32_t error = writeFileReplacing(path, data, size, false);
    if (error == 0) {
        const std::filesystem::path where(path.getNarrow());
        removeStaleTemporaries(podoStr(where.parent_path().string().c_str()), where.filename().string());
    }
    return error;
}

} // namespace engine
