/*
 * Edits a table of per-camera PTZ records, works out what the widgets show for the selected one,
 * and runs a live test of its movements. Init loads the table and OnSave writes it back; the
 * handlers in between change memory only. OnTest opens the port, after which Press and Release go
 * through hold_, whose callback SendMove issues the command on control_. SendMove reads a locked
 * copy of address and speeds, so handlers that change those, or the selection, call
 * StoreMoveParams.
 */
#include "ptz_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "profile/profile_file.h"
#include "ptz/ptz_protocols.h"

namespace dvr::setup {
namespace {

// tolower is undefined for negative values other than EOF, which a signed char can hold, hence the
// casts.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Each pair keeps the model's own index beside its name, since sorting separates list position
// from index: records store the index, the combo reports the position. The list is built on the
// first call.
const std::vector<std::pair<std::string, int>>& SortedPtzModels() {
  static const std::vector<std::pair<std::string, int>> models = [] {
    std::vector<std::pair<std::string, int>> v;
    for (int i = 0; i < kPtzModelCount; ++i) v.emplace_back(ptz::PtzModelName(i), i);
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
    return v;
  }();
  return models;
}

PtzPage::PtzPage(PtzPageHost& host, std::filesystem::path file, Clock& clock, ptz::PtzContext context)
    : host_(host),
      file_(std::move(file)),
      control_([&] {
        // The library's own warning for a port it cannot open; the page
        // reports the other failures.
        auto outer = context.warn;
        // outer is a copy taken before warn is replaced, so the wrapper calls the caller's handler
        // and not itself. warned_ lets OnTest tell whether a message has already been given.
        context.warn = [this, outer](const std::string& text, const std::string& caption) {
          warned_ = true;
          if (outer) outer(text, caption);
          else host_.ShowMessage(text);
        };
        return context;
      }()),
      hold_(clock, [this](int flag, int direction) { SendMove(flag, direction); }) {}

PtzPage::~PtzPage() {
  // Held directions are let go first, while control_ can still carry what SendMove sends.
  ReleaseAll();
  control_.Release();
}

void PtzPage::Init() {
  ProfileFile file(file_);
  const PtzLoadResult r = LoadPtzInfo(file, table_);
  if (!r.status.ok()) std::fprintf(stderr, "Setup: %s\n", r.status.message().c_str());
  if (!r.turnedOff.empty())
    std::fprintf(stderr, "Setup: %zu PTZ cameras in %s have incomplete or out-of-range settings and are shown off\n",
                 r.turnedOff.size(), file_.string().c_str());
  camera_ = 0;
  StoreMoveParams();
}

void PtzPage::SelectCamera(int camera) {
  // The selection is frozen during a test, which was opened with this camera's model, port and
  // baud rate.
  if (testing_ || camera < 0 || camera >= kCameraCount) return;
  camera_ = camera;
  StoreMoveParams();
  host_.RefreshCameraSignal(camera);
  host_.CameraChanged(camera);
}

PtzShown PtzPage::Shown() const {
  PtzShown s;
  const PtzCameraInfo& r = table_[camera_];
  if (r.enable == 0) return s;
  s.checked = true;
  s.settingsEnabled = true;
  const auto& models = SortedPtzModels();
  for (size_t i = 0; i < models.size(); ++i)
    if (models[i].second == r.model) s.modelPosition = int(i);
  if (const ptz::PtzBauds* bauds = ptz::PtzModelBauds(r.model)) {
    const std::string want = std::to_string(r.baudRate);
    for (int32_t b : *bauds) {
      if (b == 0) break;
      // The first entry that begins with the stored speed.
      if (s.baudSelection < 0 && std::to_string(b).starts_with(want)) s.baudSelection = int(s.bauds.size());
      s.bauds.push_back(b);
    }
  }
  // Records count ports and addresses from 1, the lists from 0: port 3 selects entry 2, and a
  // value outside 1 to 16 selects nothing.
  s.comSelection = r.comPort >= 1 && r.comPort <= 16 ? r.comPort - 1 : -1;
  s.addressSelection = r.address >= 1 && r.address <= 16 ? r.address - 1 : -1;
  const ptz::PtzSpeedRange* speed = ptz::PtzModelSpeeds(r.model);
  if (speed && speed->panMax != 0) {
    s.slidersEnabled = true;
    s.panMin = speed->panMin;
    s.panMax = speed->panMax;
    s.tiltMin = speed->tiltMin;
    s.tiltMax = speed->tiltMax;
    s.pan = r.panSpeed;
    s.tilt = r.tiltSpeed;
  }
  return s;
}

void PtzPage::OnEnableCheck(bool checked) {
  PtzCameraInfo& r = Selected();
  if (!checked) {
    // Switching a camera off resets the whole record, so its former settings do not come back when
    // it is switched on again.
    r = PtzCameraInfo{};
    StoreMoveParams();
    return;
  }
  r.enable = 1;
  // The combo selects the entry at the position the stored index names.
  const int count = int(SortedPtzModels().size());
  OnModelChange(r.model >= 0 && r.model < count ? r.model : 0);
}

// A choice restarts the record at the model's first baud rate, port 1 and address 1, even when the
// same model is picked again.
void PtzPage::OnModelChange(int position) {
  const auto& models = SortedPtzModels();
  if (position < 0 || position >= int(models.size())) return;
  PtzCameraInfo& r = Selected();
  r.model = models[position].second;
  r.baudRate = (*ptz::PtzModelBauds(r.model))[0];
  r.comPort = 1;
  r.address = 1;
  // With a speed range the sliders go to 0 (their minimum when that is
  // higher) and the record follows what they show; without one the speeds stay.
  if (const ptz::PtzSpeedRange* speed = ptz::PtzModelSpeeds(r.model); speed->panMax != 0) {
    r.panSpeed = speed->panMin;
    r.tiltSpeed = speed->tiltMin;
  }
  StoreMoveParams();
}

void PtzPage::OnBaudChange(int index) {
  PtzCameraInfo& r = Selected();
  const ptz::PtzBauds* bauds = ptz::PtzModelBauds(r.model);
  // Unused slots in the four-entry table hold 0 and cannot be chosen.
  if (!bauds || index < 0 || index >= 4 || (*bauds)[index] == 0) return;
  r.baudRate = (*bauds)[index];
}

// No StoreMoveParams here: moves need only the address and speeds, and the port is read when a
// test opens it.
void PtzPage::OnComPortChange(int index) {
  if (index >= 0 && index < kPtzMaxComPort) Selected().comPort = uint8_t(index + 1);
}

void PtzPage::OnAddressChange(int index) {
  if (index >= 0 && index < 16) {
    Selected().address = uint8_t(index + 1);
    StoreMoveParams();
  }
}

void PtzPage::OnSliders(int pan, int tilt) {
  Selected().panSpeed = uint16_t(pan);
  Selected().tiltSpeed = uint16_t(tilt);
  StoreMoveParams();
}

void PtzPage::OnSave() {
  ProfileFile file(file_);
  if (Status s = SavePtzInfo(file, table_); !s.ok()) host_.ShowMessage(s.message());
}

void PtzPage::OnTest() {
  const PtzCameraInfo& r = Selected();
  if (r.enable == 0) return;
  if (testing_) {
    EndTest();
    return;
  }
  testing_ = true;
  control_.Create(r.model);
  // Cleared right before Open, so a true value afterwards means that call has warned and no second
  // message is needed.
  warned_ = false;
  // The test counts as on either way; the operator is told once why the
  // port did not open.
  if (!control_.Open(r.comPort, r.baudRate) && !warned_) host_.ShowMessage(ptz::kPortOpenFail);
}

void PtzPage::EndTest() {
  ReleaseAll();
  testing_ = false;
  control_.Release();
}

void PtzPage::Press(int direction) {
  // A direction already held is ignored, so repeated presses do not start it twice.
  if (!testing_ || direction < kPtzUp || direction > kPtzLeft || hold_.IsHeld(direction)) return;
  hold_.Press(direction, GetSelectedModel());
}

void PtzPage::Release(int direction) {
  if (direction < kPtzUp || direction > kPtzLeft || !hold_.IsHeld(direction)) return;
  hold_.Release(direction);
}

void PtzPage::ReleaseAll() {
  for (int d = kPtzUp; d <= kPtzLeft; ++d) Release(d);
}

int PtzPage::GetSelectedModel() const { return table_[camera_].model; }

void PtzPage::StoreMoveParams() {
  const PtzCameraInfo& r = table_[camera_];
  std::lock_guard l(moveMu_);
  move_ = {r.address, r.panSpeed, r.tiltSpeed};
}

// The parameters are copied under the lock and the command sent outside it, so StoreMoveParams
// does not wait for control_. Up and down use the tilt speed, left and right the pan speed.
void PtzPage::SendMove(int start, int direction) {
  MoveParams m;
  {
    std::lock_guard l(moveMu_);
    m = move_;
  }
  switch (direction) {
    case kPtzUp: control_.TiltUp(start, m.address, m.tilt); break;
    case kPtzDown: control_.TiltDown(start, m.address, m.tilt); break;
    case kPtzRight: control_.PanRight(start, m.address, m.pan); break;
    case kPtzLeft: control_.PanLeft(start, m.address, m.pan); break;
    default: break;
  }
}

}  // namespace dvr::setup
