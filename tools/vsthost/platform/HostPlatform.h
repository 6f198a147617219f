// What the host needs of the operating system beyond its standard library: each system has its
// own implementation beside this header (linux/ here).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qhost::platform {

// The program's arguments as UTF-8, every one as the user typed it (on Windows taken from the
// process's UTF-16 command line: the narrow one loses what the code page cannot hold).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// A UTF-8 path as the standard library's file system calls take it.
std::filesystem::path filesystemPath(const std::string& path);

// std::fopen of a UTF-8 path.
std::FILE* openFile(const std::string& path, const char* mode);

// Text for standard error (UTF-8), written whole: a Windows console is given it as UTF-16, so that
// every name shows as typed; a file or a pipe gets the UTF-8 bytes.
void writeError(const std::string& text);

// Why a file of that name cannot be made in the folder ("" the working one), in words, when its
// name is longer than the folder's file system allows; empty when it fits.
std::string nameLengthRefusal(const std::string& folder, const std::string& name);

// The size of a file, and its bytes from an offset to its end; -1 and false when it cannot be read.
// Read while other processes may append to it.
int64_t fileSize(const std::string& path);
bool readFileFrom(const std::string& path, int64_t offset, std::string& bytes);

// Whether the file at path holds every range its executable headers name (headers, segments,
// sections), so that loading it never reads past its end. False with why (a sentence for the
// user) when it does not, or is not a shared object of this system at all.
bool checkPluginFile(const std::string& path, std::string& why);

// Files removed when the process is stopped from outside (interrupt, termination, hang-up)
// before they are finished: a render's hidden partial output. The process then ends as the
// signal would have ended it. At most a few files at a time; forget a file once it has been
// renamed into place or removed.
void removeIfInterrupted(const std::string& path);
void forgetIfInterrupted(const std::string& path);

}  // namespace qhost::platform
