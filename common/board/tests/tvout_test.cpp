// The TV-out board: display modes and channel maps, labels, colour codes, and
// the board driven through the overlay board library on the simulated board.
#include "board/tvout_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelMaRDLL/zep_exports.h"
#include "drives/test_root.h"
#include "overlay/overlay_board.h"

namespace dvr::board {
namespace {

using Map = std::array<uint32_t, 16>;

// Unmarked cameras stay 0. Camera numbers must be below 16, because the array index is not
// checked.
Map MapOf(std::initializer_list<std::pair<uint32_t, uint32_t>> marks) {
  Map m{};
  for (auto [camera, value] : marks) m[camera] = value;
  return m;
}

TEST(TvOutLayoutTable, ModeAndChannelMapPerKind) {
  // Panes take consecutive cameras from `start`, wrapping after 15: four panes from 14 are cameras
  // 14, 15, 0 and 1. Where a layout has entries of 2, they go to the first cameras: kind 5 from 15
  // gives 2 to cameras 15, 0 and 1, then 1 to cameras 2 to 5. Kind and mode are different numbers,
  // as kind 2 is mode 5. A kind outside 1 to 8 falls back to mode 0 with one camera, and start 40
  // becomes 40 - 32 = 8.
  struct Case {
    int kind;
    uint32_t start, mode;
    Map map;
  } cases[] = {
      {1, 0, 1, MapOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}})},
      {1, 14, 1, MapOf({{14, 1}, {15, 1}, {0, 1}, {1, 1}})},
      {2, 8, 5, MapOf({{8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {0, 1}})},
      {3, 5, 8, Map{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {4, 14, 2, MapOf({{14, 2}, {15, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}})},
      {5, 15, 3, MapOf({{15, 2}, {0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}})},
      {6, 0, 4, MapOf({{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}})},
      {7, 3, 6,
       MapOf({{3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}})},
      {8, 4, 7, Map{1, 0, 0, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {0, 9, 0, MapOf({{9, 1}})},
      {9, 2, 0, MapOf({{2, 1}})},
      {-1, 40, 0, MapOf({{8, 1}})},  // a start beyond 15 wraps too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " from " + std::to_string(c.start));
    const TvOutLayout layout = BuildTvOutLayout(c.kind, c.start);
    EXPECT_EQ(layout.mode, c.mode);
    EXPECT_EQ(layout.channel_map, c.map);
    // Counts marked cameras, not the sum of the marks, so an entry of 2 is still one pane. This
    // ties the map to the pane count for the mode: kind 4 marks six cameras, and mode 2 must have
    // six panes.
    uint32_t marked = 0;
    for (uint32_t v : layout.channel_map) marked += v != 0;
    EXPECT_EQ(marked, TvOutPaneCount(layout.mode));
  }
  // Modes in the table end at 8, and one beyond has no panes.
  EXPECT_EQ(TvOutPaneCount(9), 0u);
}

// Channels are numbered from 0 but shown from 1, padded to two places so the labels keep one
// width. Number 16 means the quad picture, and beyond it the label is empty.
TEST(TvOutLayoutTable, Labels) {
  EXPECT_EQ(TvOutLabel(0), "CH  1");
  EXPECT_EQ(TvOutLabel(8), "CH  9");
  EXPECT_EQ(TvOutLabel(9), "CH 10");
  EXPECT_EQ(TvOutLabel(15), "CH 16");
  EXPECT_EQ(TvOutLabel(16), "QUAD");
  EXPECT_EQ(TvOutLabel(17), "");
}

// Records the library calls.
class FakeTvOutLibrary final : public TvOutLibrary {
 public:
  std::vector<std::string> log;
  uint32_t search_result = 1, kind = 11;
  // The record is filled even when the result is an error, so a caller that looked at the kind
  // alone would accept a failed search.
  uint32_t VeLTBDSearch(uint32_t r[2]) override {
    r[0] = 1;
    r[1] = kind;
    return Log("search", search_result);
  }
  uint32_t VeLTBDDetailInfo(uint8_t*) override { return Log("detail", search_result); }
  // Success is 1 in this library, unlike the capture library, where opening answers 0.
  uint32_t DrvHanOpen(uint32_t) override { return Log("open", 1); }
  uint32_t DrvHanClose() override { return Log("close", 1); }
  uint32_t DeviceInit() override { return Log("init", 1); }
  uint32_t OverlayStart(uint32_t a, uint32_t p) override {
    return Log("overlay " + std::to_string(a) + " " + std::to_string(p), 1);
  }
  uint32_t OverlayStop() override { return Log("overlay stop", 1); }
  uint32_t Colour(uint32_t code, uint32_t camera, uint32_t value) override {
    return Log("colour " + std::to_string(code) + " " + std::to_string(camera) + " " +
                   std::to_string(value),
               1);
  }
  uint32_t TvOut(uint32_t camera) override { return Log("tvout " + std::to_string(camera), 1); }
  // The channel map is not logged; the test on the simulated board checks it.
  uint32_t ModeSelect(uint32_t mode, const uint32_t*) override {
    return Log("mode " + std::to_string(mode), 1);
  }
  // Builds the text from pointer and length, so it need not end in a zero byte.
  uint32_t OsdSet(const char* t, uint32_t n) override { return Log("osd " + std::string(t, n), 1); }
  uint32_t OsdClear(const char* t, uint32_t n) override {
    return Log("osd clear " + std::string(t, n), 1);
  }

 private:
  uint32_t Log(std::string s, uint32_t r) {
    log.push_back(std::move(s));
    return r;
  }
};

TEST(TvOutBoard, FoundOnlyWithKind11AndAFoundAnswer) {
  // Both conditions are needed: kind 11 with an error result fails, and so does a good result with
  // kind 3.
  struct Case {
    uint32_t result, kind;
    bool found;
  } cases[] = {{1, 11, true}, {1, 3, false}, {31, 11, false}, {32, 11, false}};
  for (const Case& c : cases) {
    FakeTvOutLibrary lib;
    lib.search_result = c.result;
    lib.kind = c.kind;
    VirtualClock clock;
    CTvOutBoard board(lib, clock);
    EXPECT_EQ(board.FindTvOutBoard(), c.found) << c.result << " " << c.kind;
  }
}

TEST(TvOutBoard, ColourKindsAndChannelSelection) {
  FakeTvOutLibrary lib;
  VirtualClock clock;
  // Selecting a channel takes time on this clock, which must advance by itself since nothing else
  // in the test moves it.
  clock.SetAutoAdvance(true);
  CTvOutBoard board(lib, clock);
  // Kinds 1 to 5 have a library code, and 0 and 6 make no call. The codes are not in step with the
  // kinds: 4 maps to 15 and 5 to 14. Channel 16 is refused below and leaves no entry either.
  for (int kind = 0; kind <= 6; ++kind) board.SetTvOutColor(kind, 2, 40 + kind);
  EXPECT_FALSE(board.SelectTvOutChannel(16));
  EXPECT_EQ(lib.log, (std::vector<std::string>{"colour 11 2 41", "colour 12 2 42", "colour 13 2 43",
                                               "colour 15 2 44", "colour 14 2 45"}));
  lib.log.clear();
  const int64_t before = clock.NowMs();
  EXPECT_TRUE(board.SelectTvOutChannel(9));
  // At least 10 ms must pass within the selection. The label is cleared before it is written, and
  // the output switches last.
  EXPECT_GE(clock.NowMs() - before, 10);
  EXPECT_EQ(lib.log, (std::vector<std::string>{"osd clear CH 10", "osd CH 10", "tvout 9"}));
}

class Surface final : public TvOverlaySurface {
 public:
  bool LockForBoard(uint32_t* address, uint32_t* pitch) override {
    *address = 0x4000;
    *pitch = 1408;
    locked = true;
    return true;
  }
  void Unlock() override { locked = false; }
  // Lets the test see that the surface was released again.
  bool locked = false;
};

// The simulated board's driver installed for the overlay board library while in scope.
struct InstalledBoard {
  // The overlay library receives a plain pointer to `driver`, so it is withdrawn in the destructor
  // before that member goes.
  InstalledBoard() { zep::UseZepDriver(&driver); }
  ~InstalledBoard() { zep::UseZepDriver(nullptr); }
  std::shared_ptr<sim::OverlayBoard> board =
      std::make_shared<sim::OverlayBoard>(RealClock(), std::make_shared<sim::Scenario>());
  sim::SimZepDriver driver{board};
};

// Through the overlay board library to the simulated board.
TEST(TvOutBoard, DrivesTheSimulatedBoardThroughTheLibrary) {
  dvr::testing::ScopedMachineRoot root;
  InstalledBoard installed;
  auto sim = installed.board;
  ASSERT_NE(sim, nullptr);
  // The board works through this object, so it is declared earlier and outlives the board.
  auto lib = MakeZepTvOutLibrary();
  CTvOutBoard board(*lib, RealClock());
  ASSERT_TRUE(board.FindTvOutBoard());
  ASSERT_TRUE(board.OpenTvOutBoard(0));
  EXPECT_TRUE(sim->Initialised());

  Surface surface;
  EXPECT_TRUE(board.StartTvOverlay(surface));
  // The lock is held just long enough to read address and pitch: the overlay keeps running after
  // the surface is unlocked.
  EXPECT_FALSE(surface.locked);
  EXPECT_TRUE(sim->OverlayRunning());
  EXPECT_EQ(sim->SurfaceAddress(), 0x4000u);
  EXPECT_EQ(sim->SurfacePitch(), 1408u);

  // The same layout as the kind 4 row of the table test, now followed down to the simulated board.
  EXPECT_TRUE(board.SetTvOutLayout(4, 14));
  EXPECT_EQ(sim->Mode(), 2u);
  EXPECT_EQ(sim->ChannelMap(), MapOf({{14, 2}, {15, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));

  board.SetTvOutColor(1, 3, 77);
  // Colour kind 1 reaches the board as code 11.
  EXPECT_EQ(sim->Colour(11, 3), 77u);
  EXPECT_TRUE(board.SelectTvOutChannel(5));
  EXPECT_EQ(sim->TvOutCamera(), 5u);
  EXPECT_EQ(sim->OsdText(), "CH  6");

  // The overlay is stopped while the board is still open.
  EXPECT_TRUE(board.StopTvOverlay());
  EXPECT_FALSE(sim->OverlayRunning());
  EXPECT_TRUE(board.CloseTvOutBoard());
}

}  // namespace
}  // namespace dvr::board
