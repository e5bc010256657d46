#pragma once
// Where the viewer puts its window, its picture and its buttons.
#include "util/screen_place.h"

namespace dvr::markscope {

inline constexpr int kDialogWidth = 736;
inline constexpr int kDialogHeight = 672;
inline constexpr int kButtonWidth = 114;
inline constexpr int kButtonHeight = 24;

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

inline constexpr Place kOpenButton{80, 628, kButtonWidth, kButtonHeight};
inline constexpr Place kCheckButton{200, 628, kButtonWidth, kButtonHeight};
inline constexpr Place kFlashButton{320, 628, kButtonWidth, kButtonHeight};
inline constexpr Place kExitButton{510, 628, kButtonWidth, kButtonHeight};

// The picture area: at most 720 x 576, from (8, 30).
inline constexpr int kPictureMaxWidth = 720;
inline constexpr int kPictureMaxHeight = 576;
inline constexpr Place kEmptyPicture{8, 30, 100, 100};

// The progress window's bar.
inline constexpr Place kProgressBar{11, 31, 258, 18};
inline constexpr int kProgressWidth = 280;
inline constexpr int kProgressHeight = 60;

// The main window about the centre of the first screen (W / H counts as at
// least 1, so a portrait screen divides by nothing).
constexpr Place DialogPlace(int screenWidth, int screenHeight) {
  const ScreenRect r = CentredRect(screenWidth, screenHeight, kDialogWidth, kDialogHeight);
  return {r.x, r.y, r.width, r.height};
}

// The picture window of a width x height picture: centred in the picture
// area, but no further left than 8 nor higher than 30; a larger picture is
// cut on the right or at the bottom.
constexpr Place PicturePlace(int width, int height) {
  Place p;
  if (width <= kPictureMaxWidth) {
    p.width = width;
    p.x = (kPictureMaxWidth - width) / 2 > 8 ? (kPictureMaxWidth - width) / 2 : 8;
  } else {
    p.width = kPictureMaxWidth;
    p.x = 8;
  }
  if (height <= kPictureMaxHeight) {
    p.height = height;
    p.y = (kPictureMaxHeight - height) / 2 > 30 ? (kPictureMaxHeight - height) / 2 : 30;
  } else {
    p.height = kPictureMaxHeight;
    p.y = 30;
  }
  return p;
}

// The picture window before any picture: centred across the client area at y = 30.
constexpr Place EmptyPicturePlace(int clientWidth) {
  return {(clientWidth - kEmptyPicture.width) / 2, kEmptyPicture.y, kEmptyPicture.width, kEmptyPicture.height};
}

}  // namespace dvr::markscope
