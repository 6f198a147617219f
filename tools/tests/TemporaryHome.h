// Points every folder the plug-in may touch (home, configuration, documents, the registry store)
// into one folder, so that a test, a benchmark or a fuzz run never reaches the real ones.
#pragma once

#include "foundation/tests/portable/PortableTest.h"

#include <cstdlib>
#include <string>

namespace qtest {

inline void pointFoldersAt(const std::string &home)
{
    qtestos::setEnv("HOME", home.c_str());
    qtestos::setEnv(qtestos::configFolderVariable, (home + "/config").c_str());
    qtestos::setEnv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str());
    qtestos::setEnv("QUORIX_REGISTRY", (home + "/registry").c_str());
    qtestos::setEnv("QUORIX_REGISTRY_SYSTEM", (home + "/registry-system").c_str());
}

} // namespace qtest
