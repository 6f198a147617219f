#include "tools/vsthost/PluginLog.h"

#include "tools/vsthost/platform/HostPlatform.h"

#include <cstdlib>
#include <cstring>

namespace qhost {

namespace {

// The plug-in's maker and product name its lines.
const char* const maker = "Kestrane";
const char* const product = "Quorix";

// The host's own mark in the pipe: a byte no text line starts with, then its number.
const std::string markLead = "\x1e" "quorix-host mark ";

// The time a line carries when it also went to the plug-in's log file: "[yyyy/mm/dd hh:mm:ss] ".
constexpr size_t stampLength = 22;
bool hasStamp(const std::string& line)
{
  return line.size() >= stampLength && line[0] == '[' && line.compare(stampLength - 2, 2, "] ") == 0;
}

// A warning or an error as the logger writes it: the time when it also went to the file, the level's
// mark, the text.
bool parseLine(std::string line, PluginMessage& message)
{
  if (hasStamp(line)) line.erase(0, stampLength);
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

// One of the plug-in's notes below a warning: "? " and "- " lines, and plain ones that went to its file.
bool isPluginNote(const std::string& line)
{
  if (hasStamp(line)) return true;
  return line.compare(0, 2, "? ") == 0 || line.compare(0, 2, "- ") == 0;
}

}  // namespace

bool PluginLog::listen()
{
  if (listening_) return true;
  const char* asked = std::getenv("QUORIX_DEBUG");
  passAll_ = asked && *asked && std::strcmp(asked, "0") != 0;
  if (!platform::takeStandardError(readEnd_)) return false;
  // Read once, when the plug-in writes its first line: set before it is loaded.
  platform::setEnvironment("QUORIX_DEBUG", "1");
  listening_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    marksSeen_ = 0;
    ended_ = false;
  }
  marksSent_ = 0;
  warned_ = false;
  reader_ = std::thread([this] { readLoop(readEnd_); });
  return true;
}

void PluginLog::readLoop(intptr_t readEnd)
{
  std::string pending;
  char buffer[4096];
  bool last = false;
  auto take = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, markLead.size(), markLead) == 0) {
      const std::string rest = line.substr(markLead.size());
      std::lock_guard<std::mutex> hold(lock_);
      marksSeen_ = std::strtoull(rest.c_str(), nullptr, 10);
      last = last || rest.find(" last") != std::string::npos;
      marked_.notify_all();
      return;
    }
    PluginMessage message;
    const bool parsed = parseLine(line, message);
    if (parsed) {
      std::lock_guard<std::mutex> hold(lock_);
      messages_.push_back(message);
    }
    // What is not the plug-in's is passed on as it came (another library's complaint, a crash report).
    if (passAll_ || (!parsed && !isPluginNote(line))) platform::writeError(line + "\n");
  };
  while (!last) {
    const size_t got = platform::readTakenError(readEnd, buffer, sizeof buffer);
    if (got == 0) break;
    pending.append(buffer, got);
    size_t at = 0;
    for (size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1)
      take(pending.substr(at, end - at));
    pending.erase(0, at);
  }
  if (!pending.empty()) take(pending);
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  marked_.notify_all();
}

void PluginLog::waitForReader(bool last)
{
  const uint64_t mark = ++marksSent_;
  platform::writeTakenError(markLead + std::to_string(mark) + (last ? " last" : "") + "\n");
  std::unique_lock<std::mutex> hold(lock_);
  marked_.wait(hold, [&] { return marksSeen_ >= mark || ended_; });
}

std::vector<PluginMessage> PluginLog::read()
{
  std::vector<PluginMessage> out;
  if (!listening_) return out;
  waitForReader(false);
  {
    std::lock_guard<std::mutex> hold(lock_);
    out.swap(messages_);
  }
  warned_ = warned_ || !out.empty();
  return out;
}

void PluginLog::stop()
{
  if (!listening_) return;
  waitForReader(true);
  if (reader_.joinable()) reader_.join();
  platform::giveBackStandardError();
  platform::closeTakenError(readEnd_);
  listening_ = false;
}

bool saysNoSoundLibrary(const PluginMessage& message)
{
  // The plug-in's own line, "Kestrane:Quorix: no sound library in FOLDER...: the instrument plays silence".
  return !message.error && message.text.rfind(std::string(maker) + ":" + product + ": no sound library in ", 0) == 0;
}

}  // namespace qhost
