// No registry here: the foundation keeps registry values in its store of files.
#include "foundation/platform/podoPlatformRegistry.h"

namespace podo::platform {

bool systemRegistry() { return false; }

bool registryCreateKey(bool, int, const std::u16string &, const std::u16string &) { return false; }

bool registryReadString(bool, int, const std::u16string &, const std::u16string &, std::u16string &)
{
    return false;
}

bool registryWriteString(bool, int, const std::u16string &, const std::u16string &, const std::u16string &,
                         const std::u16string &)
{
    return false;
}

} // namespace podo::platform
