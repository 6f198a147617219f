// The plug-in's editor in our host's window under a private X server: a click on a channel's number
// button travels through the frame, the dispatch and the engine, and the channel's row looks switched
// off after the next idle.
#include <gtest/gtest.h>
// gtest comes first: the X11 headers define macros that clash with it.
#include "gui/CBitmap.h"
#include "gui/tests/x11/xvfbEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qgui;
using namespace qgui::test;

namespace {

struct Home {
    std::filesystem::path path;
    Home()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorix-editor-x11-XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        setenv("QUORIX_REGISTRY", (path / "registry").c_str(), 1);
        setenv("QUORIX_REGISTRY_SYSTEM", (path / "registry-system").c_str(), 1);
    }
    ~Home() { std::filesystem::remove_all(path); }
};

// A pixel of a loaded image as 0xRRGGBB, read through the draw backend.
uint32_t pixelOf(const CBitmap &bitmap, int x, int y)
{
    IDrawSurface *s = bitmap.getPlatformBitmap()->getSurface();
    CPixelBuffer pixels;
    if (!s->lockPixels(pixels))
        return 0;
    const uint32_t rgb = pixels.at(x, y) & 0xFFFFFF;
    s->unlockPixels(false);
    return rgb;
}

// A screenshot's pixels and how far apart two colours are.
struct Picture {
    CBitmap bitmap;
    explicit Picture(const std::string &path) : bitmap(path) {}
    uint32_t at(int x, int y) const
    {
        return pixelOf(bitmap, x, y);
    }
};
int distance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// A Standard MIDI File of one track at 480 ticks a quarter and 120 BPM: key 60 held on channel 1 for
// 20 seconds, and a chorus send (CC 93) on channel 10 after a quarter.
void writeHeldNoteSong(const std::string &path)
{
    const std::vector<uint8_t> track = {0x00, 0x90, 60,   100,  0x83, 0x60, 0xB9, 93,   127,  0x81, 0x92,
                                        0x20, 0x80, 60,   0,    0x00, 0xFF, 0x2F, 0x00};
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                 uint8_t(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
}

} // namespace

TEST(PluginEditor, PlaysASongInRealTimeWhileTheEditorShowsWhatMoves)
{
    Home home;
    const std::string song = (home.path / "held.mid").string();
    const std::string shot = (home.path / "playing.png").string();
    const std::string wav = (home.path / "playing.wav").string();
    writeHeldNoteSong(song);
    // The pointer away from the window: what it rests on would show in the LCD.
    ASSERT_EQ(runProgram({"xdotool", "mousemove", "5000", "5000"}), 0);
    const int code = runProgram({QUORIX_HOST_EXE, "--editor", "3", "--play", song, "--screenshot", shot, QUORIX_PLUGIN, wav});
    // A build without the sound library (the sanitized one) would play silence: the host refuses to write it.
    if (!std::filesystem::exists(std::filesystem::path(QUORIX_PLUGIN).parent_path() / "000 General MIDI.pth")) {
        EXPECT_EQ(code, 5);
        EXPECT_FALSE(std::filesystem::exists(wav));
        return;
    }
    ASSERT_EQ(code, 0);
    // The song lasts 22 seconds with its tail: played in real time, it ends with the editor.
    const double seconds = double(std::filesystem::file_size(wav)) / (2 * sizeof(float) * 44100.0);
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 8.0);

    Picture picture(shot);
    ASSERT_TRUE(picture.bitmap.isLoaded());
    ASSERT_EQ(picture.bitmap.getWidth(), 745); // at 100 %
    // The held key is lit on the keyboard while the song plays.
    int lit = 0;
    for (int y = 525; y < 590; ++y)
        for (int x = 150; x < 720; ++x) {
            const uint32_t p = picture.at(x, y);
            lit += (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 120 && (p >> 8 & 0xFF) < 210 && (p & 0xFF) < 100;
        }
    EXPECT_GT(lit, 40);
    constexpr int blur = 12;
    // Channel 1's light flashed at the note-on and went out as the audio played on: it looks like
    // channel 3's, which heard nothing.
    EXPECT_LE(distance(picture.at(50, 31), picture.at(50, 83)), blur);
    // PANIC, beside the notes sounding and the beat, looks like the unlit PRIORITY switch.
    EXPECT_LE(distance(picture.at(277, 497), picture.at(32, 497)), blur);
    // The song's controller shows in the LCD: its name and value are written there.
    int text = 0;
    for (int y = 262; y < 270; ++y)
        for (int x = 558; x < 708; ++x)
            text += distance(picture.at(x, y), picture.at(560, 265)) > 3 * blur;
    EXPECT_GT(text, 40);
}

