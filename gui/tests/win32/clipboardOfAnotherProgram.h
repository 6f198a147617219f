// The clipboard as another program fills it, for the tests that read it back.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace qgui::test {

// Puts the text on the clipboard as UTF-16 with its closing 0; null empties the clipboard.
inline void putOnClipboard(const wchar_t* text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (text) {
        const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
        HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(data), text, bytes);
        GlobalUnlock(data);
        SetClipboardData(CF_UNICODETEXT, data);
    }
    CloseClipboard();
}

}  // namespace qgui::test
