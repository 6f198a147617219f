// Windows: a DLL links its own C++ runtime, so the operator new a test program replaces is not the
// DLL's. What the DLL allocates still comes from the system's C runtime (msvcrt.dll), through its
// import table: pointing those imports at stand-ins lets a test see every allocation the DLL makes.
#pragma once

#include <string>

namespace qtestos {

// Makes each C runtime allocation (malloc, calloc, realloc, _aligned_malloc, _strdup) the loaded
// module at `modulePath` makes itself call `seen` first. True when its imports were pointed at the
// stand-ins; false when the module is not loaded or imports none of them. Stays until the module is
// unloaded; `seen` must be safe on any thread.
bool routeModuleAllocations(const std::string &modulePath, void (*seen)());

} // namespace qtestos
