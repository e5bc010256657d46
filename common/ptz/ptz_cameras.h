#pragma once
// The PTZ cameras of PTZINFO.INI as the PTZ window uses them: the enabled list
// with the camera chosen, the command table of its buttons, the buttons each
// protocol offers, and the remote commands viewers send.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ptz/ptz_control.h"
#include "settings/settings_records.h"

namespace dvr::ptz {

using PtzCameras = std::array<PtzCameraInfo, kCameraCount>;

std::filesystem::path PtzInfoPath();  // PTZINFO.INI in the root of the Windows drive
// The 16 cameras as the recorder reads them (the file is never written here).
// A camera whose section lacks a key, ENABLE among them, or holds values out of
// range has no PTZ head.
PtzCameras LoadPtzCameras(const std::filesystem::path& path);
// "PTZINFO.INI cannot be read: <why>" for a file that is there but cannot be
// read (no camera of it has a PTZ head then); empty when it can, or is missing.
std::string PtzInfoProblem(const std::filesystem::path& path);

inline bool PtzCameraEnabled(const PtzCameraInfo& c) { return c.enable != 0; }
// Whether the recorder has a PTZ window at all.
bool PtzAvailable(const PtzCameras& cameras);

// The enabled cameras in ascending order and the one chosen.
class CPtzCameraList {
 public:
  void Load(const PtzCameras& cameras);
  int current() const { return current_; }  // 1-16, 0 when no camera is enabled
  int count() const { return count_; }
  const PtzCameraInfo* current_info() const;  // null when no camera is enabled
  // Next and previous enabled camera, wrapping.
  void CamUp();
  void CamDown();
  // Chooses an enabled camera; false (and no change) for any other number.
  bool Select(int camera);
  bool IsEnabled(int camera) const;

 private:
  int Position() const;
  PtzCameras cameras_{};
  std::array<uint8_t, kCameraCount> list_{};
  int count_ = 0;
  int current_ = 0;
};

// Sends a button's command for a camera: the moves, zoom and focus with the
// flag given, the limits always with flag 1.
int PtzSendCommand(CPtzControl& control, const PtzCameraInfo& camera, int flag, int command_type);

// Button groups a protocol offers (CAM UP/DOWN and Manual Record are always on).
enum PtzButtonGroup : uint8_t {
  kBtnLeftLimit = 1 << 0, kBtnRightLimit = 1 << 1, kBtnAutoPan = 1 << 2,
  kBtnMoves = 1 << 3,     // Left, Right, Up, Down
  kBtnLens = 1 << 4,      // Zoom In, Zoom Out, Near, Far
  kBtnPower = 1 << 5, kBtnLight = 1 << 6,
  kBtnDiagonals = 1 << 7,
};
// None for an index outside 0-49.
uint8_t PtzButtonGroups(int model);

// A viewer's command: camera << 24 | code << 16 | (non-zero on press) << 8.
struct PtzRemoteCommand {
  int camera;
  int code;
  bool press;
};
PtzRemoteCommand DecodePtzRemote(uint32_t wparam);

enum class PtzRemoteAction { None, Button, ToggleAutoPan, ToggleLight, TogglePower };
struct PtzRemoteTarget {
  PtzRemoteAction action = PtzRemoteAction::None;
  int command_type = -1;  // for Button
};
// What a code 1-17 acts on; None for any other code.
PtzRemoteTarget PtzRemoteTargetOf(int code);

}  // namespace dvr::ptz
