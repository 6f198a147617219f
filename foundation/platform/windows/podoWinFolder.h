#pragma once
// Walking a folder's entries for the calls of the Windows layer (internal to platform/windows/).

#include <windows.h>

#include <string>

namespace podo::platform::win {

// Calls each(found) for every entry of the folder (a non-empty wide path), "." and ".." among
// them. False when the folder cannot be listed; finding nothing at all (an empty drive root) is
// no failure.
template <typename Each>
bool forEachEntry(std::wstring folder, Each each)
{
    if (folder.back() != L'\\')
        folder += L'\\';
    folder += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(folder.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do
        each(found);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

} // namespace podo::platform::win
