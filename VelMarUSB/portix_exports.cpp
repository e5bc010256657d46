/*
 * Gives callers plain functions that forward to one CPortixLibrary shared by the process. The
 * library is built when first needed, on the real clock, with two hooks: one posts window messages
 * through NoticePoster, the other raises the process's priority. Apart from the null check on the
 * capture table and the choice of colour register, nothing is decided here, and results come back
 * as the library returns them. The one lock guards the poster's endpoint; calls into the library
 * are not serialised here.
 */
#include "portix_exports.h"

#include <sys/resource.h>

#include <memory>
#include <mutex>

#include "bus/bus.h"
#include "drives/drive_map.h"
#include "portix_library.h"

namespace dvr::usb {
namespace {

// Posts the box's notices from an endpoint of the library's own.
class NoticePoster {
 public:
  void Post(std::uintptr_t window, std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    std::lock_guard<std::mutex> g(mu_);
    // The endpoint is made at the first notice. If that fails, this notice is dropped and the
    // pointer stays null, so the next Post tries again.
    if (!endpoint_) {
      Status s;
      endpoint_ = bus::Endpoint::Create(RuntimeDir(), &s);
      if (!endpoint_) return;
    }
    endpoint_->Post(static_cast<bus::Handle>(window), msg, wParam, static_cast<std::int64_t>(lParam));
  }

 private:
  std::mutex mu_;  // the endpoint
  std::unique_ptr<bus::Endpoint> endpoint_;
};

}  // namespace

CPortixLibrary& ProcessPortixLibrary() {
  // Kept for the life of the process: device threads may still post at exit.
  static NoticePoster* poster = new NoticePoster;
  // Initialised once even if two threads make the first call together, as for any local static.
  // The hook reaches the poster by its static name, so it captures nothing.
  static CPortixLibrary* library = new CPortixLibrary(PortixHost{
      &RealClock(), {},
      [](std::uintptr_t w, std::uint32_t m, std::uint32_t a, std::uint32_t b) { poster->Post(w, m, a, b); },
      [] { setpriority(PRIO_PROCESS, 0, -5); }});  // best effort: refused without the right
  return *library;
}

int PORTIX_bl_VeLTBDSearch() { return ProcessPortixLibrary().bl_VeLTBDSearch(); }
int PORTIX_bl_VeLTBDDetailInfo(std::uintptr_t window) { return ProcessPortixLibrary().bl_VeLTBDDetailInfo(window); }
int PORTIX_bl_BoardOpen() { return ProcessPortixLibrary().bl_BoardOpen(); }
int PORTIX_dw_BoardInit() { return ProcessPortixLibrary().dw_BoardInit(); }
void PORTIX_no_BoardTableSet(const std::uint32_t* table) {
  // A null table is ignored here because the library reads seven values from it unchecked.
  if (table) ProcessPortixLibrary().no_BoardTableSet(table);
}
int PORTIX_bl_BoardStart() { return ProcessPortixLibrary().bl_BoardStart(); }
int PORTIX_bl_LockWait4GetImageAddr(std::uint8_t** stream, std::uint32_t* size, std::uint8_t** image,
                                    std::uint8_t* key, double* time) {
  return ProcessPortixLibrary().bl_LockWait4GetImageAddr(stream, size, image, key, time);
}
void PORTIX_no_UnLockWait4GetImageAddr() { ProcessPortixLibrary().no_UnLockWait4GetImageAddr(); }
void PORTIX_no_BoardStop() { ProcessPortixLibrary().no_BoardStop(); }
void PORTIX_no_BoardClose() { ProcessPortixLibrary().no_BoardClose(); }
int PORTIX_bl_CAMERA_SIGNAL() { return ProcessPortixLibrary().bl_CAMERA_SIGNAL(); }
int PORTIX_bl_ForceKeyFrame() { return ProcessPortixLibrary().bl_ForceKeyFrame(); }

// The enum value is the decoder register itself, so brightness writes v to register 0x10.
int PORTIX_bl_BRIGHTNESSControl(std::uint8_t v) { return ProcessPortixLibrary().bl_Colour(ColourControl::kBrightness, v); }
int PORTIX_bl_CONTRASTControl(std::uint8_t v) { return ProcessPortixLibrary().bl_Colour(ColourControl::kContrast, v); }
int PORTIX_bl_SHARPNESSControl(std::uint8_t v) { return ProcessPortixLibrary().bl_Colour(ColourControl::kSharpness, v); }
int PORTIX_bl_SATURATIONUControl(std::uint8_t v) {
  return ProcessPortixLibrary().bl_Colour(ColourControl::kSaturationU, v);
}
int PORTIX_bl_SATURATIONVControl(std::uint8_t v) {
  return ProcessPortixLibrary().bl_Colour(ColourControl::kSaturationV, v);
}
int PORTIX_bl_HUEControl(std::uint8_t v) { return ProcessPortixLibrary().bl_Colour(ColourControl::kHue, v); }

}  // namespace dvr::usb
