#include "tools/vsthost/platform/HostPlatform.h"
#include "tools/vsthost/platform/InterruptFiles.h"

#include "foundation/platform/windows/podoWinText.h"

#include <windows.h>
// (after windows.h, which it needs)
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qhost::platform {

using podo::platform::win::narrow;
using podo::platform::win::wide;
using podo::platform::win::widePath;

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(arguments[i]));
  LocalFree(arguments);
  return out;
}

std::filesystem::path filesystemPath(const std::string& path) { return widePath(path); }

std::FILE* openFile(const std::string& path, const char* mode) { return _wfopen(widePath(path).c_str(), wide(mode).c_str()); }

namespace {

// Where standard error went before it was taken over (its system handle and the C runtime's own copy
// of descriptor 2); null while it is not.
std::atomic<HANDLE> savedError{nullptr};
int savedDescriptor = -1;
HANDLE takenWriteEnd = nullptr;

void writeAll(HANDLE to, const char* data, size_t size)
{
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(to, data, DWORD(std::min<size_t>(size, 1 << 20)), &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

}  // namespace

void writeError(const std::string& text)
{
  const HANDLE saved = savedError.load();
  const HANDLE error = saved ? saved : GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(error, &mode)) {
    const std::wstring units = wide(text);
    WriteConsoleW(error, units.data(), DWORD(units.size()), &written, nullptr);
    return;
  }
  if (saved) {
    writeAll(saved, text.data(), text.size());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The plug-in writes its text through the C runtime's standard error (descriptor 2), which it shares
// with the host (msvcrt.dll), and a library may write to the system's handle: both go to the pipe.
bool takeStandardError(intptr_t& readEnd)
{
  if (savedError.load()) return false;
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, 1 << 16)) return false;
  std::fflush(stderr);
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_BINARY);
  // A copy of the old descriptor 2 keeps its handle open: the runtime closes the one descriptor 2 held
  // when it takes the pipe.
  const int saved = _dup(2);
  const HANDLE original = saved >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(saved)) : GetStdHandle(STD_ERROR_HANDLE);
  if (descriptor < 0 || _dup2(descriptor, 2) != 0) {
    if (saved >= 0) _close(saved);
    if (descriptor >= 0)
      _close(descriptor);
    else
      CloseHandle(writing);
    CloseHandle(reading);
    return false;
  }
  _close(descriptor);
  savedDescriptor = saved;
  takenWriteEnd = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  savedError.store(original);
  SetStdHandle(STD_ERROR_HANDLE, takenWriteEnd);
  readEnd = reinterpret_cast<intptr_t>(reading);
  return true;
}

size_t readTakenError(intptr_t readEnd, char* buffer, size_t size)
{
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(readEnd), buffer, DWORD(size), &got, nullptr)) return 0;
  return got;
}

void writeTakenError(const std::string& text)
{
  if (savedError.load() && takenWriteEnd) writeAll(takenWriteEnd, text.data(), text.size());
}

void giveBackStandardError()
{
  const HANDLE saved = savedError.exchange(nullptr);
  if (!saved) return;
  std::fflush(stderr);
  // Descriptor 2 takes its old handle again; the pipe's write end it held is closed with it.
  if (savedDescriptor >= 0) {
    _dup2(savedDescriptor, 2);
    _close(savedDescriptor);
    savedDescriptor = -1;
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  } else {
    _close(2);
    SetStdHandle(STD_ERROR_HANDLE, saved);
  }
  takenWriteEnd = nullptr;
}

void closeTakenError(intptr_t readEnd) { CloseHandle(reinterpret_cast<HANDLE>(readEnd)); }

void setEnvironment(const char* name, const char* value)
{
  // The system's block for what the plug-in asks of the system, the C runtime's for its getenv.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
  _wputenv((wide(name) + L"=" + (value ? wide(value) : std::wstring())).c_str());
}

bool hasEnvironment(const char* name)
{
  const wchar_t* value = _wgetenv(wide(name).c_str());
  return value && *value;
}

namespace {

// The message boxes of this process: dialogs of the system's dialog class with the box's text control.
std::atomic<bool> answering{false};
std::thread answerer;

struct FoundBoxes {
  DWORD process;
  std::vector<HWND> boxes;
};

BOOL CALLBACK collectBox(HWND window, LPARAM found)
{
  auto* f = reinterpret_cast<FoundBoxes*>(found);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  if (process == f->process && IsWindowVisible(window) && GetClassNameW(window, className, 16) > 0 &&
      wcscmp(className, L"#32770") == 0 && GetDlgItem(window, 0xFFFF))
    f->boxes.push_back(window);
  return TRUE;
}

std::string windowText(HWND window)
{
  std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
  return narrow(text.c_str());
}

}  // namespace

