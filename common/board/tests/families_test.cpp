// The PCI families: forwarding to their library functions, and the routing of
// digital in and out, beeper and watchdog to the USB digital I/O box.
#include "board/pci_families.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DioBox/diobox_exports.h"
#include "board/director_factory.h"
#include "diobox/diobox_firmware.h"
#include "drives/test_root.h"
#include "fakes.h"

namespace dvr::board {
namespace {

using testing::CallLog;
using testing::FakeBackend;
using testing::FakeCaptureLibrary;
using testing::FakeDio;

// A board type of each family.
uint32_t TypeOf(BoardClass family) {
  // Gives the lowest matching type number when several types share a family. FindBoardType can
  // return null for a number, so the pointer is tested first.
  for (uint32_t type = 0; type < 16; ++type) {
    if (const BoardTypeInfo* info = FindBoardType(type); info && info->board_class == family) return type;
  }
  return 0xFFFFFFFF;
}

// The family's board object as the factory makes it, over fakes; the search
// that found it is not in the log.
struct Rig {
  // Builds its own factory, not the process-wide one, so rigs do not share a board. `backend` is
  // read out before the move empties `fakes`.
  explicit Rig(BoardClass family, uint32_t use_box) {
    auto fakes = std::make_unique<FakeBackend>(log);
    backend = fakes.get();
    backend->torva50.search_types = {TypeOf(family)};
    factory = std::make_unique<CDirectorFactory>(std::move(fakes));
    // The factory keeps the object and hands out the same one again, so the plain pointer is good
    // for as long as `factory` lives.
    board = &*factory->CreateDirector();
    // Must come before BoardOpen, which is where the box gets opened.
    board->SetUseDioBox(use_box);
    log.clear();
  }
  // Order matters: members are destroyed in reverse, so the factory and its fakes go before the
  // log they refer to.
  dvr::testing::ScopedMachineRoot root;
  CallLog log;
  FakeBackend* backend = nullptr;
  std::unique_ptr<CDirectorFactory> factory;
  CDirector* board = nullptr;
  // The cast holds because FakeBackend returns FakeCaptureLibrary objects or null, and the rig's
  // families each have one.
  FakeCaptureLibrary& lib() { return *static_cast<FakeCaptureLibrary*>(backend->Library(FamilyOf())); }
  FakeDio& dio() { return backend->dio; }

 private:
  BoardClass FamilyOf() const { return FindBoardType(factory->GetBoardType())->board_class; }
};

// Each step is an operation and the calls it must make, in order.
TEST(DioRouting, StartUpAndDigitalIoGoWhereTheFlagSays) {
  // With the box in use it opens before the board and closes before it, and beeper and watchdog
  // are set ahead of "init". A box that fails to open does not fail BoardOpen: the later calls go
  // to the board and no "box_close" follows. A repeated output word reaches the board twice but
  // the box once.
  struct Case {
    const char* name;
    uint32_t use_box;
    bool box_present;
    CallLog expected;
  } cases[] = {
      {"board only", 0, true,
       {"open 1 0 3", "init", "board_in", "board_out 5", "board_out 5", "close"}},
      {"box in use", 1, true,
       {"box_open", "open 1 0 3", "box_beep 1", "box_watchdog 0", "init", "box_in", "box_out 5",
        "box_close", "close"}},
      {"box flag but no box", 1, false,
       {"box_open", "open 1 0 3", "init", "board_in", "board_out 5", "board_out 5", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(BoardClass::kTorva100, c.use_box);
    // Setting this after the rig is built still counts, since the box is first opened in
    // BoardOpen.
    rig.dio().present = c.box_present;
    rig.dio().inputs = 0x8001;
    const uint32_t formats[16] = {3};
    EXPECT_EQ(rig.board->BoardOpen(1, 0, formats), 0u);
    EXPECT_EQ(rig.board->BoardInit(1, 0), 0u);
    uint32_t in[16] = {};
    EXPECT_EQ(rig.board->DIGITALIN_SIGNAL(in, 0, 0), 1);
    // In the other two rows the values come from the board library, whose inputs are zero here.
    if (c.use_box && c.box_present) {
      EXPECT_EQ(in[0], 1u);
      EXPECT_EQ(in[15], 1u);
      EXPECT_EQ(in[1], 0u);
    }
    EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(5, 0, 0), 1);
    EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(5, 0, 0), 1);  // repeated word
    rig.board->BoardClose();
    EXPECT_EQ(rig.log, c.expected);
  }
}

TEST(DioRouting, SameOutputWordEvery100msCallsTheBoxOnceAndAFailureIsRetried) {
  Rig rig(BoardClass::kZar8n16, 1);
  const uint32_t formats[16] = {};
  rig.board->BoardOpen(0, 0, formats);
  rig.log.clear();
  // The repeats still return 1, because the box already holds the word.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(0x0003, 0, 0), 1);
  EXPECT_EQ(rig.log, (CallLog{"box_out 3"}));

  rig.log.clear();
  // A refused word gives 0 and is not remembered as sent. The same word therefore goes out again
  // on the next call, and the third call, after a success, is dropped: two "box_out 256" from
  // three calls.
  rig.dio().out_result = 31;  // the box did not take the word
  EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(0x0100, 0, 0), 0);
  rig.dio().out_result = 0;
  EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(0x0100, 0, 0), 1);
  EXPECT_EQ(rig.board->DIGITALOUT_SIGNAL(0x0100, 0, 0), 1);
  EXPECT_EQ(rig.log, (CallLog{"box_out 256", "box_out 256"}));
}

