#pragma once
// One of the viewer's 16 pane positions: which server and camera it shows and
// where it lies in the video area.
#include <optional>

namespace dvr::client {

inline constexpr int kPaneCount = 16;
inline constexpr int kServerCount = 64;
inline constexpr int kCameraCount = 16;

// Client coordinates of the video area; right and bottom are outside.
struct PaneRect {
  int left = 0, top = 0, right = 0, bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  PaneRect Shrunk(int d) const { return {left + d, top + d, right - d, bottom - d}; }
  bool operator==(const PaneRect&) const = default;
};

struct PanePoint {
  int x = 0, y = 0;
  bool operator==(const PanePoint&) const = default;
};
using OptionalPoint = std::optional<PanePoint>;

// What a pane shows: nothing, video of its camera, or the loss picture.
enum VideoState : int { kVideoNone = 0, kVideoShown = 1, kVideoLost = 2 };

class CPaneSlot {
 public:
  virtual ~CPaneSlot() = default;

  bool Matches(int server, int camera) const { return server_ == server && camera_ == camera; }
  void Set(int server, int camera) {
    server_ = server;
    camera_ = camera;
  }
  void SetRect(const PaneRect& rect) { rect_ = rect; }
  bool PtInPane(int x, int y) const { return rect_.Contains(x, y); }

  int server() const { return server_; }
  int camera() const { return camera_; }
  bool Shows() const { return server_ >= 0 && camera_ >= 0; }
  const PaneRect& rect() const { return rect_; }
  int onPage() const { return onPage_; }
  void SetOnPage(int on) { onPage_ = on; }

 private:
  int server_ = -1;
  int camera_ = -1;
  PaneRect rect_;
  int onPage_ = 0;
};

}  // namespace dvr::client
