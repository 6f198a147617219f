/*
 * Registers a global test environment that gives the process a temporary home, and exposes its
 * path.
 */
#include "host/tests/TestHome.h"

#include "tools/tests/TemporaryHomeEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace qtest {

namespace {

std::string home;

const auto *registered = ::testing::AddGlobalTestEnvironment(new TemporaryHomeEnvironment("quorix-test", home));

} // namespace

const std::string &testHome() { return home; }

} // namespace qtest
