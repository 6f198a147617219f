#include "engine/FileBackup.h"

#include "foundation/podoFile.h"
#include "foundation/podoShell.h"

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

bool nameIsTaken(const podoStr &path) { return podo::standsForSomething(path); }

bool moveToBackup(const podoStr &path)
{
    // The file a link names is what is kept, beside itself; the link stays and names the next save.
    const podoStr file = podo::followLinks(path);
    if (file.isEmpty() || !podo::isRegularFile(file))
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

uint32_t replaceUserFile(const podoStr &path, const void *data, size_t size)
{
    return writeFileReplacing(path, data, size, false);
}

} // namespace engine
