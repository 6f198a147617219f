/*
 * Registry values are kept either in the system's registry, when systemRegistry() reports one, or
 * in a store of files: one ".reg" file per key under a per-user or system-wide root, one escaped
 * "name=value" line per value. openKey makes a key (a system key with its class, or an empty
 * file), readValue hands back a value as UTF-16 bytes and readString turns those into a podoStr.
 * writeString reads the whole file, changes one value and writes the file anew through
 * replaceFile. storeMutex orders every read-modify-write of the store within the process.
 */
#include "foundation/windRegistry.h"

#include "foundation/platform/podoPlatformRegistry.h"
#include "foundation/platform/podoPlatformShell.h"
#include "foundation/podoShell.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

// Only the file store uses this; a key opened in the system's registry carries an empty path.
struct windRegistryKey {
    std::string file; // where the key's values are kept (the store of files)
};

namespace {

// Serialises read-modify-write of the store within the process; the write itself is an atomic rename.
std::mutex storeMutex;

// Checked against the key path's length: UTF-8 bytes in keyFile, UTF-16 units in keyPath.
constexpr size_t maxKeyPath = 1024; // characters of "Software\maker\product"
// readString's stack buffer, 2048 UTF-16 units; a longer value fails to read.
constexpr size_t readStringBytes = 4096;

// A null podoStr, or one with no narrow text, gives an empty string.
std::string narrow(const podoStr *s)
{
    const char *text = s ? s->getNarrow() : nullptr;
    return text ? std::string(text) : std::string();
}

// One path component of the store: never a separator, "." or "..".
std::string component(const std::string &word)
{
    // Example: "a/b" becomes "a_b" and ".." becomes "_..", so a name can never step outside the
    // store's folder.
    std::string out;
    for (char c : word)
        out += (c == '/' || c == '\\') ? '_' : c;
    if (out == "." || out == "..")
        out = "_" + out;
    return out;
}

// The file holding a key; empty when the key path is too long or there is no store.
std::string keyFile(const std::string &root, bool machine, const podoStr *maker, const podoStr *product)
{
    // Example: maker "M" and product "P" under the user's root give
    // "root/HKEY_CURRENT_USER/Software/M/P.reg". With only one given, that one alone is used; with
    // neither, the file is ".../Software.reg".
    if (root.empty())
        return std::string();
    std::string m = narrow(maker), p = narrow(product);
    std::string keyPath = "Software";
    if (maker && product)
        keyPath += "\\" + m + "\\" + p;
    else if (maker || product)
        keyPath += "\\" + (maker ? m : p);
    if (keyPath.size() > maxKeyPath)
        return std::string();
    std::string file = root + (machine ? "/HKEY_LOCAL_MACHINE/Software" : "/HKEY_CURRENT_USER/Software");
    if (maker && product)
        file += "/" + component(m) + "/" + component(p);
    else if (maker || product)
        file += "/" + component(maker ? m : p);
    return file + ".reg";
}

// The low 16 bits pick the root (zero: machine) and the high 16 the view; 0x10001 is the current
// user in view 1.
bool isMachine(windRegistrySelector selector) { return (selector & 0xFFFF) == 0; }
int viewOf(windRegistrySelector selector) { return (selector >> 16) & 0xFFFF; }

// "Software\maker\product" for the system's registry; empty when too long.
std::u16string keyPath(const podoStr *maker, const podoStr *product)
{
    // A null word is skipped; a word with no wide text still adds its separator, as an empty
    // component.
    std::u16string path = u"Software";
    for (const podoStr *word : {maker, product})
        if (word) {
            const char16_t *wide = word->getWide();
            path += u"\\";
            path += wide ? wide : u"";
        }
    return path.size() > maxKeyPath ? std::u16string() : path;
}

std::u16string wide(const podoStr &text)
{
    const char16_t *w = text.getWide();
    return w ? std::u16string(w) : std::u16string();
}

// Backslash, LF and CR are always escaped so that each entry stays on one line. '=' is escaped
// only in names, because parseLine splits at the first unescaped '=' and a value may keep it raw:
// name "a=b" is written "a\=b".
std::string escape(const std::string &text, bool name)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=':
            if (name) {
                out += "\\=";
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
    return out;
}

// Splits "name=value" at the first unescaped '=' and undoes the escapes; false for a broken line.
bool parseLine(const std::string &line, std::string &name, std::string &value)
{
    std::string *target = &name;
    name.clear();
    value.clear();
    bool split = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Any escaped character other than n and r stands for itself, so "\=" reads as "=". A lone
        // backslash at the line's end is kept as it is.
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            *target += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else if (c == '=' && !split) {
            split = true;
            target = &value;
        } else {
            *target += c;
        }
    }
    // A line with no '=' is rejected, and readFile skips it.
    return split;
}

std::map<std::string, std::string> readFile(const std::string &file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file, std::ios::binary);
    std::string line, name, value;
    // A missing file reads as no values; where a name repeats, the later line wins.
    while (std::getline(in, line))
        if (parseLine(line, name, value))
            values[name] = value;
    return values;
}

bool ensureParent(const std::string &file)
{
    // Every folder prefix is created, the search starting at index 1 so that a leading '/' is not
    // made on its own. createFolder's results are not checked: success is judged only by whether
    // the parent is a folder at the end.
    size_t slash = file.find_last_of('/');
    for (size_t at = file.find('/', 1); at != std::string::npos && at <= slash; at = file.find('/', at + 1))
        podo::platform::createFolder(file.substr(0, at));
    return podo::platform::pathTargetKind(file.substr(0, slash)) == podo::platform::PathKind::folder;
}

