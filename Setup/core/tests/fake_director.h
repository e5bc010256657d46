/*
 * Lets tests run code written for the capture board without the hardware. A test sets the public
 * results, runs its code, then compares the text log with the calls it expects. Frames are handed
 * over by counting: PostFrame raises a channel's posted count and wakes the waiters, and
 * LockWait4GetImageAddr blocks until that count passes the taken one or a cancel arrives. One
 * mutex guards the log, frames, counters and cancel flags, because pump threads and the test
 * thread use them together. The public results lie outside it, so set them before other threads
 * start.
 */
#pragma once
// A recording stand-in for the board object: every operation goes into one
// call log, results are as told, and frames are handed out per channel when a
// test posts them (or at once, with auto frames), with a cancel that waits
// for the next lock call like the board library's.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/board_types.h"
#include "board/director.h"

namespace dvr::setup::testing {

class FakeDirector final : public board::CDirector {
 public:
  // The geometry goes to the base class first; the body then makes the search report one board of
  // the same type.
  explicit FakeDirector(uint32_t type) : CDirector(GeometryOf(type)) {
    found.count = 1;
    found.type[0] = type;
    // Two bytes a pixel at 352 x 288, 202752 bytes, which also covers the 352 x 240 pumps.
    // Allocating once keeps the pointers handed out by the lock call valid.
    for (auto& f : frames_) f.assign(352 * 288 * 2, 0);
  }

  // Results as told.
  uint32_t searchCode = 0, detailCode = 0, openCode = 0, initCode = 0, transferCode = 0;
  board::SearchRecord found;
  board::DetailRecord detailOut;
  int sliceResult = 1, tvoutResult = 1;
  uint32_t signalMask = 0xFFFF;
  // Set it before a thread waits: the assignment wakes nobody.
  bool autoFrames = false;  // every lock call gets a frame at once