// The simulated box installed for the I/O box library while in scope.
struct InstalledBox {
  // The library gets a plain pointer to a member, so this object must stay where it is. The
  // destructor takes the pointer back before `driver` is destroyed.
  InstalledBox() { dio::UseEzUsbDriver(&driver); }
  ~InstalledBox() { dio::UseEzUsbDriver(nullptr); }
  std::shared_ptr<sim::DioBoxFirmware> box =
      std::make_shared<sim::DioBoxFirmware>(RealClock(), std::make_shared<sim::Scenario>());
  sim::SimEzUsbDriver driver{box};
};

// The same routing through the digital I/O box library to the simulated box.
TEST(DioRouting, ReachesTheBoxThroughItsLibrary) {
  // Declared first so that it is destroyed last, after the board that uses the box.
  InstalledBox installed;
  auto box = installed.box;
  box->SetInputs(0x0005);
  CallLog log;
  FakeCaptureLibrary lib(log, 4);
  // Built without the factory, to join a recording capture library with the process's real I/O
  // port.
  CDirectorKev8n16 board(*FindBoardType(1), lib, ProcessDioPort());
  board.SetUseDioBox(1);
  const uint32_t formats[16] = {};
  ASSERT_EQ(board.BoardOpen(0, 0, formats), 0u);
  ASSERT_TRUE(ProcessDioPort().IsOpen());
  ASSERT_EQ(board.BoardInit(1, 1), 0u);
  EXPECT_TRUE(box->Beeper());
  EXPECT_TRUE(box->WatchdogEnabled());
  EXPECT_EQ(board.DIGITALOUT_SIGNAL(0x8001, 0, 0), 1);
  EXPECT_EQ(box->Outputs(), 0x8001);
  // Inputs are as the box's 50 ms timer last read them.
  uint32_t in[16] = {};
  // Polls for up to 100 x 10 ms, one second, because the first calls may come before the timer has
  // read anything. 0x0005 sets inputs 0 and 2, so once input 2 shows, input 0 must show as well.
  for (int i = 0; i < 100 && in[2] == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(board.DIGITALIN_SIGNAL(in, 0, 0), 1);
  }
  EXPECT_EQ(in[0], 1u);
  EXPECT_EQ(in[1], 0u);
  EXPECT_EQ(in[2], 1u);
  board.BoardClose();
  EXPECT_TRUE(box->Closed());
  EXPECT_FALSE(ProcessDioPort().IsOpen());
  // No "board_in" or "board_out" here: digital I/O went to the box and left the capture library
  // alone.
  EXPECT_EQ(log, (CallLog{"open 0 0 0", "init", "close"}));
}

