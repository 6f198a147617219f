// The foundation's menus as the toolkit's popup shows them, shared by the window layers of every system.
#pragma once

#include "gui/popupMenu.h"

#include <cstdint>
#include <memory>

class podoMenu;

namespace qgui {

// A menu as the toolkit's popup shows it (mnemonics on), and the command id of a popup's answer (0 when
// dismissed or when the answer does not lead to a command).
std::shared_ptr<PopupMenuList> popupModelOf(const podoMenu& menu);
uint32_t commandOf(const podoMenu& menu, const PopupResult& result);

}  // namespace qgui
