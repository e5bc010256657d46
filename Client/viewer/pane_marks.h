#pragma once
// The marks of the panes recorded locally. The user-interface thread sets
// and clears them; the playout and audio timer threads read them while they
// record, so every mark is an atomic byte.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "viewer/pane_slot.h"

namespace dvr::client {

class PaneMarks {
 public:
  uint8_t operator[](size_t pane) const { return marks_[pane].load(std::memory_order_relaxed); }
  void Set(size_t pane, uint8_t mark) { marks_[pane].store(mark, std::memory_order_relaxed); }
  void Clear() {
    for (std::atomic<uint8_t>& m : marks_) m.store(0, std::memory_order_relaxed);
  }
  void Swap(size_t a, size_t b) {
    const uint8_t first = (*this)[a];
    Set(a, (*this)[b]);
    Set(b, first);
  }
  bool Any() const {
    for (const std::atomic<uint8_t>& m : marks_)
      if (m.load(std::memory_order_relaxed) != 0) return true;
    return false;
  }
  // One read of every mark, for a caller that looks at them more than once.
  std::array<uint8_t, kPaneCount> Snapshot() const {
    std::array<uint8_t, kPaneCount> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = (*this)[i];
    return out;
  }

 private:
  std::array<std::atomic<uint8_t>, kPaneCount> marks_{};
};

}  // namespace dvr::client