bool writeFile(const std::string &file, const std::map<std::string, std::string> &values)
{
    if (!ensureParent(file))
        return false;
    std::string text;
    for (const auto &[name, value] : values)
        text += escape(name, true) + '=' + escape(value, false) + '\n';
    // replaceFile returns 0 on success. The whole file is rewritten, its lines sorted by name in
    // the map's order.
    return podo::replaceFile(podoStr(file.c_str()), text.data(), text.size()) == 0;
}

// The value as the store holds it (UTF-8); for the machine root the per-user file wins over the
// system-wide one.
bool findValue(windRegistrySelector selector, const podoStr *maker, const podoStr *product, const podoStr &valueName,
               std::string &value)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string name = narrow(&valueName);
    bool machine = isMachine(selector);
    // The per-user root is searched first. For a user key the second root is empty, which keyFile
    // turns into an empty path, and it is skipped.
    for (const std::string &root : {podo::platform::registryUserRoot(),
                                    machine ? podo::platform::registrySystemRoot() : std::string()}) {
        std::string file = keyFile(root, machine, maker, product);
        if (file.empty())
            continue;
        auto values = readFile(file);
        auto it = values.find(name);
        if (it != values.end()) {
            value = it->second;
            return true;
        }
    }
    return false;
}

} // namespace

windRegistryKey *windRegistry::openKey(windRegistrySelector selector, const podoStr *maker, const podoStr *product,
                                       const podoStr &keyClass)
{
    // In the system's registry the key is made with its class there; the handle returned carries
    // no file.
    if (podo::platform::systemRegistry()) {
        const std::u16string path = keyPath(maker, product);
        if (path.empty() ||
            !podo::platform::registryCreateKey(isMachine(selector), viewOf(selector), path, wide(keyClass)))
            return nullptr;
        return new windRegistryKey{};
    }
    std::lock_guard<std::mutex> lock(storeMutex);
    std::string file = keyFile(podo::platform::registryUserRoot(), isMachine(selector), maker, product);
    if (file.empty())
        return nullptr;
    // An existing file is kept as it is. Otherwise an empty file is written so that the key
    // exists.
    if (podo::platform::pathTargetKind(file) != podo::platform::PathKind::file && !writeFile(file, {}))
        return nullptr;
    return new windRegistryKey{file};
}

void windRegistry::closeKey(windRegistryKey *key) { delete key; }

bool windRegistry::readValue(windRegistrySelector selector, const podoStr *maker, const podoStr *product,
                             const podoStr &valueName, void *buffer, uint32_t &byteSize)
{
    podoStr text;
    if (podo::platform::systemRegistry()) {
        const std::u16string path = keyPath(maker, product);
        std::u16string value;
        if (path.empty() || !podo::platform::registryReadString(isMachine(selector), viewOf(selector), path,
                                                                wide(valueName), value))
            return false;
        text.setWide(value.c_str(), int(value.size()));
    } else {
        std::string value;
        if (!findValue(selector, maker, product, valueName, value))
            return false;
        text.setNarrow(value.c_str(), int(value.size()));
    }
    const char16_t *wide = text.getWide();
    size_t bytes = size_t(text.wideLength()) * sizeof(char16_t);
    // On entry byteSize is the buffer's capacity. On return it is the bytes needed, with no
    // terminator counted ("abc" gives 6), even when the read fails. A null buffer therefore asks
    // only for the size.
    uint32_t capacity = byteSize;
    byteSize = uint32_t(bytes);
    if (!buffer || bytes > capacity)
        return false;
    if (bytes)
        std::memcpy(buffer, wide, bytes);
    return true;
}

bool windRegistry::readString(windRegistrySelector selector, const podoStr *maker, const podoStr *product,
                              const podoStr &valueName, podoStr *out)
{
    char16_t buffer[readStringBytes / sizeof(char16_t)];
    uint32_t size = sizeof buffer;
    if (!readValue(selector, maker, product, valueName, buffer, size))
        return false;
    if (out) {
        // The text stops at the first null unit, should the value hold one.
        size_t units = size / sizeof(char16_t), n = 0;
        while (n < units && buffer[n] != 0)
            ++n;
        out->setWide(buffer, int(n));
    }
    return true;
}

bool windRegistry::writeString(windRegistrySelector selector, const podoStr *maker, const podoStr *product,
                               const podoStr &valueName, const podoStr &value)
{
    // The class a key gets when the write creates it.
    const podoStr keyClass("REG_SZ");
    // The system's registry takes the class with the write. The file store gets it through
    // openKey, which creates the file if needed.
    if (podo::platform::systemRegistry()) {
        const std::u16string path = keyPath(maker, product);
        return !path.empty() && podo::platform::registryWriteString(isMachine(selector), viewOf(selector), path,
                                                                    wide(keyClass), wide(valueName), wide(value));
    }
    windRegistryKey *key = openKey(selector, maker, product, keyClass);
    if (!key)
        return false;
    // The lock is taken only after openKey has returned, because openKey locks storeMutex itself
    // and std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(storeMutex);
    auto values = readFile(key->file);
    values[narrow(&valueName)] = narrow(&value);
    bool ok = writeFile(key->file, values);
    closeKey(key);
    return ok;
}
