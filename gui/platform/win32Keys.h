// Win32 key messages to VST key codes and typed text.
#pragma once

#include "gui/guiTypes.h"

#include <string>

namespace qgui::win32 {

struct TranslatedKey {
    bool valid = false;
    VstKeyCode code{};
    std::string text;  // UTF-8 the key types, if any (never for keypad keys, control characters or with Alt)
};

// A key down or up of virtual key `vk` (`extended`: the key message's extended-key bit, which tells the
// keypad's Enter from Return), with `modifier` the MODIFIER_ bits held and `unshifted` the character the
// key types without modifiers (0 when none). `typed` is the text the system made of the key (its
// WM_CHAR messages). As on X11, `character` is the unshifted lower-case character while Shift, Control
// or Alt is held, and keypad digits arrive as VKEY_NUMPAD0..9.
TranslatedKey translateKey(unsigned vk, bool extended, uint8_t modifier, uint32_t unshifted, const std::wstring& typed);

// UTF-8 of UTF-16 text, and back; unpaired surrogates become U+FFFD.
std::string toUtf8(const std::wstring& text);
std::wstring toUtf16(const std::string& text);

}  // namespace qgui::win32
