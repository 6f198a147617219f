// A temporary home for a whole test process: made before the first test, every folder the
// plug-in may touch pointed into it, removed with everything in it after the last.
#pragma once

#include "tools/tests/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace qtest {

class TemporaryHomeEnvironment : public ::testing::Environment
{
public:
    // The folder is named after `prefix`; its path goes to `home`, which the process's tests read.
    TemporaryHomeEnvironment(std::string prefix, std::string &home) : prefix(std::move(prefix)), path(home) {}

    void SetUp() override
    {
        path = qtestos::makeTempFolder(prefix);
        ASSERT_FALSE(path.empty());
        pointFoldersAt(path);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

private:
    std::string prefix;
    std::string &path;
};

} // namespace qtest
