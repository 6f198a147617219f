// The Windows editor as a user meets it: quorix-host.exe shows Quorix.dll's editor under Wine on the
// display quorix.sh windows starts, xdotool plays the user, and what the window shows is compared with
// the Linux editor driven the same way on the same display. Run by quorix.sh windows only (it needs the
// Windows build): QUORIX_WINE names Wine, QUORIX_WINDOWS_BUILD the build folder.
#include "gui/CBitmap.h"
#include "foundation/tests/portable/PortableTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace qgui;

int startProgram(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int waitProgram(int pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProgram(const std::vector<std::string> &argv) { return waitProgram(startProgram(argv)); }

std::string variable(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// A folder for the test's files, removed with the object.
struct Folder {
    std::string path = qtestos::makeTempFolder("quorix-editor-wine");
    ~Folder() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// A picture's pixels as 0xRRGGBB.
struct Picture {
    std::unique_ptr<IDrawSurface> surface;
    CPixelBuffer pixels;
    explicit Picture(const std::string &path) : surface(drawBackend().loadPNG(path))
    {
        if (surface && !surface->lockPixels(pixels))
            surface.reset();
    }
    ~Picture()
    {
        if (surface)
            surface->unlockPixels(false);
    }
    bool loaded() const { return surface != nullptr; }
    int width() const { return pixels.width; }
    int height() const { return pixels.height; }
    uint32_t at(int x, int y) const { return pixels.at(x, y) & 0xFFFFFF; }
};

int distance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// The share of pixels (of all, or of a rectangle's) that differ by more than 10 % of full scale once both
// pictures are blurred over 2 pixels (a box of 5 × 5): what the eye would call different, beyond the
// rasterizers' own shading.
double differingShare(const Picture &a, const Picture &b, int left = 0, int top = 0, int right = -1, int bottom = -1)
{
    if (right < 0)
        right = a.width();
    if (bottom < 0)
        bottom = a.height();
    auto blurred = [](const Picture &p, int x, int y, int shift) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                sum += int((p.at(std::clamp(x + dx, 0, p.width() - 1), std::clamp(y + dy, 0, p.height() - 1)) >> shift) &
                           0xFF);
        return sum / 25.0;
    };
    int differing = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int shift : {0, 8, 16})
                if (std::abs(blurred(a, x, y, shift) - blurred(b, x, y, shift)) > 25.5) {
                    ++differing;
                    break;
                }
    return double(differing) / (double(right - left) * (bottom - top));
}

// A Standard MIDI File of one track at 480 ticks a quarter and 120 BPM: key 60 held on channel 1 for
// 20 seconds.
void writeHeldNoteSong(const std::string &path)
{
    const std::vector<uint8_t> track = {0x00, 0x90, 60, 100, 0x83, 0x60, 0xB0, 7, 127, 0x81, 0x92, 0x20, 0x80, 60, 0,
                                        0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                 uint8_t(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
}

class EditorUnderWine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wine = variable("QUORIX_WINE");
        build = variable("QUORIX_WINDOWS_BUILD");
        if (wine.empty() || build.empty() || variable("DISPLAY").empty())
            GTEST_SKIP() << "run by quorix.sh windows, on a display, with the Windows build";
        ASSERT_FALSE(dir.path.empty());
        // The pointer away from the window: what it rests on would show in the LCD.
        ASSERT_EQ(runProgram({"xdotool", "mousemove", "5000", "5000"}), 0);
    }
    // The host under Wine, or on Linux, with its arguments before the plug-in.
    std::vector<std::string> windowsHost(std::vector<std::string> arguments) const
    {
        std::vector<std::string> argv = {wine, build + "/tools/quorix-host.exe"};
        for (std::string &a : arguments) {
            // Files are named on drive Z:, where Wine shows the Linux file system.
            if (!a.empty() && a[0] == '/')
                a = "Z:" + a;
            argv.push_back(a);
        }
        argv.push_back(build + "/plugin/Quorix.dll");
        return argv;
    }
    // `configuration`, when given, is the Linux plug-in's folder of settings.
    static std::vector<std::string> linuxHost(std::vector<std::string> arguments, const std::string &configuration = "")
    {
        std::vector<std::string> argv = {QUORIX_HOST_EXE};
        if (!configuration.empty())
            argv.insert(argv.begin(), {"env", "XDG_CONFIG_HOME=" + configuration});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(QUORIX_PLUGIN);
        return argv;
    }
    // Starts the host, waits until its window shows the editor ready (the host names it so once the
    // editor has idled at its page and size) and has the keyboard, plays `user` (xdotool commands acting
    // on the window "%1", run by sh) and waits for the host to end. A busy machine can take long to get
    // there: the wait is bounded far above that, for a host that never shows its window.
    static int drive(const std::vector<std::string> &host, const std::string &user)
    {
        const int pid = startProgram(host);
        if (pid <= 0)
            return -1;
        const int played =
            runProgram({"sh", "-c",
                        "timeout 300 xdotool search --sync --onlyvisible --name '^quorix-host$' windowfocus --sync %1 " +
                            user + " && xdotool mousemove 5000 5000"});
        // A user who could not finish may have left a menu open, which would keep the host for ever.
        if (played != 0)
            kill(pid, SIGKILL);
        const int ended = waitProgram(pid);
        return played != 0 ? 100 + played : ended;
    }

    Folder dir;
    std::string wine, build;
};

// The Windows plug-in's settings, which a session saves into the Wine prefix's user folder, taken away
// with the object as they were found away: each session starts from the defaults (shortcuts off).
struct FreshWindowsSettings {
    std::vector<std::filesystem::path> files;
    FreshWindowsSettings()
    {
        std::string prefix = variable("WINEPREFIX");
        if (prefix.empty())
            prefix = variable("HOME") + "/.wine";
        std::error_code error;
        for (const auto &user : std::filesystem::directory_iterator(prefix + "/drive_c/users", error))
            files.push_back(user.path() / "AppData/Roaming/Kestrane/Quorix/Quorix.con");
        removeAll();
    }
    ~FreshWindowsSettings() { removeAll(); }
    void removeAll() const
    {
        for (const auto &f : files) {
            std::error_code error;
            std::filesystem::remove(f, error);
        }
    }
};

// A click on a channel's number button travels through the window, the frame, the dispatch and the
// engine, and the row looks switched off after the next idle.
TEST_F(EditorUnderWine, AClickOnAChannelButtonSwitchesTheChannelOffAndItsRowShowsIt)
{
    const std::string shot = dir.file("click.png");
    // The number button of channel 2 lies at (31, 52), 14 × 18; its mode button at (57, 55), 10 × 13.
    ASSERT_EQ(drive(windowsHost({"--editor", "20", "--screenshot", shot}), "mousemove --window %1 38 61 click 1"), 0);
    Picture picture(shot);
    ASSERT_TRUE(picture.loaded());
    ASSERT_EQ(picture.width(), 745) << "at 100 %, the system's 96 pixels per logical inch";
    constexpr int blur = 12;
    // Channel 2 against channel 3, which stays on: the button the click toggled, and the mode button
    // that only the engine's answer redraws.
    EXPECT_GT(distance(picture.at(33, 54), picture.at(33, 80)), blur);
    EXPECT_GT(distance(picture.at(59, 57), picture.at(59, 83)), blur);
    EXPECT_LE(distance(picture.at(59, 83), picture.at(59, 109)), blur) << "channels 3 and 4 look alike";
}

// A song plays in real time on the host's audio thread while the editor shows the key it holds.
TEST_F(EditorUnderWine, PlaysASongInRealTimeWhileTheEditorShowsWhatMoves)
{
    const std::string song = dir.file("held.mid"), shot = dir.file("playing.png"), wav = dir.file("playing.wav");
    writeHeldNoteSong(song);
    std::vector<std::string> host = windowsHost({"--editor", "4", "--play", song, "--screenshot", shot, wav});
    // The output comes after the plug-in.
    std::rotate(host.end() - 2, host.end() - 1, host.end());
    ASSERT_EQ(runProgram(host), 0);
    const double seconds = double(std::filesystem::file_size(wav)) / (2 * sizeof(float) * 44100.0);
    EXPECT_GT(seconds, 3.5) << "played as long as the editor showed";
    EXPECT_LT(seconds, 12.0);
    Picture picture(shot);
    ASSERT_TRUE(picture.loaded());
    int lit = 0;
    for (int y = 525; y < 590; ++y)
        for (int x = 150; x < 720; ++x) {
            const uint32_t p = picture.at(x, y);
            lit += (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 120 && (p >> 8 & 0xFF) < 210 && (p & 0xFF) < 100;
        }
    EXPECT_GT(lit, 40) << "the held key is lit";
}

// One user's session, played on the Windows editor and on the Linux one: a double click on a knob opens
// its value and typing replaces it, the sequencer's page is shown and the mixer's again, a click switches
// a channel off, a drag moves the master volume, and the wheel turns a knob. The two windows end alike,
// whole and where each control was touched.
TEST_F(EditorUnderWine, ClicksDragsTypingTheWheelAndPagesActAsOnLinux)
{
    const std::string user =
        // Channel 1's chorus knob: a double click opens its value, 20 and Return replace it once the
        // field is open. First, while the window has the keyboard (as drive leaves it): after other clicks, Wine on a display
        // without a window manager sometimes hands the Return to the host's window instead.
        "mousemove --window %1 441 35 click --repeat 2 --delay 80 1 sleep 3 type 20 && "
        "sleep 1 && xdotool key Return && sleep 1 && xdotool search --onlyvisible --name '^quorix-host$' "
        "mousemove --window %1 518 498 click 1 mousemove --window %1 462 498 click 1 "
        "mousemove --window %1 38 61 click 1 "
        // The master volume's handle, dragged to the left.
        "mousemove --window %1 218 498 mousedown 1 mousemove --window %1 200 498 mousemove --window %1 185 498 "
        "mouseup 1 sleep 1 "
        // Channel 3's reverb knob, two steps of the wheel up.
        "mousemove --window %1 499 87 sleep 1 click 4 sleep 0.5 click 4";
    const std::string linuxShot = dir.file("linux.png"), windowsShot = dir.file("windows.png");
    ASSERT_EQ(drive(linuxHost({"--editor", "30", "--screenshot", linuxShot}), user), 0);
    ASSERT_EQ(drive(windowsHost({"--editor", "40", "--screenshot", windowsShot}), user), 0);
    Picture linux(linuxShot), windows(windowsShot);
    ASSERT_TRUE(linux.loaded() && windows.loaded());
    ASSERT_EQ(windows.width(), linux.width());
    ASSERT_EQ(windows.height(), linux.height());
    EXPECT_LE(differingShare(linux, windows), 0.02);
    const struct {
        const char *what;
        int left, top, right, bottom;
    } touched[] = {{"channel 2's row", 26, 50, 156, 74},  {"the master volume", 160, 488, 248, 508},
                   {"channel 1's chorus", 428, 24, 490, 46}, {"channel 3's reverb", 486, 76, 546, 98},
                   {"the LCD", 552, 256, 714, 286},         {"the page buttons", 440, 486, 600, 514}};
    for (const auto &t : touched)
        EXPECT_LE(differingShare(linux, windows, t.left, t.top, t.right, t.bottom), 0.05) << t.what;
}

// Keys reach the editor on Windows as they do on X11, by both of a host's ways. A click gives the
// editor's window the keyboard, in a host that keeps its own keys too: a click switches KEY SHORTCUTS
// on, and 's' then shows the sequencer's page. Keys that reach the host's window while the editor's has
// not been clicked go to the plug-in through the host (effEditKeyDown): Page Down shows the browser's
// next category. Keys go through the
// server's keyboard (xdotool's own, not sent to a window), as a user's do. Each window ends as the Linux
// one driven alike.
TEST_F(EditorUnderWine, ShortcutKeysActAsOnLinuxAfterAClickAndThroughTheHost)
{
    const struct {
        const char *name, *page, *keys, *user;
    } cases[] = {
        {"clicked", "setup", "--own-keys", "mousemove --window %1 320 200 click 1 && sleep 1 && xdotool key s && sleep 1"},
        {"through the host", "browser", "", "mousemove --window %1 650 250 && sleep 1 && xdotool key Next && sleep 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindowsSettings fresh;
        const std::string linuxShot = dir.file(std::string(c.page) + "-linux.png");
        const std::string windowsShot = dir.file(std::string(c.page) + "-windows.png");
        const std::string configuration = dir.file(std::string(c.page) + "-settings");
        std::filesystem::create_directories(configuration);
        std::vector<std::string> linuxArguments = {"--editor", "20", "--page", c.page, "--screenshot", linuxShot};
        std::vector<std::string> windowsArguments = {"--editor", "30", "--page", c.page, "--screenshot", windowsShot};
        if (*c.keys) {
            linuxArguments.push_back(c.keys);
            windowsArguments.push_back(c.keys);
        }
        ASSERT_EQ(drive(linuxHost(linuxArguments, configuration), c.user), 0);
        ASSERT_EQ(drive(windowsHost(windowsArguments), c.user), 0);
        // What the editor shows before any key, on Linux, from settings of its own.
        const std::string before = dir.file(std::string(c.page) + "-before.png");
        const std::string untouched = dir.file(std::string(c.page) + "-untouched");
        std::filesystem::create_directories(untouched);
        ASSERT_EQ(runProgram(linuxHost({"--editor", "2", "--page", c.page, "--screenshot", before}, untouched)), 0);
        Picture linux(linuxShot), windows(windowsShot), shown(before);
        ASSERT_TRUE(linux.loaded() && windows.loaded() && shown.loaded());
        ASSERT_EQ(windows.width(), linux.width());
        ASSERT_EQ(windows.height(), linux.height());
        EXPECT_GT(differingShare(linux, shown), 0.05) << "the key changed the Linux editor";
        EXPECT_LE(differingShare(linux, windows), 0.02) << "and the Windows one alike";
    }
}

// A right-click menu and a zoom change while --play plays a song, on both editors: a right click on the
// window's background opens the zoom menu, whose third item (125 %) is chosen with the arrows and Return,
// and a click at its zoomed place switches channel 2 off. Both windows grow to 125 % and end alike, and
// the song played all along.
TEST_F(EditorUnderWine, ARightClickMenuZoomsTheEditorAsOnLinuxWhileASongPlays)
{
    const std::string song = dir.file("held.mid");
    writeHeldNoteSong(song);
    // Keys go through the server's keyboard (a program of their own, not sent to the window), once the
    // menu is on screen.
    auto user = [](const std::string &menuShown) {
        return "mousemove --window %1 3 590 click 3 && timeout 120 sh -c \"" + menuShown +
               "\" && sleep 0.5 && xdotool key Down Down Down Return && "
               // The click lands where the zoomed window has channel 2, once the window has grown.
               "timeout 120 sh -c \"until xdotool search --onlyvisible --name '^quorix-host$' getwindowgeometry "
               "| grep -q 'Geometry: 932x'; do sleep 0.2; done\" && sleep 1 && "
               "xdotool search --onlyvisible --name '^quorix-host$' mousemove --window %1 47 76 click 1 && sleep 2";
    };
    // The host's arguments, the output after the plug-in.
    auto withOutput = [](std::vector<std::string> host, const std::string &wav) {
        host.push_back(wav);
        return host;
    };
    const std::string linuxShot = dir.file("linux.png"), windowsShot = dir.file("windows.png");
    const std::string linuxWav = dir.file("linux.wav"), windowsWav = dir.file("windows.wav");
    ASSERT_EQ(drive(withOutput(linuxHost({"--editor", "30", "--play", song, "--screenshot", linuxShot}), linuxWav),
                    user("xdotool search --sync --onlyvisible --name '^qgui-popup$' >/dev/null")),
              0);
    // Wine's menu: a second shown window of the program.
    ASSERT_EQ(drive(withOutput(windowsHost({"--editor", "40", "--play", song, "--screenshot", windowsShot}),
                               "Z:" + windowsWav),
                    user("until [ \\$(xdotool search --onlyvisible --classname '^quorix-host[.]exe$' | wc -l) -ge 2 ]; "
                         "do sleep 0.2; done")),
              0);
    Picture linux(linuxShot), windows(windowsShot);
    ASSERT_TRUE(linux.loaded() && windows.loaded());
    constexpr int blur = 12;
    for (const Picture *p : {&linux, &windows}) {
        SCOPED_TRACE(p == &linux ? "Linux" : "Windows");
        const std::string &wav = p == &linux ? linuxWav : windowsWav;
        EXPECT_GT(double(std::filesystem::file_size(wav)) / (2 * sizeof(float) * 44100.0), 10.0)
            << "the song played as long as the editor showed";
        EXPECT_EQ(p->width(), 932) << "745 pixels at 125 %";
        if (p->width() == 932) {
            EXPECT_GT(distance(p->at(41, 67), p->at(41, 100)), blur) << "channel 2 switched off, channel 3 on";
        }
    }
    ASSERT_EQ(windows.width(), linux.width());
    ASSERT_EQ(windows.height(), linux.height());
    EXPECT_LE(differingShare(linux, windows), 0.02);
    EXPECT_LE(differingShare(linux, windows, 32, 65, 195, 93), 0.05) << "channel 2's row";
}

} // namespace
