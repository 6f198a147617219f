#pragma once

#include <cstdint>
#include <string>

// The system's own registry, where it has one. Keys are paths below the root ("Software\maker\product");
// `machine` picks the machine-wide root over the current user's, `view` the 32-bit (1) or 64-bit (2)
// view (0: the process's own).
namespace podo::platform {

// True when the system's registry holds the values; false where the foundation keeps them in its
// store of files (this system has no registry, or QUORIX_REGISTRY points the store elsewhere).
bool systemRegistry();

// Opens the key, creating it when missing.
bool registryCreateKey(bool machine, int view, const std::u16string &keyPath, const std::u16string &keyClass);
// A string value's UTF-16 units, without its terminator; false when the key or value is missing or
// is no string.
bool registryReadString(bool machine, int view, const std::u16string &keyPath, const std::u16string &name,
                        std::u16string &value);
// Opens the key as registryCreateKey does (a new key gets the class given) and sets the value.
bool registryWriteString(bool machine, int view, const std::u16string &keyPath, const std::u16string &keyClass,
                         const std::u16string &name, const std::u16string &value);

} // namespace podo::platform