  // Returns a copy made under the mutex, so the caller can compare it while other threads go on
  // logging.
  std::vector<std::string> Log() {
    std::lock_guard g(mu_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard g(mu_);
    log_.clear();
  }
  // Matches a whole entry, arguments included, such as "tvout 3".
  bool Logged(const std::string& call) {
    std::lock_guard g(mu_);
    for (const auto& c : log_)
      if (c == call) return true;
    return false;
  }
  // One frame for `channel`, filled with `luma`.
  void PostFrame(int channel, uint8_t luma) {
    {
      std::lock_guard g(mu_);
      // Luma goes into the second byte of each pair; the first bytes are left as they were.
      for (size_t i = 1; i < frames_[channel].size(); i += 2) frames_[channel][i] = luma;
      // There is one buffer per channel but a running count: posting 1 and then 2 before a take
      // allows two takes, and both show 2.
      ++posted_[channel];
    }
    // All channels share one condition variable, so everyone is woken and each waiter checks its
    // own channel.
    cv_.notify_all();
  }
  // Counts calls as they enter, blocked ones included, so a test can tell that a pump has reached
  // the lock.
  int locks(int channel) {
    std::lock_guard g(mu_);
    return locks_[channel];
  }

  uint32_t VeLTBDSearch(board::SearchRecord* r) override {
    Log("search");
    *r = found;
    return searchCode;
  }
  uint32_t VeLTBDDetailInfo(uint32_t i, board::DetailRecord* d, uint32_t, board::WindowHandle w) override {
    Log("detail " + std::to_string(i) + " " + std::to_string(w));
    *d = detailOut;
    return detailCode;
  }
  uint32_t BoardOpen(uint32_t ntsc, uint32_t i, const uint32_t f[16]) override {
    // Of the sixteen values in f only the first is logged.
    Log("open " + std::to_string(ntsc) + " " + std::to_string(i) + " " + std::to_string(f[0]));
    return openCode;
  }
  uint32_t BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInit(uint32_t a, uint32_t b) override {
    Log("init " + std::to_string(a) + " " + std::to_string(b));
    return initCode;
  }
  uint32_t BoardInitEx(uint32_t) override { return 0; }
  void BoardTableSet(const board::UsbBoxTable& t) override {
    Log("table " + std::to_string(t.width) + " " + std::to_string(t.height) + " " + std::to_string(t.fixed6) + " " +
        std::to_string(t.frame_rate) + " " + std::to_string(t.fixed2) + " " + std::to_string(t.video_input) + " " +
        std::to_string(t.video_standard));
  }
  int BoardStart() override {
    Log("start");
    return 1;
  }
  void BoardStop() override { Log("stop"); }
  void BoardClose() override { Log("close"); }
  int GetCAPTURE_TIME(uint32_t) override { return 0; }
  int CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override {
    Log("frame_control " + std::to_string(a) + " " + std::to_string(b));
    return 1;
  }
  int CaptureGroupSliceCtrl(uint32_t group, const uint32_t s[16]) override {
    std::string v;
    for (int i = 0; i < 16; ++i) v += (i ? "," : "") + std::to_string(s[i]);
    Log("slice " + std::to_string(group) + " " + v);
    return sliceResult;
  }
  int CAMERA_SIGNAL(uint32_t values[16]) override {
    // Spreads the mask into sixteen 0 or 1 values: mask 0b101 gives 1, 0, 1 and then zeros.
    for (int n = 0; n < 16; ++n) values[n] = (signalMask >> n) & 1;
    return 1;
  }
  int DIGITALIN_SIGNAL(uint32_t*, uint32_t, uint32_t) override { return 1; }
  int DIGITALOUT_SIGNAL(uint16_t, uint32_t, uint32_t) override { return 1; }
  int WDOGDisable() override {
    Log("wdog_off");
    return 1;
  }
  int WDOGEnable(uint32_t) override { return 1; }
  uint32_t CaptureVideoTransferON() override {
    Log("transfer_on");
    return transferCode;
  }
  void CaptureVideoTransferOFF() override { Log("transfer_off"); }
  uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t**, uint32_t*, uint8_t*) override {
    std::unique_lock g(mu_);
    ++locks_[camera];
    // Waiting releases the mutex, which is what lets PostFrame and the cancel get in.
    cv_.wait(g, [&] { return autoFrames || cancel_[camera] || posted_[camera] > taken_[camera]; });
    // A cancel wins over a waiting frame: the call returns 2, leaves *picture untouched, and the
    // frame stays for the next call.
    if (cancel_[camera]) {
      // Each cancel ends one lock call. One that arrives while nobody waits stays set and ends the
      // next call at once.
      cancel_[camera] = false;
      return 2;
    }
    // Auto frames don't use up posted ones.
    if (!autoFrames) ++taken_[camera];
    *picture = frames_[camera].data();
    return 0;
  }
  uint32_t LockWait4GetImageAddrEx(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  void UnLockWait4GetImageAddr(uint32_t) override {}
  void CancelLockWait4GetImageAddr(uint32_t camera) override {
    {
      std::lock_guard g(mu_);
      cancel_[camera] = true;
      // Written to log_ directly, because Log(call) would lock the mutex already held here.
      log_.push_back("cancel " + std::to_string(camera));
    }
    cv_.notify_all();
  }
  int BRIGHTNESSControl(uint32_t c, int32_t v) override { return Colour("brightness", c, v); }
  int CONTRASTControl(uint32_t c, int32_t v) override { return Colour("contrast", c, v); }
  int SHARPNESSControl(uint32_t c, int32_t v) override { return Colour("sharpness", c, v); }
  int HUEControl(uint32_t c, int32_t v) override { return Colour("hue", c, v); }
  int SATURATIONUControl(uint32_t c, int32_t v) override { return Colour("saturation_u", c, v); }
  int SATURATIONVControl(uint32_t c, int32_t v) override { return Colour("saturation_v", c, v); }
  uint32_t i_GetMAX_INPUT_ADC() const override { return geometry().max_input_adc; }
  uint32_t i_GetMAX_CHANNEL() const override { return geometry().max_channel; }
  uint32_t i_GetCHANNEL_PER_ADC() const override { return geometry().channel_per_adc; }
  uint32_t i_GetADC_COUNT() const override { return geometry().adc_count; }
  uint32_t i_GetCHANNEL_PER_GROUP() const override { return geometry().channel_per_group; }
  uint32_t i_GetSCHEDULE_CHANNEL() const override { return geometry().schedule_channel; }
  int TVOUT(uint32_t c) override {
    Log("tvout " + std::to_string(c));
    return tvoutResult;
  }

 private:
  // Static because it runs while the base class is still being constructed. A type that is
  // unknown, or listed without inputs, gets the fixed one-input geometry.
  static Geometry GeometryOf(uint32_t type) {
    const board::BoardTypeInfo* t = board::FindBoardType(type);
    if (t == nullptr || t->max_input_adc == 0) return {1, 1, 8, 2, 8, 1};  // the USB capture box
    return {t->max_input_adc, t->max_channel, t->channel_per_adc, t->adc_count, t->channel_per_group,
            t->schedule_channel};
  }
  // Takes the mutex itself, so never call it with mu_ held.
  void Log(std::string call) {
    std::lock_guard g(mu_);
    log_.push_back(std::move(call));
  }
  // Gives the six colour controls one log form, for example "hue 3 -5".
  int Colour(const char* what, uint32_t c, int32_t v) {
    Log(std::string(what) + " " + std::to_string(c) + " " + std::to_string(v));
    return 1;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::vector<uint8_t> frames_[16];
  // A frame is pending while posted_ is greater than taken_. Channels index these arrays unchecked
  // and must be 0 to 15.
  int posted_[16] = {}, taken_[16] = {}, locks_[16] = {};
  bool cancel_[16] = {};
};

}  // namespace dvr::setup::testing
