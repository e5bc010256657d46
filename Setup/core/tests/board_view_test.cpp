// The board view on a recording board double: bring-up and open messages with
// what they close, the channel count, slicing, capture with one pump per
// channel, and the order of the close.
#include "board_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fake_director.h"

namespace dvr::setup {
namespace {

using testing::FakeDirector;

// Runs CBoardView against a scripted board double and checks two records: the calls the board
// logged and the messages the host received. Tests set result codes on a FakeDirector, build a
// view with Make, then call BringUp, ReopenForStandard and, for capture, StartCapture, in that
// order. The fixture's records, clock and host are shared by the views a test builds, so loops
// clear the messages between cases. Waits inside the view use virtual time, while the capture
// pumps work in the background and are polled with real sleeps.
struct BoardViewTestHost final : BoardViewHost {
  std::vector<std::string> messages;
  // Starts at -1 so that a limit of 0, which boards without channels must report, differs from no
  // call at all.
  int limit = -1;
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void SetScheduleChannelLimit(int n) override { limit = n; }
  // An arbitrary handle that can be recognised again: it comes back in the USB test as the last
  // number of "detail 0 77".
  board::WindowHandle OwnerWindow() const override { return 77; }
};

class BoardViewTest : public ::testing::Test {
 protected:
  // The view goes on using the board through this plain pointer after construction, so a test must
  // declare its FakeDirector before the view, which is then destroyed first. A null board is
  // allowed.
  std::unique_ptr<CBoardView> Make(FakeDirector* board, uint32_t type, uint32_t pci = 0) {
    CBoardView::Services s;
    s.board = board;
    s.boardType = type;
    s.pciNumber = pci;
    s.clock = &clock;
    s.records = records.get();
    s.host = &host;
    return std::make_unique<CBoardView>(s);
  }
  VirtualClock clock;
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  BoardViewTestHost host;
  // Lets waits in virtual time end without a test stepping the clock; the pause inside CloseBoard
  // depends on it.
  void SetUp() override { clock.SetAutoAdvance(true); }
};

TEST_F(BoardViewTest, WithoutABoardObjectNothingIsCalled) {
  for (uint32_t type : {4u, 8u, 9u, 10u, 11u, 12u}) {
    host.messages.clear();
    auto view = Make(nullptr, type);
    EXPECT_EQ(view->groups(), 1);
    EXPECT_FALSE(view->BringUp());
    EXPECT_FALSE(view->ReopenForStandard());
    EXPECT_FALSE(view->StartCapture());
    view->SelectChannel(3);
    EXPECT_EQ(view->SetColor(1, 3), 0);
    view->CloseBoard();
    // The whole list is compared, so BringUp may report the missing board once and the later calls
    // must fail silently.
    EXPECT_EQ(host.messages, std::vector<std::string>{"BOARD NOT FOUND"}) << type;
  }
}

// The same number means different things at each step: 31 from the search gives "BOARD NOT FOUND",
// while 31 from the detail call gives "Search Function Not Called".
TEST_F(BoardViewTest, SearchAndDetailCodes) {
  struct Case {
    uint32_t search, detail;
    uint32_t pci;
    std::vector<uint32_t> types;
    const char* message;  // nullptr: brought up
  } cases[] = {
      {0, 0, 0, {3}, nullptr},
      {31, 0, 0, {3}, "BOARD NOT FOUND"},
      {10, 0, 0, {3}, "MAIN DEVICE ERROR(HW-DEBI)"},
      {0, 0, 0, {}, "BOARD NOT FOUND"},            // a search that found nothing
      {0, 0, 2, {3, 3}, "BOARD NOT FOUND"},        // a selected number beyond the boards found
      {0, 31, 0, {3}, "Search Function Not Called"},
      {0, 32, 0, {3}, "DEVICE DRIVER OPEN FAIL"},
      {0, 33, 0, {3}, "DRIVER, DLL VERSION INVALID , NOT SAME"},
      {0, 34, 0, {3}, "MAIN DEVICE ALTERA WR FAIL"},
      {0, 35, 0, {3}, "MAIN DEVICE ALTERA FILE (*.CAT) ERROR"},
      {0, 2, 0, {3}, "DLL VERSION INVALID"},
  };
  for (const Case& c : cases) {
    FakeDirector board(3);
    board.searchCode = c.search;
    board.detailCode = c.detail;
    // Wipes the search result the double was built with, so the case alone decides how many boards
    // are found. The number selected counts from 0: with two boards found, 2 is already out of
    // range.
    board.found = {};
    board.found.count = static_cast<uint32_t>(c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) board.found.type[i] = c.types[i];
    host.messages.clear();
    auto view = Make(&board, 3, c.pci);
    EXPECT_EQ(view->BringUp(), c.message == nullptr) << c.search << "/" << c.detail;
    if (c.message) {
      EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(host.messages.empty());
    }
    EXPECT_FALSE(board.Logged("close"));  // nothing was opened, nothing is closed
    if (c.message) {
      EXPECT_FALSE(view->ReopenForStandard());  // a refused board is not opened
    }
  }
}

// For this board type BringUp succeeds without opening anything; open and init run in
// ReopenForStandard. A failed open leaves nothing to close, but a failed init comes after a
// successful open, so the board must be closed again.
TEST_F(BoardViewTest, OpenAndInitCodesAndWhatTheyClose) {
  struct Case {
    uint32_t open, init;
    const char* message;
    bool closes;
  } cases[] = {
      {31, 0, "Search Function Not Called", false},  {32, 0, "Detail Function Not Called", false},
      {33, 0, "DEVICE DRIVER OPEN FAIL", false},     {34, 0, "DRIVER, DLL VERSION INVALID , NOT SAME", false},
      {35, 0, "MEMORY ALLOC FAIL", false},           {36, 0, "MEMORY ALLOC FAIL", false},
      {11, 0, "MAIN DEVICE ERROR(HW-I2C)", false},   {0, 31, "Board Open Function Not Called..BUG?", true},
      {0, 32, "CHECK TORVA50 BOARD.. NOT TORVA50", true}, {0, 33, "CAPTURE CAMERA CHANGE FAIL", true},
      {0, 34, "INTERRUPT ERROR", true},              {0, 35, "CREATE EVENT FAIL", true},
      {0, 77, "NEW CODE : DLL VERSION CHECK", true},
  };
  for (const Case& c : cases) {
    FakeDirector board(3);
    board.openCode = c.open;
    board.initCode = c.init;
    auto view = Make(&board, 3);
    ASSERT_TRUE(view->BringUp());
    // Drops the previous case's message, because the host outlives the loop's views.
    host.messages.clear();
    EXPECT_FALSE(view->ReopenForStandard()) << c.message;
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(board.Logged("close"), c.closes) << c.message;
    EXPECT_FALSE(view->opened());
  }
}

TEST_F(BoardViewTest, ChannelCountByVariant) {
  struct Case {
    uint32_t type, variant;
    int count;
  } cases[] = {{3, 1, 8}, {3, 2, 16}, {3, 0, 16}, {2, 0, 16}, {7, 0, 16}, {1, 0, 0}, {6, 0, 0}, {6, 2, 16}, {6, 9, 0}};
  for (const Case& c : cases) {
    FakeDirector board(c.type);
    // The variant is read from the second detail word. For type 3 it selects 8 or 16 channels; for
    // type 6, of the values tried, only 2 gives channels.
    board.detailOut.word[1] = c.variant;
    auto view = Make(&board, c.type);
    host.messages.clear();
    ASSERT_TRUE(view->BringUp());
    // Opening succeeds even with a count of 0; only the preview is missing then.
    ASSERT_TRUE(view->ReopenForStandard());
    EXPECT_EQ(view->channelCount(), c.count) << c.type << "/" << c.variant;
    EXPECT_EQ(host.limit, c.count);
    EXPECT_EQ(view->table().enabledCount, c.count);
    // No channel 0: no preview, said once.
    if (c.count == 0) {
      EXPECT_EQ(host.messages, std::vector<std::string>{"THIS CHANNEL IS DISABLE"});
    } else {
      EXPECT_TRUE(view->overlayOpen());
    }
  }
}

TEST_F(BoardViewTest, EvenSlicingAndPreviewSlicing) {
  // The share is 100 divided by the channel count, rounded down, so the total may stay below 100:
  // 16 channels get 6 each, 96 in all. A count of 0 gives 0 instead of dividing by zero.
  EXPECT_EQ(EvenShare(3), 33);
  EXPECT_EQ(EvenShare(8), 12);
  EXPECT_EQ(EvenShare(16), 6);
  EXPECT_EQ(EvenShare(0), 0);
  {
    FakeDirector board(3);  // four groups of four
    auto view = Make(&board, 3);
    ASSERT_TRUE(view->BringUp());
    ASSERT_TRUE(view->ReopenForStandard());
    // The first number is the group, followed by sixteen shares. With four channels to a group
    // only the first four are used, at 100 / 4 = 25.
    EXPECT_TRUE(board.Logged("slice 0 25,25,25,25,0,0,0,0,0,0,0,0,0,0,0,0"));
    EXPECT_TRUE(board.Logged("slice 3 25,25,25,25,0,0,0,0,0,0,0,0,0,0,0,0"));
    board.ClearLog();
    view->SelectChannel(5);
    // Channel 5 lies in group 5 / 4 = 1 at place 5 % 4 = 1, so that place gets the full 100. The
    // slicing must be logged before the colours.
    EXPECT_EQ(board.Log()[0], "slice 1 0,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(view->previewedChannel(), 5);
    // Then the channel's colours.
    EXPECT_EQ(board.Log()[1], "brightness 5 0");
  }
  {
    FakeDirector board(6);  // one group of sixteen
    board.detailOut.word[1] = 2;
    auto view = Make(&board, 6);
    ASSERT_TRUE(view->BringUp());
    ASSERT_TRUE(view->ReopenForStandard());
    EXPECT_TRUE(board.Logged("slice 0 6,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6"));
    board.ClearLog();
    view->SelectChannel(15);
    // With a single group of sixteen the channel number is itself the place, so 15 fills the last
    // share.
    EXPECT_EQ(board.Log()[0], "slice 0 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,100");
  }
  {
    FakeDirector board(3);
    board.sliceResult = 0;
    auto view = Make(&board, 3);
    ASSERT_TRUE(view->BringUp());
    host.messages.clear();
    EXPECT_TRUE(view->ReopenForStandard());  // a failed slicing is only reported
    // One message for each of the four groups: a failure in one does not stop the slicing of the
    // next.
    EXPECT_EQ(host.messages.size(), 4u);
    EXPECT_EQ(host.messages[0], "CHANNEL SLICE FUNCTION FAIL");
  }
}

TEST_F(BoardViewTest, OpenAppliesCameraZerosColoursAndTvOutWhenTheBoardHasOne) {
  records->camera[0].brightness = -40;
  records->camera[0].contrast = 96;
  FakeDirector board(3);
  board.detailOut.word[0] = 64;
  board.tvoutResult = 0;
  auto view = Make(&board, 3);
  ASSERT_TRUE(view->BringUp());
  ASSERT_TRUE(view->ReopenForStandard());  // a TV-out failure is only reported
  EXPECT_EQ(host.messages, std::vector<std::string>{"H/W INIT FAIL or DEBI PORT FAIL or BUG?"});
  EXPECT_TRUE(board.Logged("tvout 0"));
  EXPECT_TRUE(board.Logged("brightness 0 -40"));
  EXPECT_TRUE(board.Logged("contrast 0 96"));
  EXPECT_TRUE(board.Logged("open 1 0 3"));  // NTSC, board 0, 352 x 240
  EXPECT_EQ(view->table().channels[0].height, 240);
  // The standard is read from the records at each reopen, so changing it needs no new BringUp and
  // no CloseBoard by the caller. The first number logged by open runs the other way: record value
  // 0 logs 1, and 1 logs 0.
  records->common.videoStandard = 1;
  ASSERT_TRUE(view->ReopenForStandard());
  EXPECT_TRUE(board.Logged("open 0 0 3"));
  EXPECT_EQ(view->table().channels[0].height, 288);
  EXPECT_EQ(view->surface().height(), 288);
}

TEST_F(BoardViewTest, CaptureRunsOnePumpPerChannelAndOnlyThePreviewedOneReachesTheSurface) {
  FakeDirector board(3);
  board.detailOut.word[1] = 1;  // 8 channels
  auto view = Make(&board, 3);
  ASSERT_TRUE(view->BringUp());
  ASSERT_TRUE(view->ReopenForStandard());
  ASSERT_TRUE(view->StartCapture());
  EXPECT_FALSE(view->StartCapture());  // twice: the pumps start once
  for (int c = 0; c < 16; ++c) EXPECT_EQ(view->pump(c) != nullptr, c < 8) << c;
  view->SelectChannel(2);
  view->CaptureEvent(2).Set();
  board.PostFrame(2, 200);
  // The pump delivers in the background, so the test polls, with a limit of 5000 tries so that a
  // lost frame fails the test instead of hanging it.
  for (int t = 0; t < 5000 && view->surface().frames() == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(view->surface().frames(), 1u);
  std::vector<uint8_t> pic;
  ASSERT_TRUE(view->surface().Snapshot(&pic));
  EXPECT_EQ(pic[1], 200);
  EXPECT_EQ(pic[pic.size() - 1], 0x80);  // the last two rows are never copied
  // Another channel's frame is dropped even when its pump runs.
  view->CaptureEvent(3).Set();
  board.PostFrame(3, 50);
  // Waits on the pump's own count, since the surface's must not change; checking the surface at
  // once could pass before the frame had been handled.
  for (int t = 0; t < 5000 && view->pump(3)->delivered() == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(view->surface().frames(), 1u);
  EXPECT_EQ(board.locks(0), 0);  // paused pumps never ask the board
}

TEST_F(BoardViewTest, CloseGoesInItsOrder) {
  FakeDirector board(3);
  auto view = Make(&board, 3);
  ASSERT_TRUE(view->BringUp());
  ASSERT_TRUE(view->ReopenForStandard());
  ASSERT_TRUE(view->StartCapture());
  view->CaptureEvent(0).Set();  // one pump waits in the board's lock
  // Close is tested only once pump 0 has entered the lock, which shows that a waiting pump does
  // not block it.
  for (int t = 0; t < 5000 && board.locks(0) == 0; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board.ClearLog();
  const int64_t before = clock.NowMs();
  view->CloseBoard();
  const std::vector<std::string> log = board.Log();
  // Every pump's stop (its cancel) comes first, then the board.
  ASSERT_EQ(log.size(), 20u);
  // Sixteen cancels in channel order, plus the four board calls below, make the 20 entries.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(log[c], "cancel " + std::to_string(c));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 16, log.end()),
            (std::vector<std::string>{"stop", "transfer_off", "wdog_off", "close"}));
  // Measured on the virtual clock, so the test does not really wait 200 ms.
  EXPECT_GE(clock.NowMs() - before, 200);  // the wait between stop and transfer off
  EXPECT_FALSE(view->opened());
  EXPECT_FALSE(view->capturing());
  EXPECT_FALSE(view->surface().open());
  board.ClearLog();
  view->CloseBoard();  // closed already: nothing
  EXPECT_TRUE(board.Log().empty());
}

// Unlike the type 3 board, the box is searched, detailed, opened and initialised within BringUp. A
// failure at any of the four steps ends with a close, even when the open was never reached.
TEST_F(BoardViewTest, UsbBoxBringUpFailuresCloseTheBox) {
  const char* texts[] = {"Board Infomation Searching Failure", "Board Detailing Failure", "Board Opening Failure",
                         "Board Initializing Failure"};
  for (int step = 0; step < 4; ++step) {
    // Each pass makes exactly one step fail and leaves the other codes at 0, so the message shows
    // which step was refused.
    FakeDirector box(13);
    box.searchCode = step == 0;
    box.detailCode = step == 1 ? 32 : 0;
    box.openCode = step == 2 ? 33 : 0;
    box.initCode = step == 3 ? 31 : 0;
    host.messages.clear();
    auto view = Make(&box, 13);
    EXPECT_FALSE(view->BringUp());
    EXPECT_EQ(host.messages, std::vector<std::string>{texts[step]});
    EXPECT_EQ(box.Log().back(), "close");
  }
  FakeDirector box(13);
  auto view = Make(&box, 13);
  ASSERT_TRUE(view->BringUp());
  // The full log of a good bring-up: four calls in this order and no close.
  EXPECT_EQ(box.Log(), (std::vector<std::string>{"search", "detail 0 77", "open 0 0 0", "init 0 0"}));
  ASSERT_TRUE(view->ReopenForStandard());
  EXPECT_EQ(view->channelCount(), 1);
  EXPECT_FALSE(box.Logged("brightness 0 0"));  // no colours at open on the box
}

}  // namespace
}  // namespace dvr::setup
