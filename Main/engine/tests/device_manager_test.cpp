/*
 * Tests how CDeviceManager starts and shuts down on a fake board that logs its calls, and how the
 * store configuration is derived from the settings. The usual path is FindBoards, OpenBoardDriver,
 * StartAudio and StartVideo, in that order. Result codes set on the fake beforehand make a chosen
 * step fail; the outcome is read from the owner's messages and log texts, the board's call log and
 * the encoder kinds asked for. Audio tests add a quiet audio board and a thread that keeps the
 * virtual clock moving.
 */
#include "device_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drives/test_root.h"
#include "engine_fakes.h"
#include "settings/sensor_hold.h"
#include "store/prepare/file_maker.h"

namespace dvr::engine {
namespace {

using testing::TestOwner;

// A four-group board that records the calls the engine makes.
class FakeDirector final : public board::CDirector {
 public:
  FakeDirector() : CDirector(Geometry{4, 16, 4, 4, 4, 16}) {}

  // Zero lets a step pass in this and the other code fields; set them before the step that makes
  // the call.
  uint32_t search_code = 0;
  std::vector<uint32_t> found{board::kTypeTorva100};
  uint32_t detail_code = 0, open_code = 0, init_code = 0, transfer_code = 0;
  // Success is 1 here, not 0 as for the codes above.
  int slice_result = 1;
  uint32_t signal[16] = {};

  // Compares the whole logged text, arguments included: "slice 0" would not find "slice 0 49".
  bool Called(const std::string& what) {
    std::lock_guard g(mu);
    return std::find(calls.begin(), calls.end(), what) != calls.end();
  }
  // Returns a copy made under the lock, so a test can search it without holding the mutex.
  std::vector<std::string> Calls() {
    std::lock_guard g(mu);
    return calls;
  }

