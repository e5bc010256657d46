#pragma once
// The viewer's own bitmaps (files <Client folder>/res/<id>.bmp), beside the
// skin resource's strips.
namespace dvr::client::res {

inline constexpr int kConnectionStrip = 462;  // 4 images of 24 x 24
inline constexpr int kRecordingStrip = 464;   // 4 images of 24 x 24
// Event marks 0-5, one 24 x 24 image each (magenta transparent).
inline constexpr int kEventMarks[6] = {694, 695, 693, 690, 691, 692};
// The drag image: 16 tiles of 64 x 50 numbered 1-16, white transparent.
inline constexpr int kDragTiles = 318;
// The LAN site dialog: a channel's picture before its first frame (64 x 50),
// the program's icon, and the cursor of a camera dragged onto a pane
// (magenta transparent, hot spot 2, 2).
inline constexpr int kChannelPicture = 494;
inline constexpr int kAppIcon = 484;
inline constexpr int kDragCursor = 213;

// Files of the Client folder the windows read.
inline constexpr const char* kLossPicture = "LossCam.bmp";
inline constexpr const char* kLogo = "logo.bmp";
inline constexpr const char* kDefaultWarning = "DefWarning.wav";

}  // namespace dvr::client::res
