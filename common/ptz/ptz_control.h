#pragma once
// The dispatcher the PTZ window and the configuration program hold: it owns the
// protocol object of the selected camera and forwards each operation to it.
// Operations on one dispatcher are serialised, so a repeat thread and the
// window never write to the port at the same time; with no protocol object
// they do nothing and return 0.
#include <memory>
#include <mutex>

#include "ptz/ptz_protocol.h"

namespace dvr::ptz {

class CPtzControl {
 public:
  explicit CPtzControl(PtzContext context = {});
  ~CPtzControl();
  CPtzControl(const CPtzControl&) = delete;
  CPtzControl& operator=(const CPtzControl&) = delete;

  // Makes the protocol object for index 0-49 (an object already held is
  // released first); any other index changes nothing.
  void Create(int index);
  void Release();
  bool Open(int port, int baud);

  int PanRight(int flag, int address, int pan);
  int PanLeft(int flag, int address, int pan);
  int TiltUp(int flag, int address, int tilt);
  int TiltDown(int flag, int address, int tilt);
  int RightUp(int flag, int address, int pan, int tilt);
  int LeftUp(int flag, int address, int pan, int tilt);
  int RightDown(int flag, int address, int pan, int tilt);
  int LeftDown(int flag, int address, int pan, int tilt);
  int ZoomIn(int flag, int address);
  int ZoomOut(int flag, int address);
  int FocusFar(int flag, int address);
  int FocusNear(int flag, int address);
  int Power(int flag, int address);
  int Light(int flag, int address);
  int AutoPan(int flag, int address);
  int RightLimit(int flag, int address);
  int LeftLimit(int flag, int address);

  // Any operation by its code.
  int Do(PtzOp op, int flag, int address, int pan, int tilt);

  // The object held, for inspection; null when none.
  const CPtzProtocol* protocol() const;

 private:
  PtzContext context_;
  mutable std::mutex mu_;  // guards protocol_ and every write through it
  std::unique_ptr<CPtzProtocol> protocol_;
};

}  // namespace dvr::ptz
