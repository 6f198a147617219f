// The page the plug-in's editor shows, chosen the way any host can: through the plug-in's state chunk.
// The page is a stored value of the program, and the edit pages show the channel being edited in its
// own mode (melody or drum).
#pragma once

#include "host/vst24abi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

// Writes the page (0 mixer, 1 browser, 2 sequencer, 3 melody, 4 drum, 5 setup) into the plug-in's program
// block. For the melody and drum pages the edited channel stays when it has that mode, else it becomes the
// first channel that has it: no channel's sound changes. False with a reason when the block is not the
// plug-in's or no channel has the page's mode.
bool setEditorPage(std::vector<uint8_t>& chunk, int page, std::string& error);

// The plug-in's chunk, the page set in it and the chunk given back.
bool showEditorPage(AEffect* effect, int page, std::string& error);

}  // namespace qhost