TEST(Families, SlicesTvOutAndOnScreenTextPerFamily) {
  struct Case {
    BoardClass family;
    const char* slice;  // group 1 with shares 10, 11, 12, ...
    bool tv_out;        // TV output through the library
    bool osd;           // live video and on-screen text through the library
  } cases[] = {
      {BoardClass::kTorva200, "slice 1 10,11", true, false},
      {BoardClass::kTorva100, "slice 1 10,11,12,13", true, false},
      {BoardClass::kTorva50, "slice 1 10,11,12,13,14,15,16,17", true, false},
      {BoardClass::kZar8n16, nullptr, false, true},  // one group only
      {BoardClass::kKev8n16, "slice 1 10,11,12,13", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    Rig rig(c.family, 0);
    // Sixteen shares cover the largest group, so a family reading its own group size stays inside
    // the array.
    uint32_t shares[16];
    for (uint32_t i = 0; i < 16; ++i) shares[i] = 10 + i;
    EXPECT_EQ(rig.board->CaptureGroupSliceCtrl(1, shares), c.slice ? 1 : 0);
    // Groups count from 0, so the number of ADC inputs is the first group out of range. It gives 0
    // and leaves no log entry. For the Zar board, with one input, group 1 is already that case.
    EXPECT_EQ(rig.board->CaptureGroupSliceCtrl(rig.board->i_GetMAX_INPUT_ADC(), shares), 0);
    // Answers 1 even for the families that make no library call.
    EXPECT_EQ(rig.board->TVOUT(4), 1);
    EXPECT_EQ(rig.board->OSDRAM_WRITEA(0), c.osd ? 5 : 0);
    EXPECT_EQ(rig.board->LiveVideoTransferON(0, 0, 0), c.osd ? 5u : 0u);
    CallLog expected;
    if (c.slice) expected.push_back(c.slice);
    if (c.tv_out) expected.push_back("tvout 4");
    if (c.osd) expected.insert(expected.end(), {"osd_a", "live_on"});
    EXPECT_EQ(rig.log, expected);
  }
}

TEST(Families, CameraIndexBeyondTheBoardIsRefusedWithoutALibraryCall) {
  Rig rig(BoardClass::kTorva200, 0);
  uint8_t* picture = nullptr;
  // Cameras run from 0 to 15, so 16 is the first one refused. The unlock and cancel calls return
  // nothing, so the empty log is their check.
  EXPECT_NE(rig.board->LockWait4GetImageAddr(16, &picture, nullptr, nullptr, nullptr), 0u);
  EXPECT_NE(rig.board->LockWait4GetImageAddrEx(99, &picture, nullptr, nullptr, nullptr), 0u);
  rig.board->UnLockWait4GetImageAddr(16);
  rig.board->CancelLockWait4GetImageAddr(0xFFFFFFFF);
  EXPECT_EQ(rig.board->BRIGHTNESSControl(16, 5), 0);
  EXPECT_EQ(rig.board->TVOUT(16), 0);
  EXPECT_TRUE(rig.log.empty());

  EXPECT_EQ(rig.board->LockWait4GetImageAddr(15, &picture, nullptr, nullptr, nullptr), 0u);
  EXPECT_NE(picture, nullptr);
  // The V saturation is colour kind 5, and the negative value reaches the library unchanged.
  EXPECT_EQ(rig.board->SATURATIONVControl(15, -3), 1);
  EXPECT_EQ(rig.log, (CallLog{"lock 15", "colour 5 15 -3"}));
}

TEST(Families, SearchCountFromTheLibraryIsBounded) {
  Rig rig(BoardClass::kTorva50, 0);
  // The library claims 1000 boards, but the record holds 16 types, so the count must be cut to 16
  // before a caller loops over it. A null record gives 31.
  rig.lib().search_count_override = 1000;
  SearchRecord record;
  EXPECT_EQ(rig.board->VeLTBDSearch(&record), 0u);
  EXPECT_EQ(record.count, 16u);
  EXPECT_EQ(rig.board->VeLTBDSearch(nullptr), 31u);
}

}  // namespace
}  // namespace dvr::board
