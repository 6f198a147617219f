// The files an interrupted render leaves behind, for the system's interrupt handler to remove. A
// handler may only use fixed buffers and flags: each path is held whole in a slot of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

namespace qhost::platform {

template <typename Char>
class InterruptFiles {
public:
  static constexpr size_t kUnits = 4096;

  // Whether the path has room in a slot (with its terminating zero).
  static bool fits(const std::basic_string<Char>& path) { return !path.empty() && path.size() < kUnits; }

  // In the first free slot; left out when every slot is taken.
  void hold(const std::basic_string<Char>& path)
  {
    for (Slot& f : slots) {
      if (f.used.load()) continue;
      std::memcpy(f.path, path.c_str(), (path.size() + 1) * sizeof(Char));
      f.used.store(true);
      return;
    }
  }

  void forget(const std::basic_string<Char>& path)
  {
    for (Slot& f : slots)
      if (f.used.load() && path == f.path) f.used.store(false);
  }

  // From the handler: every path held.
  template <typename Remove>
  void removeAll(Remove remove)
  {
    for (Slot& f : slots)
      if (f.used.load()) remove(f.path);
  }

private:
  struct Slot {
    std::atomic<bool> used{false};
    Char path[kUnits];
  };
  Slot slots[4];
};

}  // namespace qhost::platform
