// What the plug-in logs while the host runs it. The plug-in appends its lines to "Quorix.log" in its
// user folder and says nothing on the console; the host notes where the log ends before it loads the
// plug-in and reads on from there, so that the warnings and errors that explain a render (a sound
// library missing or damaged) reach the user of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

struct PluginMessage {
  bool error = false;  // else a warning
  std::string text;    // the line without its time and level
};

class PluginLog {
public:
  // Notes where the log ends now in each folder the plug-in may keep it in: the registry's "UserPath",
  // the configuration folder's and the documents folder's own folder of the plug-in.
  void listen();
  // The warnings and errors logged since listen() or the last read, in order. Lines another process
  // running the plug-in logs at the same time are among them: the log does not say whose they are.
  std::vector<PluginMessage> read();

private:
  struct File {
    std::string path;
    int64_t end = 0;  // bytes read up to the end of a whole line
  };
  std::vector<File> files_;
};

// Whether the message is the plug-in's word that it found no sound library at all (it then plays
// nothing but silence).
bool saysNoSoundLibrary(const PluginMessage& message);

}  // namespace qhost