// A box waits for a click on the thread that shows it; the host's own thread looks for its process's
// boxes and answers each once, as its default button would.
void answerMessageBoxes(void (*said)(const std::string& caption, const std::string& text))
{
  if (answering.exchange(true)) return;
  answerer = std::thread([said] {
    std::vector<HWND> answered;
    while (answering.load()) {
      FoundBoxes found{GetCurrentProcessId(), {}};
      EnumWindows(collectBox, reinterpret_cast<LPARAM>(&found));
      for (HWND box : found.boxes) {
        if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
        answered.push_back(box);
        if (said) said(windowText(box), windowText(GetDlgItem(box, 0xFFFF)));
        const LRESULT defaultButton = SendMessageW(box, DM_GETDEFID, 0, 0);
        const int id = HIWORD(defaultButton) == DC_HASDEFID ? LOWORD(defaultButton) : IDOK;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
      }
      Sleep(50);
    }
  });
}

void stopAnsweringMessageBoxes()
{
  if (!answering.exchange(false)) return;
  if (answerer.joinable()) answerer.join();
}

std::string nameLengthRefusal(const std::string& folder, const std::string& name)
{
  // NTFS, FAT, exFAT and ReFS alike: 255 UTF-16 units. (The volume's own answer is not asked for: Wine
  // prints a complaint on standard error for a volume of the Unix file system.)
  (void)folder;
  constexpr size_t most = 255;
  const size_t units = wide(name).size();
  if (units <= most) return {};
  return "the name is " + std::to_string(units) + " characters long, and a file name in that folder holds at most " +
         std::to_string(most);
}

uint32_t tryNewName(const std::string& path)
{
  const std::wstring native = widePath(path);
  if (GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  const HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 0 : uint32_t(error);
  }
  CloseHandle(file);
  return 0;
}

uint32_t lastSystemError() { return uint32_t(GetLastError()); }

namespace {

// Opened so that the plug-in may go on appending while the host reads.
HANDLE openShared(const std::string& path)
{
  return CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int64_t fileSize(const std::string& path)
{
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

bool readFileFrom(const std::string& path, int64_t offset, std::string& bytes)
{
  bytes.clear();
  const HANDLE file = openShared(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD got = 0;
  while (ok && (ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return ok;
}

namespace {

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

std::string bytesText(uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

// The system loader maps the sections the headers name; a cut file fails inside it, or worse.
bool checkPluginFile(const std::string& path, std::string& why)
{
  HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = "cannot open the file (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  LARGE_INTEGER length{};
  GetFileSizeEx(file, &length);
  const uint64_t size = uint64_t(length.QuadPart);
  // The headers: the DOS stub, the PE signature, the file header, the optional header and the
  // section table lie within the first few kilobytes.
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(size, 65536)));
  DWORD got = 0;
  const bool read = head.empty() || ReadFile(file, head.data(), DWORD(head.size()), &got, nullptr);
  CloseHandle(file);
  if (!read || got != head.size()) {
    why = "cannot read the file";
    return false;
  }
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') {
    why = "not a Windows module (no MZ header)";
    return false;
  }
  const uint64_t pe = u32(head, 0x3C);
  if (pe + 24 > head.size() || std::memcmp(&head[size_t(pe)], "PE\0\0", 4) != 0) {
    why = pe + 24 > size ? "the file is cut short: it holds " + bytesText(size) + ", its PE header reaches to byte " +
                               std::to_string(pe + 24)
                         : "not a Windows module (no PE header)";
    return false;
  }
  const size_t coff = size_t(pe) + 4;
  if (u16(head, coff) != 0x8664) {
    why = "not a 64-bit Windows module (machine " + std::to_string(u16(head, coff)) + ")";
    return false;
  }
  const uint32_t sections = u16(head, coff + 2), optionalSize = u16(head, coff + 16);
  const uint32_t characteristics = u16(head, coff + 18);
  if (!(characteristics & 0x2000)) {
    why = "not a DLL";
    return false;
  }
  const size_t table = coff + 20 + optionalSize;
  const uint64_t tableEnd = uint64_t(table) + uint64_t(sections) * 40;
  if (tableEnd > size) {
    why = "the file is cut short: it holds " + bytesText(size) + ", its section table reaches to byte " +
          std::to_string(tableEnd);
    return false;
  }
  if (tableEnd > head.size()) {
    why = "its section table lies beyond the headers";
    return false;
  }
  for (uint32_t i = 0; i < sections; ++i) {
    const size_t at = table + size_t(i) * 40;
    const uint64_t rawSize = u32(head, at + 16), rawStart = u32(head, at + 20);
    if (rawSize == 0) continue;
    if (rawStart + rawSize > size) {
      why = "the file is cut short: it holds " + bytesText(size) + ", its section " + std::to_string(i) +
            " reaches to byte " + std::to_string(rawStart + rawSize);
      return false;
    }
  }
  return true;
}

namespace {

// The console's handler runs on a thread of its own: fixed buffers and flags only.
InterruptFiles<wchar_t> interruptFiles;

BOOL WINAPI removeOnInterrupt(DWORD event)
{
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    interruptFiles.removeAll([](const wchar_t* path) { DeleteFileW(path); });
  return FALSE;  // and then the system's own handling ends the process
}

}  // namespace

void removeIfInterrupted(const std::string& path)
{
  const std::wstring native = widePath(path);
  if (!InterruptFiles<wchar_t>::fits(native)) return;
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(removeOnInterrupt, TRUE);
  interruptFiles.hold(native);
}

void forgetIfInterrupted(const std::string& path)
{
  interruptFiles.forget(widePath(path));
}

}  // namespace qhost::platform
