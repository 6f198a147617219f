// The command-line host rendering where a display could show the plug-in's message boxes: here on the
// private Xvfb of the toolkit's window tests, on Windows on the display Wine runs on.
#include <gtest/gtest.h>

#include "engine/tests/plugin/HostRun.h"
#include "engine/tests/plugin/SineLibrary.h"
#include "tools/tests/TestSupport.h"
#ifndef _WIN32
#include "gui/tests/x11/xvfbEnvironment.h"
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A render that waited for a click is ended by force after this long; one that does not wait ends in a
// few seconds, even under Wine on a loaded machine.
constexpr double kLongerThanAnyRender = 120;

}  // namespace

// A library file damaged beside a library that plays makes the plug-in show "Samples file is damaged."
// as it loads. Without --editor nobody is there to click: the host answers the box as its default
// button would, its text reaches standard error, and the render ends by itself and writes its file,
// where it waited for a click until it was killed, writing nothing.
TEST(HostWithADisplay, ARenderNeverWaitsForSomeoneToAnswerThePluginsBoxes)
{
  const qtest::HostRun host;
  const std::string &plugins = host.plugins, &out = host.out;
  qtest::writeSineLibraryWithOnePatch(plugins + "/");
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::copy_file(plugins + "/000 Test.smp", plugins + "/001 Cut.smp");
  std::filesystem::resize_file(plugins + "/001 Cut.smp", 100);
  std::vector<std::string> display;
#ifndef _WIN32
  display.push_back("DISPLAY=" + qgui::test::xvfbDisplay());
#endif
  const auto r = host.render(host.song(0), display, kLongerThanAnyRender);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Samples file is damaged."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("001 Cut.smp"), std::string::npos) << r.err;
  const qtest::Wav written = qtest::readWav(out);
  ASSERT_TRUE(written.ok);
  float loudest = 0;
  for (float v : written.left) loudest = std::max(loudest, std::abs(v));
  EXPECT_GT(loudest, 0.1f) << "the library beside the damaged file plays";
}
