// What the plug-in logs while the host runs it. Every line the plug-in logs also goes to its debugger
// output, which it writes to the process's standard error when QUORIX_DEBUG asks for it; the host asks,
// takes its standard error over and reads there the lines of its own plug-in instance alone (the log file
// in the user folder is shared by every process running the plug-in, and may not be writable at all),
// so that the warnings and errors that explain a render (a sound library missing or damaged) reach the
// user of the command line, and the host's verdict is its own run's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qhost {

struct PluginMessage {
  bool error = false;  // else a warning
  std::string text;    // the line without its time and level
};

class PluginLog {
public:
  PluginLog() = default;
  ~PluginLog() { stop(); }
  PluginLog(const PluginLog&) = delete;
  PluginLog& operator=(const PluginLog&) = delete;

  // Before the plug-in is loaded: asks for its debugger output and takes standard error over to read
  // it. Whatever else reaches standard error meanwhile (a library's complaint, a crash report) is passed
  // on at once; the plug-in's own notes are dropped, unless the user's QUORIX_DEBUG asked for them.
  // False when standard error could not be taken over (nothing is read then).
  bool listen();
  // The warnings and errors the plug-in logged since listen() or the last read, in order: every line
  // written before the call is among them.
  std::vector<PluginMessage> read();
  // Whether any warning or error has been read since listen().
  bool warned() const { return warned_; }
  // Reads what is left and gives standard error back.
  void stop();

private:
  void readLoop(intptr_t readEnd);
  // Writes a mark into the pipe and waits until the reader has come to it.
  void waitForReader(bool last);

  bool listening_ = false;
  bool passAll_ = false;  // the user asked for the plug-in's debugger output
  bool warned_ = false;
  intptr_t readEnd_ = 0;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable marked_;
  std::vector<PluginMessage> messages_;  // under lock_
  uint64_t marksSent_ = 0;               // main thread only
  uint64_t marksSeen_ = 0;               // under lock_
  bool ended_ = false;                   // under lock_: the reader has stopped
};

// Whether the message is the plug-in's word that it has no sound library that plays (none at all, or
// none of its files give a patch a sample): it then plays nothing but silence.
bool saysNoSoundLibrary(const PluginMessage& message);

}  // namespace qhost
