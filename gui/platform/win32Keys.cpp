#include "gui/platform/win32Keys.h"

#include "gui/platform/utf8.h"

#include <windows.h>

namespace qgui::win32 {

namespace {

uint8_t virtualKey(unsigned vk, bool extended) {
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<uint8_t>(VKEY_NUMPAD0 + (vk - VK_NUMPAD0));
    if (vk >= VK_F1 && vk <= VK_F12) return static_cast<uint8_t>(VKEY_F1 + (vk - VK_F1));
    switch (vk) {
        case VK_BACK: return VKEY_BACK;
        case VK_TAB: return VKEY_TAB;
        case VK_CLEAR: return VKEY_CLEAR;
        case VK_RETURN: return extended ? VKEY_ENTER : VKEY_RETURN;
        case VK_PAUSE: return VKEY_PAUSE;
        case VK_ESCAPE: return VKEY_ESCAPE;
        case VK_SPACE: return VKEY_SPACE;
        case VK_END: return VKEY_END;
        case VK_HOME: return VKEY_HOME;
        case VK_LEFT: return VKEY_LEFT;
        case VK_UP: return VKEY_UP;
        case VK_RIGHT: return VKEY_RIGHT;
        case VK_DOWN: return VKEY_DOWN;
        case VK_PRIOR: return VKEY_PAGEUP;
        case VK_NEXT: return VKEY_PAGEDOWN;
        case VK_SELECT: return VKEY_SELECT;
        case VK_PRINT:
        case VK_SNAPSHOT: return VKEY_PRINT;
        case VK_INSERT: return VKEY_INSERT;
        case VK_DELETE: return VKEY_DELETE;
        case VK_HELP: return VKEY_HELP;
        case VK_MULTIPLY: return VKEY_MULTIPLY;
        case VK_ADD: return VKEY_ADD;
        case VK_SEPARATOR: return VKEY_SEPARATOR;
        case VK_SUBTRACT: return VKEY_SUBTRACT;
        case VK_DECIMAL: return VKEY_DECIMAL;
        case VK_DIVIDE: return VKEY_DIVIDE;
        case VK_NUMLOCK: return VKEY_NUMLOCK;
        case VK_SCROLL: return VKEY_SCROLL;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: return VKEY_SHIFT;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: return VKEY_CONTROL;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: return VKEY_ALT;
        default: return 0;
    }
}

// The keypad's keys type nothing of their own: a text field takes their virtual codes.
bool isKeypad(unsigned vk) { return (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE); }

uint32_t lowerCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

}  // namespace

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::wstring toUtf16(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

TranslatedKey translateKey(unsigned vk, bool extended, uint8_t modifier, uint32_t unshifted, const std::wstring& typed) {
    TranslatedKey k;
    k.code.modifier = modifier;
    k.code.virt = virtualKey(vk, extended);
    if (k.code.virt == 0) k.code.character = static_cast<int32_t>(lowerCase(unshifted));
    // Control characters (Return, Tab, Control with a letter) are keys, not text; Alt makes no text
    // either, while AltGr (Control and Alt) types the characters of its own level.
    std::wstring printable;
    for (wchar_t c : typed)
        if (c >= 0x20 && c != 0x7F) printable += c;
    const bool altOnly = (modifier & MODIFIER_ALTERNATE) && !(modifier & MODIFIER_CONTROL);
    if (!altOnly && !isKeypad(vk)) k.text = toUtf8(printable);
    k.valid = k.code.virt != 0 || k.code.character != 0 || !k.text.empty();
    return k;
}

}  // namespace qgui::win32
