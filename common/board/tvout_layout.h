#pragma once
// Display modes and channel maps of the TV-out board for the live view's
// division kinds, and its camera labels.
#include <array>
#include <cstdint>
#include <string>

namespace dvr::board {

inline constexpr uint32_t kTvOutHidden = 0, kTvOutShown = 1, kTvOutLarge = 2;

struct TvOutLayout {
  uint32_t mode = 0;
  // Per camera: 2 large pane, 1 shown, 0 not shown.
  std::array<uint32_t, 16> channel_map{};
};

// kind 1-8 as the live view numbers its divisions; any other kind shows the
// start camera alone. Cameras count on from `start` and wrap after 15.
TvOutLayout BuildTvOutLayout(int kind, uint32_t start);

// Panes of display modes 0-8; 0 for any other mode.
uint32_t TvOutPaneCount(uint32_t mode);

// "CH  1" ... "CH 16" for cameras 0-15, "QUAD" for 16; empty beyond.
std::string TvOutLabel(uint32_t index);

}  // namespace dvr::board
