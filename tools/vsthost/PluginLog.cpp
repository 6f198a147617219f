#include "tools/vsthost/PluginLog.h"

#include "tools/vsthost/platform/HostPlatform.h"

#include "foundation/platform/podoPlatformShell.h"
#include "foundation/windRegistry.h"

#include <algorithm>

namespace qhost {

namespace {

// The plug-in's maker and product name its folders and its log.
const char* const maker = "Kestrane";
const char* const product = "Quorix";

// '/' between folders, none at the end: two spellings of one folder compare equal.
std::string plainFolder(std::string folder)
{
  std::replace(folder.begin(), folder.end(), '\\', '/');
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::vector<std::string> logFiles()
{
  std::vector<std::string> folders;
  podoStr makerText(maker), productText(product), userPath;
  if (windRegistry::readString(0x10001, &makerText, &productText, podoStr("UserPath"), &userPath) && !userPath.isEmpty() &&
      podo::platform::isAbsolutePath(userPath.getNarrow()))
    folders.push_back(plainFolder(userPath.getNarrow()));
  for (const std::string& base : {podo::platform::configFolder(), podo::platform::documentsFolder()})
    if (!base.empty()) folders.push_back(plainFolder(base) + "/" + maker + "/" + product);
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    const std::string file = folder + "/" + product + ".log";
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

// A line as the logger writes it to its file: "[yyyy/mm/dd hh:mm:ss] ", then the level's mark.
bool parseLine(std::string line, PluginMessage& message)
{
  if (!line.empty() && line.back() == '\r') line.pop_back();
  constexpr size_t stamp = 22;
  if (line.size() > stamp && line[0] == '[' && line.compare(stamp - 2, 2, "] ") == 0) line.erase(0, stamp);
  static const struct {
    const char* mark;
    bool error;
  } levels[] = {{"(warning) ", false}, {"[ERROR] ", true}, {"[!!!FATAL!!!] ", true}};
  for (const auto& level : levels) {
    const std::string mark = level.mark;
    if (line.compare(0, mark.size(), mark) == 0) {
      message.error = level.error;
      message.text = line.substr(mark.size());
      return true;
    }
  }
  return false;
}

}  // namespace

void PluginLog::listen()
{
  files_.clear();
  for (const std::string& path : logFiles()) files_.push_back({path, std::max<int64_t>(0, platform::fileSize(path))});
}

std::vector<PluginMessage> PluginLog::read()
{
  std::vector<PluginMessage> messages;
  for (File& file : files_) {
    const int64_t size = platform::fileSize(file.path);
    if (size < 0 || size == file.end) continue;
    // A log emptied or replaced since is read from its start.
    if (size < file.end) file.end = 0;
    std::string bytes;
    if (!platform::readFileFrom(file.path, file.end, bytes)) continue;
    // Whole lines only: the rest is a line still being written.
    const size_t whole = bytes.rfind('\n');
    if (whole == std::string::npos) continue;
    file.end += int64_t(whole + 1);
    for (size_t at = 0; at <= whole;) {
      const size_t end = bytes.find('\n', at);
      PluginMessage message;
      if (parseLine(bytes.substr(at, end - at), message)) messages.push_back(message);
      at = end + 1;
    }
  }
  return messages;
}

bool saysNoSoundLibrary(const PluginMessage& message)
{
  // The plug-in's own line, "Kestrane:Quorix: no sound library in FOLDER: the instrument plays silence".
  return !message.error && message.text.rfind(std::string(maker) + ":" + product + ": no sound library in ", 0) == 0;
}

}  // namespace qhost
