#pragma once
// The colour page: six picture adjustments per camera, written into the
// camera's record at once and sent to the board through the host, so the
// preview shows them. "Cancel" returns the selected camera to the values all
// cameras had when the page was made; "COLORALL" copies the shown values into
// every camera's record without touching the board.
#include <array>
#include <cstdint>

#include "settings/settings_records.h"

namespace dvr::setup {

// Colour numbers as the host takes them.
enum ColourKind { kBrightness = 1, kContrast, kSharpness, kHue, kSaturationU, kSaturationV };
inline constexpr int kColourKinds = 6;

struct ColourRange {
  int min, max;
};
// -128..127 for brightness and hue (signed), 0..255 for the others.
ColourRange ColourRangeOf(int kind);
// The defaults "Default" restores: -40, 96, 0, 0, 127, 90.
int DefaultColour(int kind);

class ColourPageHost {
 public:
  virtual ~ColourPageHost() = default;
  // Sends value `kind` of the camera's record to the board.
  virtual void ApplyCameraColor(int kind, int camera) = 0;
  // The camera the preview shows changes.
  virtual void CameraChanged(int camera) = 0;
  // The camera's video signal as the board reports it now.
  virtual bool RefreshCameraSignal(int camera) = 0;
};

class ColourPage {
 public:
  ColourPage(CameraInfo (&cameras)[kCameraCount], ColourPageHost& host);

  // Keeps every camera's values for "Cancel"; camera 0 shown, nothing sent.
  void Init();
  int camera() const { return camera_; }
  // The shown value of `kind` (signed for brightness and hue).
  int Value(int kind) const;
  // The placeholder shows the preview (true) or the loss picture.
  bool signal() const { return signal_; }

  // A camera button: false when it was selected already (nothing happens).
  bool SelectCamera(int camera);
  // The six slider positions after a move: each that differs from the record
  // is stored and sent. Returns the kinds that changed (bit kind - 1).
  unsigned OnSliders(const std::array<int, kColourKinds>& positions);
  void Default();
  void Cancel();
  // The positions written into all 16 cameras' records; nothing is sent.
  void ColorAll(const std::array<int, kColourKinds>& positions);
  // The page is shown: the host previews its camera.
  void NotifyCamera() { host_.CameraChanged(camera_); }
  // The background is drawn: the placeholder's signal flag is refreshed.
  void RefreshSignal() { signal_ = host_.RefreshCameraSignal(camera_); }

 private:
  void Store(int camera, int kind, int value);
  void ApplyAll();

  CameraInfo (&cameras_)[kCameraCount];
  ColourPageHost& host_;
  int camera_ = 0;
  bool signal_ = false;
  std::array<std::array<uint8_t, kColourKinds>, kCameraCount> saved_{};
};

}  // namespace dvr::setup
