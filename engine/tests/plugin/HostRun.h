// The built plug-in copied into a folder of a test's own, rendered through the command-line host.
#pragma once

#include "tools/tests/TestSupport.h"
#include "tools/vsthost/MidiFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qtest {

// Folders of its own for the user's files and no registry value naming another library: the plug-in
// finds only what the test puts beside it. QUORIX_PLUGIN and QUORIX_HOST_EXE come from the build.
struct HostRun {
    TempDir dir;
    std::string plugins = dir / "plug-ins";
    std::string plugin = plugins + "/" + std::filesystem::path(QUORIX_PLUGIN).filename().string();
    std::string out = dir / "out.wav";
    std::vector<std::string> env = {std::string(qtestos::configFolderVariable) + "=" + (dir / "config"),
                                    "QUORIX_REGISTRY=" + (dir / "registry"),
                                    "QUORIX_REGISTRY_SYSTEM=" + (dir / "system"), "QUORIX_DEBUG="};
    HostRun()
    {
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(QUORIX_PLUGIN, plugin);
    }
    // A song of one note of the program on channel 1 (channel 10 with drums).
    std::string song(int program, bool drums = false) const
    {
        qhost::MidiFileWriter w(1, 480);
        w.beginTrack();
        const uint8_t channel = drums ? 9 : 0;
        w.channel(0, uint8_t(0xC0 | channel), uint8_t(program));
        w.channel(0, uint8_t(0x90 | channel), 69, 100);
        w.channel(960, uint8_t(0x80 | channel), 69, 0);
        w.endTrack(960);
        const std::string path = dir / ("song-" + std::to_string(program) + ".mid");
        EXPECT_TRUE(w.save(path));
        return path;
    }
    // Renders the song into `out` (removed first), the environment's entries and `more` added; a
    // render still running after `seconds` (when above 0) is ended by force.
    RunResult render(const std::string &song, const std::vector<std::string> &more = {}, double seconds = 0) const
    {
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
        std::vector<std::string> all = env;
        all.insert(all.end(), more.begin(), more.end());
        const std::vector<std::string> args = {QUORIX_HOST_EXE, "-q", plugin, song, out};
        return seconds > 0 ? runWithin(seconds, args, all) : run(args, all);
    }
    // Names other than the plug-in's folder and the songs: what a refused render may not leave.
    std::vector<std::string> hiddenFiles() const
    {
        std::vector<std::string> hidden;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(entry.path().string());
        return hidden;
    }
};

} // namespace qtest
