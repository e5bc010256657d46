#pragma once
// The PTZ page's logic: one PTZ record per camera as PTZINFO.INI keeps it,
// shown and edited for the selected camera, saved only by "save"; "test"
// opens the camera's protocol on its serial port and the four direction
// buttons drive the head, repeating as the protocol needs while held.
//
// Every call comes from the user-interface thread; only the repeat threads of
// held buttons send from their own threads (through SendMove). A held button
// is let go (its stop sent, its thread joined, bounded by one repeat period)
// before the protocol object is released, when the page is hidden and when
// the page goes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "ptz/ptz_control.h"
#include "ptz/ptz_hold.h"
#include "settings/ptz_info.h"

namespace dvr::setup {

class PtzPageHost {
 public:
  virtual ~PtzPageHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The camera the preview shows changes.
  virtual void CameraChanged(int camera) = 0;
  // The camera's video signal as the board reports it now.
  virtual bool RefreshCameraSignal(int camera) = 0;
};

// Direction buttons: 0 tilt up, 1 tilt down, 2 pan right, 3 pan left.
enum PtzDirection { kPtzUp = 0, kPtzDown = 1, kPtzRight = 2, kPtzLeft = 3 };

// The model combo: the 50 protocol names sorted as the combo sorts them
// (case-insensitively), each with its protocol index.
const std::vector<std::pair<std::string, int>>& SortedPtzModels();

// What the page shows for the selected camera.
struct PtzShown {
  bool checked = false;
  bool settingsEnabled = false;  // model, baud, COM port, address combos
  int modelPosition = -1;        // in SortedPtzModels(), -1 none
  std::vector<int> bauds;        // the baud combo's entries
  int baudSelection = -1;
  int comSelection = -1;         // "01".."16"
  int addressSelection = -1;
  bool slidersEnabled = false;
  int panMin = 0, panMax = 0, tiltMin = 0, tiltMax = 0;
  int pan = 0, tilt = 0;
};

class PtzPage {
 public:
  // `context` reaches the protocols (their clock and warning); `clock` paces
  // the repeats.
  PtzPage(PtzPageHost& host, std::filesystem::path file, Clock& clock, ptz::PtzContext context = {});
  ~PtzPage();  // lets held buttons go and releases the protocol
  PtzPage(const PtzPage&) = delete;
  PtzPage& operator=(const PtzPage&) = delete;

  // Reads PTZINFO.INI, or creates it with every record zero.
  void Init();

  // Handlers.
  void SelectCamera(int camera);  // 0-15; refused while testing
  void OnEnableCheck(bool checked);
  void OnModelChange(int position);  // position in SortedPtzModels()
  void OnBaudChange(int index);
  void OnComPortChange(int index);
  void OnAddressChange(int index);
  void OnSliders(int pan, int tilt);
  void OnSave();
  void OnTest();
  // Direction buttons pressed and let go (a lost mouse grab lets go too).
  void Press(int direction);
  void Release(int direction);
  // Every held button let go: the page is hidden or goes.
  void ReleaseAll();

  // Sends a move for the selected camera: start 1, stop 0 (also from the
  // repeat threads).
  void SendMove(int start, int direction);
  int GetSelectedModel() const;

  int camera() const { return camera_; }
  bool testing() const { return testing_; }
  PtzShown Shown() const;
  const PtzCameraInfo& record(int camera) const { return table_[camera]; }
  const std::filesystem::path& file() const { return file_; }
  bool held(int direction) const { return hold_.IsHeld(direction); }
  bool repeating(int direction) const { return hold_.IsRepeating(direction); }

 private:
  PtzCameraInfo& Selected() { return table_[camera_]; }
  void StoreMoveParams();
  void EndTest();

  PtzPageHost& host_;
  const std::filesystem::path file_;
  PtzTable table_{};
  int camera_ = 0;
  bool testing_ = false;
  bool warned_ = false;  // the protocol library reported the port itself
  ptz::CPtzControl control_;
  ptz::CPtzHold hold_;
  // What the repeat threads send with; the user-interface thread renews it
  // when a slider or the selected record changes.
  struct MoveParams {
    uint8_t address = 0;
    uint16_t pan = 0, tilt = 0;
  };
  mutable std::mutex moveMu_;
  MoveParams move_;
};

}  // namespace dvr::setup