TEST(PluginEditor, AClickOnAChannelButtonSwitchesTheChannelOffAndItsRowShowsIt)
{
    Home home;
    const std::string shot = (home.path / "editor.png").string();
    const int host = startProgram({QUORIX_HOST_EXE, "--editor", "4", "--screenshot", shot, QUORIX_PLUGIN});
    ASSERT_GT(host, 0);
    // Without Xft.dpi the editor takes 96 dpi whatever size the screen reports (this server says 120):
    // it opens at 100 %, in a window of the editor's own width.
    const std::string geometry = (home.path / "geometry.txt").string();
    ASSERT_EQ(runProgram({"sh", "-c",
                          "w=$(xdotool search --sync --onlyvisible --name '^quorix-host$' getwindowgeometry --shell "
                          "| sed -n 's/^WIDTH=//p'); sleep 0.5; echo WIDTH=$w > " +
                              geometry}),
              0);
    int windowWidth = 0;
    {
        std::ifstream in(geometry);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("WIDTH=", 0) == 0)
                windowWidth = std::atoi(line.c_str() + 6);
    }
    EXPECT_EQ(windowWidth, 745);
    ASSERT_GT(windowWidth, 0);
    const double zoom = windowWidth / 745.0;
    const auto at = [zoom](double x) { return int(std::lround(x * zoom)); };
    // The number button of channel 2 lies at (31, 52), 14 × 18; its mode button at (57, 55), 10 × 13.
    EXPECT_EQ(runProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^quorix-host$", "mousemove",
                          "--window", "%1", std::to_string(at(38)), std::to_string(at(61)), "click", "1"}),
              0);
    ASSERT_EQ(waitProgram(host), 0);
    CBitmap picture(shot);
    ASSERT_TRUE(picture.isLoaded());
    ASSERT_EQ(picture.getWidth(), windowWidth);
    const auto pixel = [&picture](int x, int y) { return pixelOf(picture, x, y); };
    // Scaled drawing blurs edges a little: colours count as different beyond this per channel.
    const auto distance = [](uint32_t a, uint32_t b) {
        int most = 0;
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return most;
    };
    constexpr int blur = 12;
    // Channel 2 against channel 3 (26 pixels lower), which stays on: the number button the click
    // toggled, and the mode button that only the engine's answer redraws.
    EXPECT_GT(distance(pixel(at(33), at(54)), pixel(at(33), at(80))), blur);
    EXPECT_GT(distance(pixel(at(59), at(57)), pixel(at(59), at(83))), blur);
    // Channels 3 and 4 look alike.
    EXPECT_LE(distance(pixel(at(59), at(83)), pixel(at(59), at(109))), blur);
}

// The page asked for opens, the edit pages on a channel of their mode: channel 1 plays a melody and
// channel 10 the drums (the default program), and the edited channel's mode button is the lit one.
TEST(PluginEditor, TheEditPagesAskedForOpenOnAChannelOfTheirMode)
{
    Home home;
    ASSERT_EQ(runProgram({"xdotool", "mousemove", "5000", "5000"}), 0);
    const std::string melodyShot = (home.path / "melody.png").string(), drumShot = (home.path / "drum.png").string();
    ASSERT_EQ(runProgram({QUORIX_HOST_EXE, "--editor", "1", "--page", "melody", "--screenshot", melodyShot, QUORIX_PLUGIN}),
              0);
    ASSERT_EQ(runProgram({QUORIX_HOST_EXE, "--editor", "1", "--page", "drum", "--screenshot", drumShot, QUORIX_PLUGIN}),
              0);
    Picture melody(melodyShot), drum(drumShot);
    ASSERT_TRUE(melody.bitmap.isLoaded() && drum.bitmap.isLoaded());
    ASSERT_EQ(drum.bitmap.getWidth(), 745);
    // The orange of a lit mode button; channel c's lies at (57, 29 + 26 c), 10 × 13.
    const auto litModeButton = [](const Picture &p, int channel) {
        int lit = 0;
        for (int y = 29 + 26 * channel; y < 42 + 26 * channel; ++y)
            for (int x = 57; x < 67; ++x) {
                const uint32_t c = p.at(x, y);
                lit += (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 120 && (c >> 8 & 0xFF) < 210 && (c & 0xFF) < 100;
            }
        return lit;
    };
    EXPECT_GT(litModeButton(melody, 0), 5);
    EXPECT_EQ(litModeButton(melody, 9), 0);
    EXPECT_GT(litModeButton(drum, 9), 5);
    EXPECT_EQ(litModeButton(drum, 0), 0);
    // And the two pages differ over most of the page area. (A build without the sound library shows its
    // notice over the page area.)
    if (!std::filesystem::exists(std::filesystem::path(QUORIX_PLUGIN).parent_path() / "000 General MIDI.pth"))
        return;
    int differing = 0, all = 0;
    for (int y = 20; y < 440; y += 2)
        for (int x = 160; x < 540; x += 2, ++all)
            differing += distance(melody.at(x, y), drum.at(x, y)) > 12;
    EXPECT_GT(differing, all / 5);
}
