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
// every name shows as typed; a file or a pipe gets the UTF-8 bytes. While standard error is taken over
// (takeStandardError), the text goes where standard error went before.
void writeError(const std::string& text);

// Standard error taken over by a pipe: whatever the process writes there from now on (a plug-in's
// diagnostic text, through the C runtime or the system) is read from `readEnd` instead. False when no
// pipe could be made (standard error is then as it was). Once at a time.
bool takeStandardError(intptr_t& readEnd);
// Reads what reached the pipe, waiting for some; 0 once standard error has been given back and every
// byte before has been read.
size_t readTakenError(intptr_t readEnd, char* buffer, size_t size);
// Writes into the pipe, as anyone writing to standard error does.
void writeTakenError(const std::string& text);
// Standard error goes where it went before again; the pipe's reader then comes to its end. The read end
// is closed with closeTakenError once it is read to the end.
void giveBackStandardError();
void closeTakenError(intptr_t readEnd);

// Sets (value non-null) or removes an environment variable, as this process and a plug-in it loads
// read it.
void setEnvironment(const char* name, const char* value);
bool hasEnvironment(const char* name);

// While no person is there to answer, the message boxes a loaded plug-in shows are answered as their
// default button would be, and their text is handed to `said` (from a thread of its own) where the
// plug-in's log does not carry it: on Linux no display is given to the plug-in (it must be called before
// the plug-in is loaded), so that its boxes answer by themselves and their text stays in its log; on
// Windows, whose boxes show without a display, the host finds its own process's boxes and presses their
// default button. stopAnsweringMessageBoxes ends it.
void answerMessageBoxes(void (*said)(const std::string& caption, const std::string& text));
void stopAnsweringMessageBoxes();

// Why a file of that name cannot be made in the folder ("" the working one), in words, when its
// name is longer than the folder's file system allows; empty when it fits.
std::string nameLengthRefusal(const std::string& folder, const std::string& name);

// Makes a file of that name and removes it again, where no file or link has it yet: 0 when the name can
// be made (or is there already), else the system's code.
uint32_t tryNewName(const std::string& path);
// The code of the system call that failed last on this thread.
uint32_t lastSystemError();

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
