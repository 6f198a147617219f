#pragma once
// Backups and safe replacement of data files.

#include "foundation/podoStr.h"
#include "foundation/podoTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// The backup name of a file: its own full name, ".", the local date and time as
// "YYYY-MM-DD HH-MM-SS", then ".bak"; serial 2 and up put " 2", " 3" ... before ".bak", so a
// second backup within the same second does not replace the first.
podoStr backupFileName(const podoStr &path, const podoTime &when, int32_t serial);

// Whether anything stands behind the name (podo::standsForSomething): a file, a folder, a device, a pipe
// or a socket, through its links. A link that leads nowhere stands for nothing yet: a save makes its file.
bool nameIsTaken(const podoStr &path);

// Moves the file at path (the file a link names, in its own folder) to the first free backup name of
// the present second; false when it does not exist, is no regular file (a folder, a device, a pipe or a
// socket is never moved) or cannot be moved.
bool moveToBackup(const podoStr &path);

// Writes data as the whole file at path (podo::replaceFile: a crash or a full disk never leaves a
// damaged file behind; a link, the file's permissions and a read-only file are respected), moving the
// old file to its backup name when asked once the new one is written. Returns 0 or the failing call's
// error code. asText writes through the text stream, whose line ends are the system's text files' own.
uint32_t writeFileReplacing(const podoStr &path, const void *data, size_t size, bool backupOld, bool asText = false);

// A user's file in a folder of the user's choosing, replaced whole without a backup
// (writeFileReplacing); a temporary an interrupted earlier save of the same file left behind is removed.
uint32_t replaceUserFile(const podoStr &path, const void *data, size_t size);

} // namespace engine
