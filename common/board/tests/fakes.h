/*
 * Records what the board code asks of the capture libraries, the digital I/O box and the USB
 * search as short strings, and answers with preset or fixed results. FakeBackend owns one library
 * per PCI family and one box, and hands them out by family. They write through references into one
 * CallLog owned by the test, so the log must outlive the backend. A test sets the public fields,
 * runs the code and compares the log, which checks the calls and their order at once. Changing the
 * text of an entry breaks the tests that compare it.
 */
#pragma once
// Recording stand-ins for the capture board library and the digital I/O box.
// Both write into one call log so that the order of calls shows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/capture_library.h"
#include "board/dio_port.h"
#include "board/director_factory.h"

namespace dvr::board::testing {

using CallLog = std::vector<std::string>;

inline std::string Join(const std::vector<uint32_t>& v) {
  std::string s;
  // The separator depends on `s` being empty, which works because a number adds at least one
  // digit: 10 and 11 give "10,11".
  for (uint32_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

class FakeCaptureLibrary final : public CaptureLibrary {
 public:
  FakeCaptureLibrary(CallLog& log, uint32_t group_size) : log_(log), group_size_(group_size) {}

  // What the search reports.
  uint32_t search_code = 0;
  std::vector<uint32_t> search_types;
  uint32_t search_count_override = 0;  // non-zero: count reported regardless of types
  int digital_in_result = 1;
  std::array<uint32_t, 16> digital_in{};

  // Writes the count to word 0 and up to 16 types after it, even when `search_code` is an error.
  // The record needs 17 words in the fullest case; types 2 and 7 give 2, 2, 7.
  uint32_t dw_VeLTBDSearch(uint32_t* record) override {
    log_.push_back("search");
    // Replaces the count but adds no types, so a count of 1000 can stand over a single type. Zero
    // means no override.
    record[0] = search_count_override ? search_count_override
                                      : static_cast<uint32_t>(search_types.size());
    for (size_t i = 0; i < search_types.size() && i < 16; ++i) record[1 + i] = search_types[i];
    return search_code;
  }
  uint32_t dw_VeLTBDDetailInfo(uint32_t index, uint32_t*) override {
    return Log("detail " + std::to_string(index), 0);
  }
  // Logs the first format alone, so the array must not be null: "open 1 0 3" is ntsc 1, index 0,
  // first format 3.
  uint32_t dw_BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t* formats) override {
    return Log("open " + std::to_string(ntsc) + " " + std::to_string(index) + " " +
                   std::to_string(formats[0]),
               0);
  }
  uint32_t dw_BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) override { return Log("openex", 0); }
  uint32_t dw_BoardInit() override { return Log("init", 0); }
  uint32_t dw_BoardInitEx(uint32_t) override { return Log("initex", 0); }
  void no_BoardClose() override { Log("close", 0); }
  int bl_GetCAPTURE_TIME(uint32_t) override { return Log("capture_time", 1); }
  int bl_CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override {
    return Log("frame_control " + std::to_string(a) + " " + std::to_string(b), 1);
  }
  // Reads `group_size_` words from `shares`, so the log shows how many a family takes: "slice 1
  // 10,11" for a size of 2.
  int bl_CaptureGroupSliceCtrl(uint32_t group, const uint32_t* shares) override {
    return Log("slice " + std::to_string(group) + " " +
                   Join(std::vector<uint32_t>(shares, shares + group_size_)),
               1);
  }
  int bl_CAMERA_SIGNAL(uint32_t*) override { return Log("camera_signal", 1); }
  // Fills the 16 values even when `digital_in_result` reports failure.
  int bl_DIGITALIN_SIGNAL(uint32_t* values) override {
    for (int i = 0; i < 16; ++i) values[i] = digital_in[i];
    return Log("board_in", digital_in_result);
  }
  int bl_DIGITALOUT_SIGNAL(uint32_t word) override {
    return Log("board_out " + std::to_string(word), 1);
  }
  int bl_WDOGDisable() override { return Log("wdog_off", 1); }
  int bl_WDOGEnable(uint32_t v) override { return Log("wdog_on " + std::to_string(v), 1); }
  uint32_t dw_CaptureVideoTransferON() override { return Log("transfer_on", 0); }
  void no_CaptureVideoTransferOFF() override { Log("transfer_off", 0); }
  // Cameras share one small buffer that lives as long as the fake. The Ex form below leaves its
  // other outputs unwritten.
  uint32_t dw_LockWait4GetImageAddr(uint32_t camera, uint8_t** picture) override {
    *picture = frame_.data();
    return Log("lock " + std::to_string(camera), 0);
  }
  uint32_t dw_LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t*, uint32_t*,
                                      uint32_t*) override {
    *picture = frame_.data();
    return Log("lockex " + std::to_string(camera), 0);
  }
  void no_UnLockWait4GetImageAddr(uint32_t camera) override { Log("unlock " + std::to_string(camera), 0); }
  void no_CancelLockWait4GetImageAddr(uint32_t camera) override {
    Log("cancel " + std::to_string(camera), 0);
  }
  int bl_Colour(int kind, uint32_t camera, int32_t value) override {
    return Log("colour " + std::to_string(kind) + " " + std::to_string(camera) + " " +
                   std::to_string(value),
               1);
  }
  int bl_TVOUT(uint32_t camera) override { return Log("tvout " + std::to_string(camera), 1); }
  // The live video and on-screen text calls answer 5, so a test can tell a forwarded result from a
  // board's own 0 or 1.
  uint32_t dw_LiveVideoShape(uint32_t, uint32_t, uint32_t, uint32_t) override { return Log("shape", 5); }
  uint32_t dw_LiveVideoTransferON(uint32_t, uint32_t, uint32_t) override { return Log("live_on", 5); }
  void no_LiveVideoTransferOFF() override { Log("live_off", 0); }
  int bl_OSDRAM_WRITEA(uint32_t) override { return Log("osd_a", 5); }
  int bl_OSDRAM_WRITEB(uint32_t, uint32_t, const char*) override { return Log("osd_b", 5); }
  int bl_OSDCOLOR_UPDATE(uint32_t, uint32_t, uint32_t, uint32_t) override { return Log("osd_colour", 5); }
  int bl_OSDRAM_UPDATE(uint32_t, uint32_t) override { return Log("osd_update", 5); }

