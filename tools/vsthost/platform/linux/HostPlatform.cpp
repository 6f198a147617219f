/*
 * Linux's side of the host platform: arguments and paths pass through as bytes, and files open
 * through the C library. Standard error can be swapped for a pipe. savedError holds the old
 * descriptor, so writeError still reaches the user while the plug-in's text goes to the pipe. The
 * pipe is used in order: takeStandardError, readTakenError until it returns 0 after
 * giveBackStandardError, then closeTakenError. checkPluginFile compares ELF header ranges with the
 * file's size. The first removeIfInterrupted installs signal handlers that unlink held paths and
 * end the process by the same signal.
 */
#include "tools/vsthost/platform/HostPlatform.h"
#include "tools/vsthost/platform/InterruptFiles.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qhost::platform {

// Names are bytes here, whatever their encoding: passed on as they are.
std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

// The bytes are kept as they are, with no conversion.
std::filesystem::path filesystemPath(const std::string& path) { return path; }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

// Where standard error went before it was taken over; -1 while it is not.
std::atomic<int> savedError{-1};

// Partial writes are continued, and a write cut short by a signal is retried; any other failure,
// or a write of nothing, drops the rest silently.
void writeAll(int fd, const char* data, size_t size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

}  // namespace

void writeError(const std::string& text)
{
  // Flushing first keeps text still buffered by stdio ahead of this unbuffered write.
  std::fflush(stderr);
  const int saved = savedError.load();
  // While standard error is taken over, descriptor 2 is the pipe; the saved copy is where the user
  // still sees text.
  writeAll(saved >= 0 ? saved : STDERR_FILENO, text.data(), text.size());
}

bool takeStandardError(intptr_t& readEnd)
{
  int fds[2];
  // Only one takeover at a time. The pipe's ends are close-on-exec, so a child process never holds
  // the write end open.
  if (savedError.load() >= 0 || pipe2(fds, O_CLOEXEC) != 0) return false;
  std::fflush(stderr);
  // The saved copy gets a descriptor of at least 3, so it can never land on 0, 1 or 2.
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  // After dup2, descriptor 2 is the host's only write end, so restoring descriptor 2 later lets
  // the reader see the end of the pipe.
  close(fds[1]);
  savedError.store(saved);
  readEnd = fds[0];
  return true;
}

size_t readTakenError(intptr_t readEnd, char* buffer, size_t size)
{
  for (;;) {
    // read returns 0 only once every write end is closed and the pipe is empty; any failure but an
    // interrupted call also gives 0, which the caller takes as the end.
    const ssize_t n = ::read(int(readEnd), buffer, size);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) return 0;
  }
}

void writeTakenError(const std::string& text)
{
  // Descriptor 2 is the pipe only during a takeover; at other times the text is dropped.
  if (savedError.load() >= 0) writeAll(STDERR_FILENO, text.data(), text.size());
}

void giveBackStandardError()
{
  // exchange lets only one caller restore, and a second call does nothing.
  const int saved = savedError.exchange(-1);
  if (saved < 0) return;
  std::fflush(stderr);
  // dup2 closes the pipe's write end that descriptor 2 held, and the saved copy is closed once it
  // has been put back.
  dup2(saved, STDERR_FILENO);
  close(saved);
}

void closeTakenError(intptr_t readEnd) { close(int(readEnd)); }

