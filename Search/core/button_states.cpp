/*
 * Turns a playback action into the set of enabled controls. UpdateButtonStates first disables
 * every tool and clears the pressed and paused flags, then sets the flags the action calls for,
 * picks a row of button states and applies it. The paused flag must be settled before the row is
 * applied, because some entries depend on it.
 */
#include "button_states.h"

namespace dvr::search {

void DisableAllTools(PlaybackState& play, ControlStates& c) {
  play.reversePressed = play.playPressed = play.paused = 0;
  c.EnableRange(kIdPause, kIdLayout16, false);
  c.EnableRange(kIdPrint, kIdBrightness, false);
  c.Enable(kIdWatermark, false);
  c.Enable(kIdZoomIn, false);
  c.Enable(kIdZoomOut, false);
}

void EnableImageTools(PlaybackState& play, ControlStates& c, bool on) {
  play.imageTools = on ? 1 : 0;
  for (int id : {kIdPrint, kIdSave, kIdSharpen, kIdSoften, kIdContrast, kIdBrightness, kIdWatermark}) c.Enable(id, on);
}

int ActionOfMode(int mode) { return mode >= kActFirst && mode <= kActLast ? mode : -1; }

int UpdateButtonStates(int action, PlaybackState& play, ControlStates& c) {
  // Refusing here, before anything is disabled, keeps the buttons and flags as they were.
  if (!play.pictureValid || action < kActStart || action > kActStop) return 0;
  // Saved first because DisableAllTools clears both flags, and the toggles below need the old
  // values.
  const uint32_t was_reverse = play.reversePressed, was_paused = play.paused;
  DisableAllTools(play, c);
  // Buttons 1002..1007, 1000, 1001 in this order; -1 stands for P (1 when
  // playback is not paused after the action).
  using Row = std::array<int, 8>;
  constexpr Row kStopped = {0, 0, 0, 1, 1, 1, 0, 0};
  // Pausing running playback sets paused to 1, so P is 0 and only Previous, Next and Pause stay
  // enabled; pausing again makes P 1 and enables all eight.
  constexpr Row kStepping = {-1, 1, -1, -1, 1, -1, 1, -1};
  constexpr Row kPlaying = {1, 1, 1, 1, 1, 1, 1, 1};
  constexpr Row kAtEnd = {1, 1, 1, 0, 0, 0, 0, 0};
  Row row{};
  bool tools = true;
  switch (action) {
    case kActStart:
      row = kStopped;
      tools = false;
      break;
    case kActPause:
      play.paused = !was_paused;
      row = kStepping;
      if (play.playMode == 3) play.backward = 1;
      break;
    case kActFirst:
    case kActStop:
      row = kStopped;
      break;
    case kActPrevious:
    case kActNext:
      play.paused = was_paused;
      row = kStepping;
      break;
    case kActReverse:
      play.reversePressed = !was_reverse;
      row = kPlaying;
      tools = false;
      break;
    case kActPlay:
      play.playPressed = 1;
      row = kPlaying;
      tools = false;
      break;
    case kActLast:
      row = kAtEnd;
      break;
  }
  const bool p = play.paused == 0;
  constexpr int kIds[8] = {kIdFirst, kIdPrevious, kIdReverse, kIdPlay, kIdNext, kIdLast, kIdPause, kIdStop};
  for (size_t k = 0; k < row.size(); ++k) c.Enable(kIds[k], row[k] < 0 ? p : row[k] == 1);
  // DisableAllTools switched the layout buttons off too; they return after every accepted action.
  c.EnableRange(kIdLayout1, kIdLayout16, true);
  if (action == kActStart) {
    c.Enable(kIdBack, true);
    c.Enable(kIdZoomIn, play.displayMode == 0);
    if (play.displayMode != 0) c.Enable(kIdZoomOut, false);
  }
  EnableImageTools(play, c, tools);
  play.undoDepth = 0;
  play.noPacing = action == kActNext ? 1 : 0;
  return 1;
}

}  // namespace dvr::search
