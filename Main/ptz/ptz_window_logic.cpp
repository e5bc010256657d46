/*
 * Keeps the chosen camera, its open protocol and the held buttons in step. Presses pass through
 * hold_, which calls back into SendCommand, sometimes from a repeat thread; toggles go straight to
 * control_. Whatever replaces the camera or protocol must therefore first end the repeats, as
 * Init, ChangeCamera and Close do.
 */
#include "ptz_window_logic.h"

namespace dvr::console {

using namespace ptz;

// hold_ is declared after control_ and cameras_, so it is destroyed before the two members its
// callback uses.
CPtzWindowLogic::CPtzWindowLogic(PtzWindowHost& host, PtzContext context)
    : host_(host),
      control_(context),
      hold_(context.clock ? *context.clock : RealClock(),
            [this](int flag, int type) { SendCommand(flag, type); }) {}

CPtzWindowLogic::~CPtzWindowLogic() { Close(); }

void CPtzWindowLogic::Init(const PtzCameras& cameras) {
  hold_.StopRepeats();
  cameras_.Load(cameras);
  OpenCurrent();
}

void CPtzWindowLogic::Close() {
  // Must precede Release, because the stops still need the open protocol.
  ReleaseAll();
  control_.Release();
}

void CPtzWindowLogic::OpenCurrent() {
  // The old protocol goes even when no camera follows, leaving none open.
  control_.Release();
  const PtzCameraInfo* cam = cameras_.current_info();
  if (!cam) return;  // no enabled camera: nothing to open
  control_.Create(cam->model);
  control_.Open(cam->comPort, cam->baudRate);
}

// Stopping the repeats does not let the button go: its later release sends the stop to the newly
// chosen camera.
template <typename F>
void CPtzWindowLogic::ChangeCamera(F choose) {
  hold_.StopRepeats();  // the threads read the camera and write through its protocol
  choose();
  OpenCurrent();
}

void CPtzWindowLogic::OnCamUp() {
  ChangeCamera([&] { cameras_.CamUp(); });
  // Clears only the latches; no "off" is sent to the camera left behind.
  ResetToggles();
}

void CPtzWindowLogic::OnCamDown() {
  ChangeCamera([&] { cameras_.CamDown(); });
  ResetToggles();
}

void CPtzWindowLogic::Toggle(bool& latch, PtzOp op) {
  const PtzCameraInfo* cam = cameras_.current_info();
  if (!cam) return;
  // Flipped before sending, so the first click sends 1 and the next 0. Without a camera the latch
  // stays unchanged.
  latch = !latch;
  control_.Do(op, latch ? 1 : 0, cam->address, 0, 0);
}

void CPtzWindowLogic::OnAutoPan() { Toggle(autoPan_, PtzOp::AutoPan); }
void CPtzWindowLogic::OnLight() { Toggle(light_, PtzOp::Light); }
void CPtzWindowLogic::OnPower() { Toggle(power_, PtzOp::Power); }

void CPtzWindowLogic::OnManualRecord() {
  manualRecord_ = manualRecord_ ? 0 : 1;
  host_.SetManualRecord(manualRecord_);
}

void CPtzWindowLogic::OnBackgroundClick() {
  if (panelSwitch_) host_.ShowManualRecordPanel();
}

void CPtzWindowLogic::Press(int type, uint64_t source) { hold_.Press(type, GetCurrentModel(), source); }

void CPtzWindowLogic::Release(int type) { hold_.Release(type); }

void CPtzWindowLogic::ReleaseAll() {
  hold_.ReleaseSource(kPtzMouse);
  hold_.ReleaseSource(kPtzRemote);
}

void CPtzWindowLogic::SetShown(bool shown) {
  shown_ = shown;
  // Covers mouse and remote holds alike.
  if (!shown) ReleaseAll();
}

void CPtzWindowLogic::OnRemoteCommand(uint32_t wparam) {
  if (!shown_) return;
  const PtzRemoteCommand cmd = DecodePtzRemote(wparam);
  if (!cameras_.IsEnabled(cmd.camera)) return;
  // Skipped for the same camera, otherwise each press and release would end the repeats and reopen
  // the port. For example, 0x03070100 is camera 3, code 7, pressed.
  if (cmd.camera != cameras_.current())
    ChangeCamera([&] { cameras_.Select(cmd.camera); });  // the toggles stay as they are
  const PtzRemoteTarget target = PtzRemoteTargetOf(cmd.code);
  switch (target.action) {
    case PtzRemoteAction::Button:
      if (cmd.press) Press(target.command_type, kPtzRemote);
      else Release(target.command_type);
      break;
    // The toggles ignore cmd.press, so each such command flips the latch once.
    case PtzRemoteAction::ToggleAutoPan: OnAutoPan(); break;
    case PtzRemoteAction::ToggleLight: OnLight(); break;
    case PtzRemoteAction::TogglePower: OnPower(); break;
    case PtzRemoteAction::None: break;
  }
}

void CPtzWindowLogic::SendCommand(int flag, int type) {
  // Takes no lock; it relies on the camera staying fixed while repeats run.
  if (const PtzCameraInfo* cam = cameras_.current_info()) PtzSendCommand(control_, *cam, flag, type);
}

int CPtzWindowLogic::GetCurrentModel() const {
  const PtzCameraInfo* cam = cameras_.current_info();
  return cam ? cam->model : -1;
}

uint8_t CPtzWindowLogic::buttonGroups() const {
  const int model = GetCurrentModel();
  // Keeps the -1 of a missing camera away from the protocol lookup.
  return model >= 0 ? PtzButtonGroups(model) : 0;
}

}  // namespace dvr::console