 private:
  // R comes from the literal passed in and converts to the caller's return type; void callers drop
  // it.
  template <typename R>
  R Log(std::string call, R result) {
    log_.push_back(std::move(call));
    return result;
  }
  CallLog& log_;
  uint32_t group_size_;
  std::array<uint8_t, 16> frame_{};
};

class FakeDio final : public DioPort {
 public:
  explicit FakeDio(CallLog& log) : log_(log) {}
  bool present = true;       // Open succeeds
  uint32_t out_result = 0;   // result of SetOutputs
  // One bit per input: 0x8001 sets inputs 0 and 15.
  uint16_t inputs = 0;
  bool open = false;

  // Not logged, so asking for the state does not disturb an expected call list.
  bool IsOpen() override { return open; }
  // The attempt is logged even when it fails. A missing box returns a non-zero code and stays
  // closed, which sends the board code to the capture library instead.
  uint32_t Open() override {
    log_.push_back("box_open");
    open = present;
    return present ? 0 : 20000;
  }
  uint32_t Close() override {
    log_.push_back("box_close");
    open = false;
    return 0;
  }
  uint32_t SetBeep(uint32_t on) override { return Log("box_beep " + std::to_string(on)); }
  uint32_t SetWatchDog(uint32_t on) override { return Log("box_watchdog " + std::to_string(on)); }
  uint16_t Inputs() override {
    log_.push_back("box_in");
    return inputs;
  }
  // Logged in decimal and before the result is known, so a refused word shows too: 0x0100 appears
  // as "box_out 256".
  uint32_t SetOutputs(uint16_t word) override {
    log_.push_back("box_out " + std::to_string(word));
    return out_result;
  }
  SYSTEMTIME clock{};
  uint32_t SetClock(const SYSTEMTIME& time) override {
    log_.push_back("box_clock_set");
    clock = time;
    return 0;
  }
  SYSTEMTIME GetClock() override {
    log_.push_back("box_clock");
    return clock;
  }

 private:
  uint32_t Log(std::string call) {
    log_.push_back(std::move(call));
    return 0;
  }
  CallLog& log_;
};

// Group size of each PCI family as its library function takes the shares.
inline uint32_t GroupSize(BoardClass family) {
  switch (family) {
    case BoardClass::kTorva200: return 2;
    case BoardClass::kTorva100: return 4;
    case BoardClass::kTorva50: return 8;
    case BoardClass::kZar8n16: return 16;
    case BoardClass::kKev8n16: return 4;
    default: return 0;
  }
}

// A backend of fakes: one recording library per family, one box, a USB search
// that answers as told and counts its calls.
class FakeBackend final : public BoardBackend {
 public:
  explicit FakeBackend(CallLog& log)
      : torva200(log, 2), torva100(log, 4), torva50(log, 8), zar(log, 16), kev(log, 4), dio(log), log_(log) {}
  bool usb_present = false;
  int usb_searches = 0;

  // Logged as "usb_search", so counting "search" entries counts PCI searches alone.
  bool UsbBoxSearch() override {
    ++usb_searches;
    log_.push_back("usb_search");
    return usb_present;
  }
  // The pointers refer to members and die with the backend. A class without a PCI family gets
  // null.
  CaptureLibrary* Library(BoardClass family) override {
    switch (family) {
      case BoardClass::kTorva200: return &torva200;
      case BoardClass::kTorva100: return &torva100;
      case BoardClass::kTorva50: return &torva50;
      case BoardClass::kZar8n16: return &zar;
      case BoardClass::kKev8n16: return &kev;
      default: return nullptr;
    }
  }
  DioPort& Dio() override { return dio; }

  FakeCaptureLibrary torva200, torva100, torva50, zar, kev;
  FakeDio dio;

 private:
  CallLog& log_;
};

}  // namespace dvr::board::testing
