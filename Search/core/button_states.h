#pragma once
// Which controls of the search window are enabled and shown, and the routine
// that sets the playback and image buttons for each playback action.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "search_ids.h"

namespace dvr::search {

class ControlStates {
 public:
  bool enabled(int id) const { return at(id).enabled; }
  bool visible(int id) const { return at(id).visible; }
  void Enable(int id, bool on) { at(id).enabled = on; }
  void Show(int id, bool on) { at(id).visible = on; }
  // Enables every id of [first, last].
  void EnableRange(int first, int last, bool on) {
    for (int id = first; id <= last; ++id) Enable(id, on);
  }

 private:
  struct State {
    bool enabled = true;
    bool visible = true;
  };
  // Id 1 (OK) and 1000..1079.
  static constexpr int kSlots = 81;
  static int Slot(int id) { return id >= 1000 && id < 1000 + kSlots - 1 ? id - 999 : 0; }
  State& at(int id) { return slots_[static_cast<size_t>(Slot(id))]; }
  const State& at(int id) const { return slots_[static_cast<size_t>(Slot(id))]; }
  std::array<State, kSlots> slots_{};
};

// The playback state the buttons show and the button routine changes; the
// playback thread reads and writes the same fields between its entries, so
// each is an atomic.
struct PlaybackState {
  std::atomic<int> playMode{0};   // 0 stopped, 1 paused, 2 to start, 3 step back, 4 play back, 5 play, 6 step, 7 to end
  std::atomic<int> savedMode{0};  // the mode in force when pause was pressed
  std::atomic<uint32_t> reversePressed{0}, playPressed{0}, paused{0};
  std::atomic<uint8_t> pictureValid{1};
  std::atomic<uint8_t> noPacing{0};
  std::atomic<uint8_t> backward{0};
  std::atomic<uint32_t> imageTools{0};
  std::atomic<int> undoDepth{0};
  std::atomic<int> displayMode{0};  // 0, 1, 2, 3 for 1, 4, 9, 16 panes
};

// Playback actions of the button routine.
enum PlayAction : int {
  kActStart = 0,
  kActPause = 1,
  kActFirst = 2,
  kActPrevious = 3,
  kActReverse = 4,
  kActPlay = 5,
  kActNext = 6,
  kActLast = 7,
  kActStop = 8,
};

// The action whose buttons a play mode shows (mode 2 the first picture, 3
// the previous one, 4 reverse play, 5 play, 6 the next picture, 7 the last
// one); -1 for the stopped and paused modes.
int ActionOfMode(int mode);
// Disables every playback and image tool (1000-1011, 1014-1021, 1031, 1051,
// 1052) and clears the reverse, play and paused flags.
void DisableAllTools(PlaybackState& play, ControlStates& controls);
// 1014, 1016, 1018-1021 and 1031 (not 1017).
void EnableImageTools(PlaybackState& play, ControlStates& controls, bool on);
// Enables the playback buttons for an action. Refuses (0, nothing changed)
// while the picture-valid flag is clear and for unknown actions; 1 when done.
int UpdateButtonStates(int action, PlaybackState& play, ControlStates& controls);

}  // namespace dvr::search
