#pragma once
// UTF-8 and UTF-16 for the calls of the Windows layer (internal to platform/windows/).

#include <windows.h>

#include <string>

namespace podo::platform::win {

inline std::wstring wide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(const wchar_t *text, int length = -1)
{
    if (!text || length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0 && !out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

inline std::string narrow(const std::wstring &text) { return narrow(text.c_str(), int(text.size())); }

// A path for the system's calls: '\' between folders.
inline std::wstring widePath(const std::string &path)
{
    std::wstring out = wide(path);
    for (wchar_t &c : out)
        if (c == L'/')
            c = L'\\';
    return out;
}

} // namespace podo::platform::win
