/*
 * Holds at most one protocol object and funnels every named operation through Do, which takes the
 * mutex and passes the call on. Create and Release change the pointer under the same mutex, so an
 * operation in progress finishes before its object goes. Open acts on the object held at that
 * moment, so it has to follow Create, and follow it again after each change of protocol.
 */
#include "ptz/ptz_control.h"

#include "ptz/ptz_protocols.h"

namespace dvr::ptz {

CPtzControl::CPtzControl(PtzContext context) : context_(std::move(context)) {}

CPtzControl::~CPtzControl() = default;

void CPtzControl::Create(int index) {
  // Built before the lock is taken, so operations on the old object are not held up meanwhile.
  std::unique_ptr<CPtzProtocol> made = CreatePtzProtocol(index, context_);
  if (!made) return;  // not an index of the table
  std::lock_guard lock(mu_);
  protocol_ = std::move(made);  // an object left without Release is closed here
}

void CPtzControl::Release() {
  // Declared before the lock so that it is destroyed after it: locals go in reverse order, and the
  // mutex is already free while the port closes.
  std::unique_ptr<CPtzProtocol> gone;
  std::lock_guard lock(mu_);
  gone = std::move(protocol_);  // its destructor closes the port
}

bool CPtzControl::Open(int port, int baud) {
  std::lock_guard lock(mu_);
  return protocol_ ? protocol_->Open(port, baud) : false;
}

int CPtzControl::Do(PtzOp op, int flag, int address, int pan, int tilt) {
  std::lock_guard lock(mu_);
  return protocol_ ? protocol_->Do(op, flag, address, pan, tilt) : 0;
}

const CPtzProtocol* CPtzControl::protocol() const {
  std::lock_guard lock(mu_);
  // The lock covers only the reading of the pointer, which dangles once Create or Release drops
  // the object.
  return protocol_.get();
}

int CPtzControl::PanRight(int f, int a, int p) { return Do(PtzOp::PanRight, f, a, p, 0); }
int CPtzControl::PanLeft(int f, int a, int p) { return Do(PtzOp::PanLeft, f, a, p, 0); }
int CPtzControl::TiltUp(int f, int a, int t) { return Do(PtzOp::TiltUp, f, a, 0, t); }
int CPtzControl::TiltDown(int f, int a, int t) { return Do(PtzOp::TiltDown, f, a, 0, t); }
int CPtzControl::RightUp(int f, int a, int p, int t) { return Do(PtzOp::RightUp, f, a, p, t); }
int CPtzControl::LeftUp(int f, int a, int p, int t) { return Do(PtzOp::LeftUp, f, a, p, t); }
int CPtzControl::RightDown(int f, int a, int p, int t) { return Do(PtzOp::RightDown, f, a, p, t); }
int CPtzControl::LeftDown(int f, int a, int p, int t) { return Do(PtzOp::LeftDown, f, a, p, t); }
int CPtzControl::ZoomIn(int f, int a) { return Do(PtzOp::ZoomIn, f, a, 0, 0); }
int CPtzControl::ZoomOut(int f, int a) { return Do(PtzOp::ZoomOut, f, a, 0, 0); }
int CPtzControl::FocusFar(int f, int a) { return Do(PtzOp::FocusFar, f, a, 0, 0); }
int CPtzControl::FocusNear(int f, int a) { return Do(PtzOp::FocusNear, f, a, 0, 0); }
int CPtzControl::Power(int f, int a) { return Do(PtzOp::Power, f, a, 0, 0); }
int CPtzControl::Light(int f, int a) { return Do(PtzOp::Light, f, a, 0, 0); }
int CPtzControl::AutoPan(int f, int a) { return Do(PtzOp::AutoPan, f, a, 0, 0); }
int CPtzControl::RightLimit(int f, int a) { return Do(PtzOp::RightLimit, f, a, 0, 0); }
int CPtzControl::LeftLimit(int f, int a) { return Do(PtzOp::LeftLimit, f, a, 0, 0); }

}  // namespace dvr::ptz
