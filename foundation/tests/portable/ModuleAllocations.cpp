#include "foundation/tests/portable/ModuleAllocations.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace qtestos {

namespace {

std::atomic<void (*)()> seenHook{nullptr};

void noteOne()
{
    if (void (*seen)() = seenHook.load())
        seen();
}

void *seenMalloc(size_t size)
{
    noteOne();
    return std::malloc(size);
}

void *seenCalloc(size_t count, size_t size)
{
    noteOne();
    return std::calloc(count, size);
}

void *seenRealloc(void *block, size_t size)
{
    noteOne();
    return std::realloc(block, size);
}

void *seenAlignedMalloc(size_t size, size_t alignment)
{
    noteOne();
    return _aligned_malloc(size, alignment);
}

char *seenStrdup(const char *text)
{
    noteOne();
    return _strdup(text);
}

void *standInFor(const char *name)
{
    struct Entry {
        const char *name;
        void *standIn;
    };
    const Entry entries[] = {
        {"malloc", reinterpret_cast<void *>(&seenMalloc)},
        {"calloc", reinterpret_cast<void *>(&seenCalloc)},
        {"realloc", reinterpret_cast<void *>(&seenRealloc)},
        {"_aligned_malloc", reinterpret_cast<void *>(&seenAlignedMalloc)},
        {"_strdup", reinterpret_cast<void *>(&seenStrdup)},
    };
    for (const Entry &e : entries)
        if (std::strcmp(e.name, name) == 0)
            return e.standIn;
    return nullptr;
}

} // namespace

bool routeModuleAllocations(const std::string &modulePath, void (*seen)())
{
    const std::string name = modulePath.substr(modulePath.find_last_of("/\\") + 1);
    HMODULE module = GetModuleHandleA(name.c_str());
    if (!module)
        return false;
    seenHook = seen;
    auto *base = reinterpret_cast<uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return false;
    int routed = 0;
    for (auto *library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress); library->Name;
         ++library) {
        if (_stricmp(reinterpret_cast<const char *>(base + library->Name), "msvcrt.dll") != 0)
            continue;
        // The names of the imports, and beside them the slots the loader filled with addresses.
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            void *standIn = standInFor(reinterpret_cast<const char *>(byName->Name));
            if (!standIn)
                continue;
            DWORD previous = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &previous))
                continue;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(standIn);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
            ++routed;
        }
    }
    return routed > 0;
}

} // namespace qtestos
