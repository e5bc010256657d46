/*
 * Edits the selected camera's record in place and then names the changed kind to the host, so the
 * record has to be written before the host is called. Init takes the copy that Cancel restores and
 * so must run before it. Every kind is stored as one byte; the signed kinds differ only in how
 * they are read and clamped.
 */
#include "colour_page.h"

#include <algorithm>

namespace dvr::setup {
namespace {

bool Signed(int kind) { return kind == kBrightness || kind == kHue; }

// Viewing the signed fields as bytes lets one reference type serve all six kinds; the bits are
// kept, so brightness -40 is the byte 216 here.
uint8_t& Field(CameraInfo& c, int kind) {
  switch (kind) {
    case kBrightness: return reinterpret_cast<uint8_t&>(c.brightness);
    case kContrast: return c.contrast;
    case kSharpness: return c.sharpness;
    case kHue: return reinterpret_cast<uint8_t&>(c.hue);
    case kSaturationU: return c.saturationU;
    default: return c.saturationV;
  }
}

// Reads through the field's own type, so the byte 216 in brightness comes back as -40.
int Read(const CameraInfo& c, int kind) {
  switch (kind) {
    case kBrightness: return c.brightness;
    case kContrast: return c.contrast;
    case kSharpness: return c.sharpness;
    case kHue: return c.hue;
    case kSaturationU: return c.saturationU;
    default: return c.saturationV;
  }
}

}  // namespace

ColourRange ColourRangeOf(int kind) { return Signed(kind) ? ColourRange{-128, 127} : ColourRange{0, 255}; }

int DefaultColour(int kind) {
  static constexpr int kDefaults[kColourKinds] = {-40, 96, 0, 0, 127, 90};
  return kind >= 1 && kind <= kColourKinds ? kDefaults[kind - 1] : 0;
}

ColourPage::ColourPage(CameraInfo (&cameras)[kCameraCount], ColourPageHost& host) : cameras_(cameras), host_(host) {}

void ColourPage::Init() {
  for (int c = 0; c < kCameraCount; ++c)
    for (int k = 1; k <= kColourKinds; ++k) saved_[c][k - 1] = Field(cameras_[c], k);
  camera_ = 0;
}

int ColourPage::Value(int kind) const { return Read(cameras_[camera_], kind); }

void ColourPage::Store(int camera, int kind, int value) {
  const ColourRange r = ColourRangeOf(kind);
  // Clamping first keeps the cast from wrapping: 300 for contrast is stored as 255, not 44.
  Field(cameras_[camera], kind) = static_cast<uint8_t>(std::clamp(value, r.min, r.max));
}

void ColourPage::ApplyAll() {
  for (int k = 1; k <= kColourKinds; ++k) host_.ApplyCameraColor(k, camera_);
}

bool ColourPage::SelectCamera(int camera) {
  if (camera < 0 || camera >= kCameraCount || camera == camera_) return false;
  signal_ = host_.RefreshCameraSignal(camera);
  camera_ = camera;
  ApplyAll();
  host_.CameraChanged(camera_);
  return true;
}

unsigned ColourPage::OnSliders(const std::array<int, kColourKinds>& positions) {
  unsigned changed = 0;
  for (int k = 1; k <= kColourKinds; ++k) {
    const ColourRange r = ColourRangeOf(k);
    const int v = std::clamp(positions[k - 1], r.min, r.max);
    // Compared after clamping, so a position beyond the limit does not send the limit again.
    if (v == Value(k)) continue;
    Store(camera_, k, v);
    host_.ApplyCameraColor(k, camera_);
    changed |= 1u << (k - 1);
  }
  return changed;
}

void ColourPage::Default() {
  for (int k = 1; k <= kColourKinds; ++k) Store(camera_, k, DefaultColour(k));
  ApplyAll();
}

void ColourPage::Cancel() {
  // The saved bytes bypass Store, whose clamp would take 216 for a positive number and turn
  // brightness -40 into 127.
  for (int k = 1; k <= kColourKinds; ++k) Field(cameras_[camera_], k) = saved_[camera_][k - 1];
  ApplyAll();
}

void ColourPage::ColorAll(const std::array<int, kColourKinds>& positions) {
  for (int c = 0; c < kCameraCount; ++c)
    for (int k = 1; k <= kColourKinds; ++k) Store(c, k, positions[k - 1]);
}

}  // namespace dvr::setup
