// Loads the plug-in as a C++ host does (the C++ library already loaded), makes one instance, closes it, unloads the module and exits, after setting
// the allocator up so that a block of the plug-in's own thread-local data, were the loader to
// allocate one, would start 16 bytes into a page: where the leak check run at exit takes the
// two words before it for a header of an old C library and reads far outside the block.
#include "host/vst24abi.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

intptr_t host(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float) { return opcode == audioMasterVersion ? 2400 : 0; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " PLUGIN\n";
        return 2;
    }
    // A C++ host has used its streams by now (and so set up the C++ library's locale caches).
    std::ostringstream used;
    used << 1.5 << 2 << true;
    // Blocks of the size the loader asks for a module's thread-local data: those 16 bytes into a
    // page are freed, the others held until the end, so that the next blocks of that size (with
    // no quarantine) come from the first; more than loading the module and making the instance
    // take first.
    std::vector<void *> others, atSixteen;
    for (int i = 0; i < 3000000 && atSixteen.size() < 30000; ++i) {
        void *p = std::malloc(40);
        (reinterpret_cast<uintptr_t>(p) % 4096 == 16 ? atSixteen : others).push_back(p);
    }
    for (void *p : atSixteen)
        std::free(p);

    // The pixel library the plug-in's drawing library uses keeps tables from its start-up until the
    // process ends, which the leak check counts as lost once it is unloaded: held here, as a host
    // that draws with it holds it.
    dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL);
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::cerr << dlerror() << "\n";
        return 1;
    }
    auto entry = reinterpret_cast<AEffect *(*)(audioMasterCallback)>(dlsym(module, "VSTPluginMain"));
    AEffect *effect = entry ? entry(host) : nullptr;
    if (!effect) {
        std::cerr << "no instance\n";
        return 1;
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose(module);
    for (void *p : others)
        std::free(p);
    return 0;
}