void setEnvironment(const char* name, const char* value)
{
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

bool hasEnvironment(const char* name) { return std::getenv(name) != nullptr; }

// The plug-in's windows and boxes reach a display by these names: without them it shows none, and each
// box gives the answer of its default button, its text already in the plug-in's log.
void answerMessageBoxes(void (*)(const std::string&, const std::string&))
{
  // The callback is not used: the boxes answer by themselves, and their text stays in the
  // plug-in's log.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

void stopAnsweringMessageBoxes() {}

std::string nameLengthRefusal(const std::string& folder, const std::string& name)
{
  // An empty folder means the working one. A limit that cannot be read (0 or less) falls back to
  // NAME_MAX. The count is in bytes: a 300-byte name against a limit of 255 is refused, and a
  // 200-byte name is accepted.
  long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = NAME_MAX;
  if (name.size() <= size_t(most)) return {};
  return "the name is " + std::to_string(name.size()) + " bytes long, and a file name in that folder holds at most " +
         std::to_string(most);
}

uint32_t tryNewName(const std::string& path)
{
  struct stat st{};
  // lstat does not follow links, so a dangling link also counts as "there already" and is left
  // untouched.
  if (lstat(path.c_str(), &st) == 0) return 0;
  // O_EXCL with O_NOFOLLOW creates only a new file, never through a link. A file made between the
  // lstat and this call gives EEXIST and still counts as 0.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : uint32_t(errno);
  close(fd);
  unlink(path.c_str());
  return 0;
}

uint32_t lastSystemError() { return uint32_t(errno); }

int64_t fileSize(const std::string& path)
{
  struct stat st{};
  // Directories and other non-regular files give -1, as a failed stat does.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

bool readFileFrom(const std::string& path, int64_t offset, std::string& bytes)
{
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t got;
  // Reading goes on from the moving offset until pread returns 0, and interrupted calls are
  // retried. The result is true only when the loop reached the end; after an error, bytes keeps
  // what was read before it.
  while ((got = pread(fd, buffer, sizeof buffer, off_t(offset))) > 0 || (got < 0 && errno == EINTR)) {
    if (got < 0) continue;
    bytes.append(buffer, size_t(got));
    offset += got;
  }
  close(fd);
  return got == 0;
}

namespace {

// Reads exactly size bytes at offset; false when the file ends first.
bool readAt(int fd, uint64_t offset, void* buffer, size_t size)
{
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, off_t(offset));
    // 0 (end of file) or an error both mean the range is not all there.
    if (got <= 0) return false;
    out += got;
    offset += uint64_t(got);
    size -= size_t(got);
  }
  return true;
}

std::string bytesText(uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

// The system loader maps the segments and reads the tables the headers name without asking
// whether the file holds them: a cut file ends the process with a bus error inside it.
bool checkPluginFile(const std::string& path, std::string& why)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  const uint64_t size = uint64_t(st.st_size);
  Elf64_Ehdr header{};
  // The size test comes first, so a file shorter than an ELF header is refused without reading it.
  if (size < sizeof header || !readAt(fd, 0, &header, sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "not a shared library (no ELF header)";
    return false;
  }
  // Only 64-bit little-endian files are read further, so the Elf64 structures match their bytes.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    why = "not a 64-bit little-endian ELF file";
    return false;
  }
  // Only ET_DYN (shared objects) is accepted.
  if (header.e_type != ET_DYN) {
    why = "not a shared library (ELF type " + std::to_string(header.e_type) + ")";
    return false;
  }
  // Every range failure ends here with the file's size and the byte the range reaches.
  auto cut = [&](const std::string& what, uint64_t end) {
    why = "the file is cut short: it holds " + bytesText(size) + ", its " + what + " reaches to byte " +
          std::to_string(end);
    return false;
  };
  // Counts and sizes are at most 16 and 32 bits: none of these sums overflows.
  if (header.e_phnum > 0) {
    // Each entry must be exactly an Elf64_Phdr, so the table can be read as an array of them.
    if (header.e_phentsize != sizeof(Elf64_Phdr)) {
      why = "its program headers are not of the ELF size";
      return false;
    }
    // For example, e_phoff 64 with 10 entries of 56 bytes ends at byte 624; a 600-byte file is
    // then reported as cut short at byte 624.
    const uint64_t end = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > size || end > size) return cut("program header table", end);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readAt(fd, header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr)))
      return cut("program header table", end);
    for (size_t i = 0; i < segments.size(); ++i) {
      const Elf64_Phdr& p = segments[i];
      // Null segments and segments with no file bytes need no room in the file.
      if (p.p_type == PT_NULL || p.p_filesz == 0) continue;
      // p_filesz is compared with the room left after p_offset, once p_offset is known to be
      // within the file, so the test itself cannot overflow.
      if (p.p_offset > size || p.p_filesz > size - p.p_offset)
        return cut("segment " + std::to_string(i), uint64_t(p.p_offset) + p.p_filesz);
    }
  }
  // An offset of 0 means there is no section table, whatever the count says.
  if (header.e_shnum > 0 && header.e_shoff != 0) {
    if (header.e_shentsize != sizeof(Elf64_Shdr)) {
      why = "its section headers are not of the ELF size";
      return false;
    }
    const uint64_t end = uint64_t(header.e_shoff) + uint64_t(header.e_shnum) * sizeof(Elf64_Shdr);
    if (header.e_shoff > size || end > size) return cut("section header table", end);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
      return cut("section header table", end);
    for (size_t i = 0; i < sections.size(); ++i) {
      const Elf64_Shdr& s = sections[i];
      // SHT_NOBITS sections such as .bss take memory but no bytes of the file.
      if (s.sh_type == SHT_NOBITS || s.sh_type == SHT_NULL || s.sh_size == 0) continue;
      if (s.sh_offset > size || s.sh_size > size - s.sh_offset)
        return cut("section " + std::to_string(i), uint64_t(s.sh_offset) + s.sh_size);
    }
  }
  return true;
}

namespace {

// A handler may only use what is safe in it: fixed buffers, flags, unlink.
InterruptFiles<char> interruptFiles;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's mask blocks the signal while it runs, so the raised signal waits until the handler
// returns; the default action then ends the process, and its status shows the signal.
extern "C" void removeAndEnd(int signal)
{
  interruptFiles.removeAll([](const char* path) { unlink(path); });
  // Ended as the signal ends a process, so the caller sees why.
  struct sigaction standard{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

void installHandlers()
{
  // Handlers are installed once, however many paths are held.
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action{};
  action.sa_handler = removeAndEnd;
  sigemptyset(&action.sa_mask);
  // The other two signals are blocked while the handler runs, so a second signal cannot start it
  // again partway through.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    // A signal the caller chose to ignore (nohup) stays ignored.
    struct sigaction previous{};
    // The previous action is read first, so a signal already ignored keeps being ignored.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

void removeIfInterrupted(const std::string& path)
{
  // An empty path, or one of 4096 bytes or more, is never held, and is left behind on interrupt.
  if (!InterruptFiles<char>::fits(path)) return;
  // The handlers are in place before the path is held.
  installHandlers();
  interruptFiles.hold(path);
}

void forgetIfInterrupted(const std::string& path)
{
  // Every slot holding this path is cleared, so the file is no longer removed on interrupt.
  interruptFiles.forget(path);
}

}  // namespace qhost::platform
