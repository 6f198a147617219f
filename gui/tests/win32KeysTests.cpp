// Win32 key messages to VST key codes and typed text (no display needed).
#include "gui/platform/win32Keys.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace qgui;

// Each case feeds a key message's parts to translateKey and checks the VST code and UTF-8 text.
// The cases pin down the rules: Control or Alt alone type nothing, while Control with Alt types
// its character. Keypad and navigation keys give a virtual key and no character. Return and keypad
// Enter differ only by the extended flag.
TEST(Win32Keys, TranslationTable) {
    // unshifted is the key's character without modifiers and typed is what the keyboard produced;
    // character, virt and text are the expected results.
    struct Case {
        const char* name;
        unsigned vk;
        bool extended;
        uint8_t modifier;
        uint32_t unshifted;
        std::wstring typed;
        int32_t character;
        uint8_t virt;
        std::string text;
    } cases[] = {
        {"plain letter", 'A', false, 0, 'A', L"a", 'a', 0, "a"},
        {"Shift keeps the unshifted lower-case character", 'A', false, MODIFIER_SHIFT, 'A', L"A", 'a', 0, "A"},
        {"Control types nothing", 'V', false, MODIFIER_CONTROL, 'V', L"\x16", 'v', 0, ""},
        {"Alt types nothing", '1', false, MODIFIER_ALTERNATE, '1', L"", '1', 0, ""},
        {"AltGr types its level's character", 'Q', false, MODIFIER_CONTROL | MODIFIER_ALTERNATE, 'Q', L"@", 'q', 0, "@"},
        {"shifted digit key", '1', false, MODIFIER_SHIFT, '1', L"!", '1', 0, "!"},
        {"keypad digit with NumLock", VK_NUMPAD1, false, 0, '1', L"1", 0, VKEY_NUMPAD1, ""},
        {"keypad without NumLock is a navigation key", VK_END, false, 0, 0, L"", 0, VKEY_END, ""},
        {"keypad enter", VK_RETURN, true, 0, '\r', L"\r", 0, VKEY_ENTER, ""},
        {"return", VK_RETURN, false, 0, '\r', L"\r", 0, VKEY_RETURN, ""},
        {"shift tab", VK_TAB, false, MODIFIER_SHIFT, '\t', L"\t", 0, VKEY_TAB, ""},
        {"space has its virtual key and types a blank", VK_SPACE, false, 0, ' ', L" ", 0, VKEY_SPACE, " "},
        {"F12", VK_F12, false, 0, 0, L"", 0, VKEY_F12, ""},
        {"page down", VK_NEXT, false, 0, 0, L"", 0, VKEY_PAGEDOWN, ""},
        {"accented letter", VK_OEM_7, false, MODIFIER_SHIFT, 0xC4, L"\x00C4", 0xE4, 0, "\xC3\x84"},
        {"a character beyond 16 bits", VK_PACKET, false, 0, 0, L"\xD83C\xDFB9", 0, 0, "\xF0\x9F\x8E\xB9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win32::TranslatedKey k = win32::translateKey(c.vk, c.extended, c.modifier, c.unshifted, c.typed);
        ASSERT_TRUE(k.valid);
        EXPECT_EQ(k.code.character, c.character);
        EXPECT_EQ(k.code.virt, c.virt);
        // The modifier passes through unchanged in every case.
        EXPECT_EQ(k.code.modifier, c.modifier);
        EXPECT_EQ(k.text, c.text);
    }
    // A virtual key the table does not know gives an invalid result.
    EXPECT_FALSE(win32::translateKey(0xFF, false, 0, 0, L"").valid);
    // An unpaired surrogate becomes U+FFFD (bytes EF BF BD), and the text around it is kept.
    EXPECT_EQ(win32::toUtf8(L"a\xD800z"), "a\xEF\xBF\xBDz") << "an unpaired surrogate";
}
