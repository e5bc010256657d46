/*
 * Loads the PTZ settings of the cameras, keeps the choice of the current one and turns button
 * commands into calls on a protocol object. CPtzCameraList must be loaded first; it then steps
 * through the enabled cameras only. The chosen camera's address and speeds go into PtzSendCommand.
 * Remote commands are unpacked from one 32-bit word and mapped to the same button commands or to
 * toggles.
 */
#include "ptz/ptz_cameras.h"

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "ptz/ptz_hold.h"
#include "settings/ptz_info.h"

namespace dvr::ptz {

std::filesystem::path PtzInfoPath() { return FindNoCase(WindowsDriveRoot(), kPtzInfoFileName); }

PtzCameras LoadPtzCameras(const std::filesystem::path& path) {
  const ProfileFile file(path);
  PtzCameras cams{};
  // Camera numbers start at 1 and array slots at 0, here and in the list below.
  for (int n = 1; n <= kCameraCount; ++n) ReadPtzCamera(file, n, cams[n - 1]);
  return cams;
}

std::string PtzInfoProblem(const std::filesystem::path& path) {
  // An empty text means the file could be read and is passed on unchanged, so callers can test for
  // empty.
  const std::string why = ProfileFile(path).ReadProblem();
  return why.empty() ? why : std::string(kPtzInfoFileName) + " cannot be read: " + why;
}

bool PtzAvailable(const PtzCameras& cameras) {
  for (const PtzCameraInfo& c : cameras)
    if (PtzCameraEnabled(c)) return true;
  return false;
}

// With cameras 2 and 5 enabled the list becomes 2, 5 with a count of 2, and camera 2 is chosen.
// Loading again drops the earlier choice.
void CPtzCameraList::Load(const PtzCameras& cameras) {
  cameras_ = cameras;
  // Clearing the old entries is what makes the first one 0 when no camera is enabled.
  list_ = {};
  count_ = 0;
  for (int n = 1; n <= kCameraCount; ++n)
    if (PtzCameraEnabled(cameras_[n - 1])) list_[count_++] = uint8_t(n);
  current_ = list_[0];  // 0 when none is enabled
}

// Gives null when no camera is chosen. The pointer leads into the list's own copy, so a later Load
// changes what it shows.
const PtzCameraInfo* CPtzCameraList::current_info() const {
  return current_ >= 1 && current_ <= kCameraCount ? &cameras_[current_ - 1] : nullptr;
}

int CPtzCameraList::Position() const {
  int i = 0;
  while (i < count_ && list_[i] != current_) ++i;
  return i;  // count_ when not in the list
}

// Steps to the next enabled camera and wraps from the last to the first. With 2 and 5 enabled, 5
// leads back to 2. A current camera outside the list has position count_, which matches neither
// branch, so nothing changes.
void CPtzCameraList::CamUp() {
  if (count_ == 0) return;
  const int i = Position();
  if (i == count_ - 1) current_ = list_[0];
  else if (i < count_ - 1) current_ = list_[i + 1];
}

void CPtzCameraList::CamDown() {
  if (count_ == 0) return;
  const int i = Position();
  if (i == 0) current_ = list_[count_ - 1];
  else if (i <= count_ - 1) current_ = list_[i - 1];
}

bool CPtzCameraList::IsEnabled(int camera) const {
  for (int i = 0; i < count_; ++i)
    if (list_[i] == camera) return true;
  return false;
}

// A refused camera leaves the current choice as it was.
bool CPtzCameraList::Select(int camera) {
  if (!IsEnabled(camera)) return false;  // 0 is never in the list
  current_ = camera;
  return true;
}

// Each move gets only the speeds of the axes it uses; zoom and focus get none. An unknown type
// returns 0 without a call.
int PtzSendCommand(CPtzControl& c, const PtzCameraInfo& cam, int f, int type) {
  const int a = cam.address, p = cam.panSpeed, t = cam.tiltSpeed;
  switch (type) {
    case kCmdTiltUp: return c.TiltUp(f, a, t);
    case kCmdTiltDown: return c.TiltDown(f, a, t);
    case kCmdPanRight: return c.PanRight(f, a, p);
    case kCmdPanLeft: return c.PanLeft(f, a, p);
    case kCmdRightUp: return c.RightUp(f, a, p, t);
    case kCmdLeftUp: return c.LeftUp(f, a, p, t);
    case kCmdRightDown: return c.RightDown(f, a, p, t);
    case kCmdLeftDown: return c.LeftDown(f, a, p, t);
    case kCmdZoomIn: return c.ZoomIn(f, a);
    case kCmdZoomOut: return c.ZoomOut(f, a);
    case kCmdFocusNear: return c.FocusNear(f, a);
    case kCmdFocusFar: return c.FocusFar(f, a);
    // The limit commands pass 1 whatever f is.
    case kCmdLeftLimit: return c.LeftLimit(1, a);
    case kCmdRightLimit: return c.RightLimit(1, a);
    default: return 0;
  }
}

// Gives the set of buttons a model offers as OR-ed bits. An unknown model gives 0, so no button at
// all.
uint8_t PtzButtonGroups(int model) {
  constexpr uint8_t kAll = 0xFF;
  constexpr uint8_t kStd = kBtnAutoPan | kBtnMoves | kBtnLens;
  switch (model) {
    case 0: case 1: case 12: case 14: case 15: case 19: case 26: case 27: case 30:
      return kStd | kBtnPower | kBtnLight | kBtnDiagonals;
    case 2: return kBtnMoves | kBtnLens | kBtnPower | kBtnLight | kBtnDiagonals;
    case 3: case 18: case 23: return kBtnLeftLimit | kBtnRightLimit | kStd | kBtnDiagonals;
    case 4: case 24: case 43: case 45: return kStd | kBtnLight | kBtnDiagonals;
    case 5: return kBtnLeftLimit | kBtnRightLimit | kStd | kBtnPower;
    case 6: case 7: case 21: case 22: case 44: return kStd | kBtnDiagonals;
    case 8: case 29: case 33: case 35: case 36: return kStd;
    case 9: case 11: case 28: return kBtnLeftLimit | kBtnRightLimit | kStd | kBtnPower | kBtnDiagonals;
    case 10: return kBtnLens | kBtnPower;
    case 13: return kBtnMoves | kBtnLens | kBtnLight;
    case 16: return kAll;
    case 17: return kBtnLeftLimit | kBtnRightLimit | kStd;
    case 20: case 31: case 37: case 39: case 40: case 41: case 42:
      return kBtnMoves | kBtnLens | kBtnDiagonals;
    case 25: case 34: case 46: return kBtnMoves | kBtnLens | kBtnPower | kBtnLight;
    case 32: case 48: return kBtnMoves | kBtnLens;
    case 38: return kBtnMoves | kBtnDiagonals;
    case 47: return kBtnMoves | kBtnLens | kBtnPower;
    case 49: return kStd | kBtnPower | kBtnLight;
    default: return 0;
  }
}

// The word 0x0A030100 gives 10, 3 and true. Any non-zero third byte counts as true, and the lowest
// byte is ignored.
PtzRemoteCommand DecodePtzRemote(uint32_t w) {
  return {int(w >> 24), int((w >> 16) & 0xFF), ((w >> 8) & 0xFF) != 0};
}

// Codes 9 to 17 form a three-by-three pad read row by row, from left-up to right-down, with the
// power toggle 13 in the middle. Toggles name no button command because they depend on a state
// rather than on press and release.
PtzRemoteTarget PtzRemoteTargetOf(int code) {
  using A = PtzRemoteAction;
  switch (code) {
    case 1: return {A::Button, kCmdLeftLimit};
    case 2: return {A::Button, kCmdRightLimit};
    case 3: return {A::ToggleAutoPan};
    case 4: return {A::Button, kCmdFocusFar};
    case 5: return {A::ToggleLight};
    case 6: return {A::Button, kCmdZoomOut};
    case 7: return {A::Button, kCmdFocusNear};
    case 8: return {A::Button, kCmdZoomIn};
    case 9: return {A::Button, kCmdLeftUp};
    case 10: return {A::Button, kCmdTiltUp};
    case 11: return {A::Button, kCmdRightUp};
    case 12: return {A::Button, kCmdPanLeft};
    case 13: return {A::TogglePower};
    case 14: return {A::Button, kCmdPanRight};
    case 15: return {A::Button, kCmdLeftDown};
    case 16: return {A::Button, kCmdTiltDown};
    case 17: return {A::Button, kCmdRightDown};
    default: return {};
  }
}

}  // namespace dvr::ptz
