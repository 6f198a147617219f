// The global configuration file, the skin choice and the backups of data files.
#include "engine/Quorix.h"

#include "engine/QuorixEditorLink.h"
#include "engine/FileBackup.h"
#include "foundation/podoFile.h"
#include "foundation/podoLog.h"

#include <atomic>
#include <cstring>

using namespace engine;

namespace {

podoStr configurationPath(const podoStr &userFolder) { return userFolder + kConfigurationFileName; }

// Set when the file is there but its bytes could not be read (permissions, a folder in its
// place, a failing disk): the defaults play, and no save may put them over the user's file.
std::atomic<bool> configurationFileUnread{false};
std::atomic<bool> unreadFileSaveLogged{false};

} // namespace

void Quorix::resetConfiguration()
{
    podoSyncCriticalBlock lock(&instanceLock);
    EngineWriteBlock shared(engineSharedLock());
    resetConfigurationBlock(sharedConfiguration());
}

int32_t Quorix::loadConfiguration()
{
    // Only the header and one block are ever read: a larger size field reads nothing more.
    uint8_t bytes[kConfigurationFileSize];
    size_t length = 0;
    const podoStr path = configurationPath(getUserPath());
    configurationFileUnread.store(false);
    unreadFileSaveLogged.store(false);
    {
        podoFile file;
        uint32_t error = file.open(path, podoFileFlags::read | podoFileFlags::fileOnly);
        if (error == 0) {
            length = file.read(bytes, 1, sizeof bytes);
            error = file.getError();
            file.close();
        }
        if (error != 0) {
            if (nameIsTaken(path)) {
                configurationFileUnread.store(true);
                podo::logMessage(4, true, "%s cannot be read [%08X]: the settings start at their defaults and the "
                                 "file is kept as it is", path.getNarrow(), error);
            }
            return fileNotAccessible;
        }
    }
    std::string damage;
    int32_t result = fileOk;
    {
        podoSyncCriticalBlock lock(&instanceLock);
        EngineWriteBlock shared(engineSharedLock());
        result = parseConfigurationFile(bytes, length, sharedConfiguration(), &damage);
    }
    if (result == fileOk && !damage.empty())
        podo::logMessage(4, true, "%s is damaged: %s", path.getNarrow(), damage.c_str());
    return result;
}

int32_t Quorix::saveConfiguration()
{
    uint8_t bytes[kConfigurationFileSize];
    {
        // Only the shared block is read: the instance's own render goes on meanwhile.
        EngineReadBlock shared(engineSharedLock());
        encodeConfigurationFile(sharedConfiguration(), bytes);
    }
    const podoStr path = configurationPath(getUserPath());
    if (configurationFileUnread.load() && nameIsTaken(path)) {
        if (!unreadFileSaveLogged.exchange(true))
            podo::logMessage(4, true, "%s was not read at start: not overwritten, the settings of this session are "
                             "not saved", path.getNarrow());
        return fileNotAccessible;
    }
    const uint32_t error = writeFileReplacing(path, bytes, sizeof bytes, false);
    if (error != 0) {
        podo::logMessage(4, true, "file not created : %s [%08X]", path.getNarrow(), error);
        return fileNotAccessible;
    }
    return fileOk;
}

void Quorix::getConfiguration(ConfigurationBlock *out)
{
    if (!out)
        return;
    podoSyncCriticalBlock lock(&instanceLock);
    EngineReadBlock shared(engineSharedLock());
    std::memcpy(out, &sharedConfiguration(), sizeof(ConfigurationBlock));
}

void Quorix::setConfiguration(const ConfigurationBlock *in)
{
    if (!in)
        return;
    {
        podoSyncCriticalBlock lock(&instanceLock);
        EngineWriteBlock shared(engineSharedLock());
        std::memcpy(&sharedConfiguration(), in, sizeof(ConfigurationBlock));
        makeConfigurationSafe(sharedConfiguration());
    }
    saveConfiguration();
}

void Quorix::changeSkin(const podoStr &skinName, int32_t zoom)
{
    if (!skinName.isEmpty()) {
        const char *name = nullptr;
        {
            podoSyncCriticalBlock lock(&instanceLock);
            EngineWriteBlock shared(engineSharedLock());
            ConfigurationBlock &configuration = sharedConfiguration();
            std::memset(configuration.skinName, 0, sizeof configuration.skinName);
            copyName(configuration.skinName, sizeof configuration.skinName, skinName.getNarrow());
            makeConfigurationSafe(configuration);
            name = configuration.skinName;
        }
        saveConfiguration(); // holding no lock: the render never waits for the disk
        // The name lives in the process-wide block, so the pointer stays valid for the editor.
        if (instrumentEditor)
            postEditorText(tag::SkinName, name);
    }
    if (zoom > 0)
        postEditorInt(tag::Zoom, zoom);
}

bool Quorix::backupFile(podoFile &file)
{
    const podoStr path = file.path();
    file.close();
    return moveToBackup(path);
}