  uint32_t VeLTBDSearch(board::SearchRecord* r) override {
    r->count = static_cast<uint32_t>(found.size());
    for (size_t i = 0; i < found.size(); ++i) r->type[i] = found[i];
    return Log("search", search_code);
  }
  uint32_t VeLTBDDetailInfo(uint32_t, board::DetailRecord*, uint32_t, board::WindowHandle) override {
    return Log("detail", detail_code);
  }
  // The sixteen formats are logged as digits run together, so format 3 on cameras 0 and 1 alone
  // reads "3300000000000000".
  uint32_t BoardOpen(uint32_t ntsc, uint32_t, const uint32_t formats[16]) override {
    std::string f;
    for (int i = 0; i < 16; ++i) f += std::to_string(formats[i]);
    return Log("open " + std::to_string(ntsc) + " " + f, open_code);
  }
  uint32_t BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInit(uint32_t, uint32_t) override { return Log("init", init_code); }
  uint32_t BoardInitEx(uint32_t) override { return 0; }
  void BoardClose() override { Log("close", 0); }
  int GetCAPTURE_TIME(uint32_t) override { return 1; }
  int CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override {
    return Log("frame_control " + std::to_string(a) + std::to_string(b), 1);
  }
  // Only element 0 of the shares goes into the log.
  int CaptureGroupSliceCtrl(uint32_t group, const uint32_t shares[16]) override {
    return Log("slice " + std::to_string(group) + " " + std::to_string(shares[0]), slice_result);
  }
  int CAMERA_SIGNAL(uint32_t values[16]) override {
    for (int i = 0; i < 16; ++i) values[i] = signal[i];
    return 1;
  }
  int DIGITALIN_SIGNAL(uint32_t[16], uint32_t, uint32_t) override { return 1; }
  int DIGITALOUT_SIGNAL(uint16_t word, uint32_t, uint32_t) override { return Log("out " + std::to_string(word), 1); }
  int WDOGDisable() override { return Log("wdog off", 1); }
  int WDOGEnable(uint32_t v) override { return Log("wdog " + std::to_string(v), 1); }
  uint32_t CaptureVideoTransferON() override { return Log("transfer on", transfer_code); }
  void CaptureVideoTransferOFF() override { Log("transfer off", 0); }
  // Fails at once instead of blocking, so capture threads get no pictures from this board and the
  // cancel below has nobody to release.
  uint32_t LockWait4GetImageAddr(uint32_t, uint8_t**, uint8_t**, uint32_t*, uint8_t*) override { return 1; }
  uint32_t LockWait4GetImageAddrEx(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  void UnLockWait4GetImageAddr(uint32_t) override {}
  void CancelLockWait4GetImageAddr(uint32_t) override {}
  int BRIGHTNESSControl(uint32_t c, int32_t v) override {
    return Log("brightness " + std::to_string(c) + " " + std::to_string(v), 1);
  }
  int CONTRASTControl(uint32_t, int32_t) override { return 1; }
  int SHARPNESSControl(uint32_t, int32_t) override { return 1; }
  int HUEControl(uint32_t, int32_t) override { return 1; }
  int SATURATIONUControl(uint32_t, int32_t) override { return 1; }
  int SATURATIONVControl(uint32_t, int32_t) override { return 1; }
  uint32_t i_GetMAX_INPUT_ADC() const override { return 4; }
  uint32_t i_GetMAX_CHANNEL() const override { return 16; }
  uint32_t i_GetCHANNEL_PER_GROUP() const override { return 4; }

 private:
  // T follows the result passed in, so one helper serves both the uint32_t codes and the int
  // results. The lock keeps the list whole if calls come from several threads.
  template <typename T>
  T Log(const std::string& what, T result) {
    std::lock_guard g(mu);
    calls.push_back(what);
    return result;
  }
  std::mutex mu;
  std::vector<std::string> calls;
};

class MemoryRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo&) override { return Status::Ok(); }
};

// Records the kinds asked for; can refuse to open.
struct EncoderFactory {
  std::vector<int> kinds;
  bool failOpen = false;
  CVelmarEncoder* operator()(int kind) {
    // Noted before the refusal below, so a kind is listed even when the caller gets null.
    kinds.push_back(kind);
    CVelmarEncoder* e = CreateEncoder(kind);
    // The encoder is really created and then released again, so a refusal leaves no object behind.
    if (failOpen && e) {
      e->Release();
      return nullptr;
    }
    return e;
  }
};

class DeviceManagerTest : public ::testing::Test {
 protected:
  DeviceManagerTest() : paths(root.path()) {
    settings = std::make_unique<SetupRecords>();
    for (int k : {0, 1}) {
      CameraInfo& c = settings->camera[k];
      c.enabled = 1;
      c.captureRate = 15;
      c.recordRate = 5;
      c.pictureSize = 2;
      c.codec = 1;
      c.brightness = -5;
    }
  }
  // The new manager is constructed before the assignment destroys the previous one, so whatever
  // the old one's destructor does to the shared board comes after the new one's constructor.
  CDeviceManager& Make() {
    CDeviceManager::Services s{clock, owner, *settings, board, board::kTypeTorva100, 0, paths, ring, 0, {}};
    // Goes through the fixture's own factory; handing over a copy would record the kinds where the
    // tests can't see them.
    s.createEncoder = [this](int kind) { return encoders(kind); };
    dm = std::make_unique<CDeviceManager>(s);
    return *dm;
  }
  // Makes a new manager on each call and stops at the first step that fails, so later steps are
  // not tried.
  bool Start() {
    CDeviceManager& d = Make();
    CDeviceManager::StartContext ctx;  // no boxes: the store starts and records nothing
    return d.FindBoards() && d.OpenBoardDriver() && d.StartAudio(std::move(ctx)) && d.StartVideo();
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  TestOwner owner;
  FakeDirector board;
  DirectoryStorePaths paths;
  MemoryRing ring;
  EncoderFactory encoders;
  std::unique_ptr<SetupRecords> settings;
  // Declared last and therefore destroyed first, while the clock, owner, board, paths and ring it
  // was given still exist.
  std::unique_ptr<CDeviceManager> dm;
};

TEST_F(DeviceManagerTest, BoardSearchKeepsOnlyTheTypeInUse) {
  struct Case {
    uint32_t code;
    std::vector<uint32_t> types;
    bool ok;
    const char* message;
  } cases[] = {
      {0, {board::kTypeTorva100}, true, nullptr},
      {0, {board::kTypeTorva50, board::kTypeTorva100}, true, nullptr},
      {0, {board::kTypeTorva50, board::kTypeZar8n16}, false, "BOARD NOT FOUND"},
      {31, {board::kTypeTorva100}, false, "BOARD NOT FOUND"},
      {10, {}, false, "MAIN DEVICE ERROR(HW-DEBI)"},
      {77, {}, false, "NEW CODE : DLL VERSION CHECK"},
  };
  // Code 0 is not enough: the list must also contain the Torva100 type that Make passes in. A
  // listed board does not help either when the code is 31. A null message means the owner must
  // have been shown nothing.
  for (const Case& c : cases) {
    owner.messages.clear();
    board.search_code = c.code;
    board.found = c.types;
    EXPECT_EQ(Make().FindBoards(), c.ok);
    if (c.message) EXPECT_TRUE(owner.HasMessage(c.message)) << c.message;
    else EXPECT_TRUE(owner.messages.empty());
  }
}

TEST_F(DeviceManagerTest, DriverOpenMessages) {
  struct Case {
    uint32_t code;
    const char* message;
  } cases[] = {{31, "Search Function Not Called"},
               {32, "DEVICE DRIVER OPEN FAIL"},
               {33, "DRIVER, DLL VERSION INVALID , NOT SAME"},
               {34, "MAIN DEVICE ALTERA WR FAIL"},
               {35, "MAIN DEVICE ALTERA FILE (*.CAT) ERROR"},
               {2, "DLL VERSION INVALID"},
               {3, "OH MY GOD CODING BUG"}};
  for (const Case& c : cases) {
    owner.messages.clear();
    board.detail_code = c.code;
    EXPECT_FALSE(Make().OpenBoardDriver());
    EXPECT_TRUE(owner.HasMessage(c.message)) << c.message;
  }
  // A new manager on the same board opens normally once the code is zero again.
  board.detail_code = 0;
  EXPECT_TRUE(Make().OpenBoardDriver());
}

TEST_F(DeviceManagerTest, StartsCapturingTheCamerasWithAFormat) {
  settings->camera[1].codec = 2;  // the box's kind on a PCI board
  settings->camera[2].codec = 0;  // not enabled: no format, no encoder
  ASSERT_TRUE(Start());
  EXPECT_TRUE(owner.messages.empty()) << owner.messages.front();
  EXPECT_TRUE(dm->captureRunning());
  EXPECT_TRUE(board.Called("open 1 3300000000000000"));
  EXPECT_TRUE(board.Called("frame_control 00"));
  EXPECT_TRUE(board.Called("frame_control 10"));
  // A capture rate of 15 comes out as share 49.
  EXPECT_TRUE(board.Called("slice 0 49"));
  EXPECT_TRUE(board.Called("slice 1 49"));
  EXPECT_FALSE(board.Called("slice 2 0"));  // a group without cameras is skipped
  EXPECT_TRUE(board.Called("brightness 0 -5"));
  // Camera 1 was set to kind 2, yet the factory is asked for kind 1.
  EXPECT_EQ(encoders.kinds, (std::vector<int>{1, 1}));
  EXPECT_TRUE(dm->encoderOpen(0) && dm->encoderOpen(1) && !dm->encoderOpen(2));
  EXPECT_EQ(dm->geometry(0).width, 352);
  EXPECT_EQ(dm->geometry(0).height, 240);

  // Destroying the manager performs the shutdown; the call log belongs to the board and can still
  // be read afterwards.
  dm.reset();
  const auto calls = board.Calls();
  // Gives the position of the first match. A call that was never logged gets the list's size, so a
  // missing "transfer off" or "out 0" fails its comparison below.
  auto at = [&](const std::string& s) { return std::find(calls.begin(), calls.end(), s) - calls.begin(); };
  EXPECT_LT(at("transfer off"), at("close"));  // capture stopped before the board closes
  EXPECT_LT(at("out 0"), at("transfer off"));  // alarm outputs switched off first
}

TEST_F(DeviceManagerTest, RatesAboveTheGroupLimitFailTheStart) {
  // Copied before camera 0 is changed, so camera 4 keeps rate 15. Together they ask for 16 + 15 =
  // 31 frames a second, one above the 30 a group can give.
  settings->camera[4] = settings->camera[0];  // cameras 0 and 4 share group 0
  settings->camera[0].captureRate = 16;
  EXPECT_FALSE(Start());
  EXPECT_TRUE(owner.HasMessage("CHANNEL SLICE FUNCTION FAIL"));
}

TEST_F(DeviceManagerTest, BoardOpenAndInitFailures) {
  board.open_code = 35;
  EXPECT_FALSE(Start());
  EXPECT_TRUE(owner.HasMessage("MEMORY ALLOC FAIL"));
  board.open_code = 0;
  // With opening allowed again, the second start gets as far as the initialisation and fails
  // there.
  board.init_code = 32;
  EXPECT_FALSE(Start());
  EXPECT_TRUE(owner.HasMessage("CHECK TORVA100 BOARD.. NOT TORVA100"));
  EXPECT_TRUE(board.Called("close"));
}

TEST_F(DeviceManagerTest, EncoderThatFailsIsReportedAndItsCameraNotRecorded) {
  encoders.failOpen = true;
  ASSERT_TRUE(Start());  // start-up goes on
  EXPECT_TRUE(owner.HasMessage("Encoder opening failure"));
  EXPECT_FALSE(dm->encoderOpen(0));
  // The manager is still alive, so the owner's lists are read under its lock.
  std::lock_guard g(owner.mu);
  // Two cameras lost their encoder, but the user is shown a single message.
  EXPECT_EQ(owner.messages.size(), 1u);
  // One event-log line per camera left unrecorded.
  EXPECT_EQ(std::count_if(owner.logTexts.begin(), owner.logTexts.end(),
                          [](const std::string& t) { return t.rfind("Encoder opening failure", 0) == 0; }),
            2);
}

TEST_F(DeviceManagerTest, FailedCaptureStartIsShownAndLogged) {
  board.transfer_code = 31;
  // A refused transfer does not fail the start; captureRunning is what tells the difference.
  ASSERT_TRUE(Start());
  EXPECT_FALSE(dm->captureRunning());
  EXPECT_TRUE(owner.HasMessage("Board Initialize Function Not Called..BUG?"));
  EXPECT_EQ(owner.logTexts.back(), "Board Initialize Function Not Called..BUG?");  // in the event log too
}

// Values 1 and 3 have bit zero set and 2 has not, so cameras 0 and 3 count and camera 5 does not:
// 0x0001 + 0x0008 = 0x0009. The mask can be read without starting the engine.
TEST_F(DeviceManagerTest, SignalMaskTakesBitZeroOfEachCamera) {
  Make();
  board.signal[0] = 1;
  board.signal[3] = 3;
  board.signal[5] = 2;
  EXPECT_EQ(dm->GetCameraSignalMask(), 0x0009);
}

// Keeps the virtual clock moving while the audio channels' threads sleep on it.
class ClockMover {
 public:
  explicit ClockMover(VirtualClock& clock) : clock_(clock), thread_([this] {
    while (!stop_) {
      // One virtual millisecond for at least 200 microseconds of real sleep, so virtual time runs
      // at most about five times as fast as real time.
      clock_.Advance(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }) {}
  // The thread must be joined before the clock reference and the flag it uses go away.
  ~ClockMover() {
    stop_ = true;
    thread_.join();
  }

 private:
  // The order of these members matters: the thread reads the clock and the flag as soon as it
  // starts, so both must be initialised before it.
  VirtualClock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An audio board whose channels stay quiet.
class QuietAudioBoard final : public audio::AudioBoardPort {
 public:
  int OpenBoard() override { return openResult; }
  int CloseBoard() override { return ++closed; }
  void SetBoard(uint32_t, const int32_t*) override {}
  // The board owns the 64 KiB buffer, so the address handed out is good only while the board
  // lives; the tests destroy the manager first for that reason.
  int SetCaptureBuffer(uint32_t ch, uint8_t** address) override {
    if (ch >= 16) return 0;
    buffers[ch].assign(0x10000, 0);
    *address = buffers[ch].data();
    return 1;
  }
  int SetCaptureInit(uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
  // Reports failure and leaves the position unwritten. The short real sleep keeps a polling thread
  // from spinning.
  int GetCapturePosition(uint32_t, int32_t*) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  }
  int SetCaptureStop(uint32_t) override { return 1; }
  int SetCaptureVolume(uint32_t, uint32_t) override { return 1; }
  int SetLiveVolume(uint32_t, uint32_t) override { return 1; }
  int SetLiveStatus(uint32_t) override { return 1; }
  int openResult = 1;
  std::atomic<int> closed{0};
  std::vector<uint8_t> buffers[16];
};

TEST_F(DeviceManagerTest, MissingAudioBoardRecordsVideoOnly) {
  settings->camera[0].audioOn = 1;
  QuietAudioBoard audio;
  ClockMover mover(clock);
  audio.openResult = 0;
  Make().SetAudioSources(&audio, nullptr, nullptr);
  CDeviceManager::StartContext ctx;
  // The steps are written out because Start() would make a new manager, one without the audio
  // board set above.
  ASSERT_TRUE(dm->FindBoards() && dm->OpenBoardDriver() && dm->StartAudio(std::move(ctx)) && dm->StartVideo());
  EXPECT_FALSE(dm->audioRunning());
  EXPECT_TRUE(dm->captureRunning());
  dm.reset();  // before the audio board goes
}

TEST_F(DeviceManagerTest, AudioChannelsFollowTheStoresBoxes) {
  settings->camera[0].audioOn = 1;
  QuietAudioBoard audio;
  ClockMover mover(clock);
  const BoxGeometry geometry{1u << 20, kBoxHeaderSize + 32u * 256};
  // The boxes are laid out on disk first; the maker's info and list then tell the manager which
  // box is current.
  CFileMaker maker(paths, ring, geometry);
  ASSERT_TRUE(maker.Load(ImageboxInfo{}, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
  ASSERT_TRUE(maker.MakeBoxes({2}).ok());
  Make().SetAudioSources(&audio, nullptr, nullptr);
  CDeviceManager::StartContext ctx;
  ctx.boxes.info = maker.info();
  ctx.boxes.boxList = maker.boxList();
  ctx.boxes.geometry = geometry;
  const uint32_t box = BoxNumber(maker.boxList()[maker.info().currentBox]);
  ASSERT_TRUE(dm->FindBoards() && dm->OpenBoardDriver() && dm->StartAudio(std::move(ctx)) && dm->StartVideo());
  EXPECT_TRUE(dm->audioRunning());
  // Only camera 0 has audioOn set, so only channel 0 may exist.
  EXPECT_TRUE(dm->audio()->HasChannel(0));
  EXPECT_FALSE(dm->audio()->HasChannel(1));
  // The channel took the store's box: its files lie in the box's audio folder.
  char folder[32];
  // The number is padded to five digits, so box 1 would be 00001. Map turns the drive path into a
  // real directory, which the test then looks for.
  std::snprintf(folder, sizeof folder, "C:\\Imagebox\\%05u", box);
  const auto dir = paths.Map(folder);
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
  // Destroyed here and not with the fixture, because the audio board and the clock mover are
  // locals and would be gone by then.
  dm.reset();
  EXPECT_EQ(audio.closed, 1);
}

TEST(StoreConfigTest, RecordsFromTheSettings) {
  auto s = std::make_unique<SetupRecords>();
  s->camera[0].enabled = 1;
  s->camera[0].codec = 2;
  s->camera[0].recordRate = 7;
  s->camera[1].captureRate = 12;
  s->camera[0].preEventFrames = 9;
  // Fills the title to its last byte without a terminator, so the configuration has to cut it and
  // add the zero itself.
  std::memset(s->camera[0].title, 'x', sizeof s->camera[0].title);
  // Forty three-byte characters: the 119 bytes a recording keeps hold 39 whole ones.
  for (size_t k = 0; k < 40; ++k) std::memcpy(s->camera[3].title + 3 * k, "\xED\x95\x9C", 3);
  SetSensorHoldTime(s->camera[2], 30);
  // Sets the lowest and the highest bit, so both halves of the mask have to survive.
  SetMask16(s->camera[2].sensorCameras, 0x8001);
  s->camera[0].rectCount = 40;
  std::array<uint8_t, kCameras> formats{};
  formats[0] = 1;
  const StoreConfig pci = BuildStoreConfig(*s, formats, false, false);
  EXPECT_EQ(pci.codecKind[0], 1);  // kind 2 on a PCI board is stored as kind 1
  EXPECT_EQ(pci.channel[0].recordRate, 7);
  // Nine frames were asked for; three are kept.
  EXPECT_EQ(pci.channel[0].preEvent, 3);
  EXPECT_EQ(pci.title[0][118], 'x');
  EXPECT_EQ(pci.title[0][119], 0);
  // 119 / 3 is 39 with two bytes over; those two would be a broken fortieth character and are
  // dropped, which leaves 117 bytes.
  EXPECT_EQ(std::string(pci.title[3].data()).size(), 39u * 3);
  EXPECT_EQ(pci.sensor[2].outputHold, 30);
  EXPECT_EQ(pci.sensor[2].cameras, 0x8001);
  // Forty rectangles are claimed in the settings, and the count is cut to 16.
  EXPECT_EQ(pci.motion[0].rectCount, 16);
  EXPECT_EQ(pci.motion[0].height, 576);
  // With both flags set, kind 2 passes through unchanged, and the capture rate takes the place of
  // the record rate of 7 seen above.
  const StoreConfig usb = BuildStoreConfig(*s, formats, true, true);
  EXPECT_EQ(usb.codecKind[0], 2);
  EXPECT_EQ(usb.channel[0].recordRate, s->camera[0].captureRate);
  s->camera[0].enabled = 0;
  EXPECT_EQ(BuildStoreConfig(*s, formats, true, true).channel[0].enabled, 1);  // the box's camera always records
}

}  // namespace
}  // namespace dvr::engine
