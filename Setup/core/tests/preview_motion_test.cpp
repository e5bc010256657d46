// The preview detector: pacing, scoring, levels, marks and sounds, on frames
// built cell by cell.
#include "preview_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace dvr::setup {
namespace {

struct Sounds final : MotionSound {
  std::vector<std::string> played;
  void PlayFile(const std::string& path) override { played.push_back("file " + path); }
  void Beep(int hz, int ms) override { played.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms)); }
};

// A 352-wide UYVY frame of one luma; Cells() sets the sampled pixel of cells.
struct Frame {
  int width = 352, height;
  std::vector<uint8_t> bytes;
  explicit Frame(int h, uint8_t luma = 100) : height(h), bytes(size_t(352) * h * 2, 0x80) {
    for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = luma;
  }
  Frame& Cells(int left, int top, int right, int bottom, uint8_t luma) {
    for (int r = top; r < bottom; ++r)
      for (int c = left; c < right; ++c) bytes[size_t(4 * r) * 704 + 8 * c + 1] = luma;
    return *this;
  }
};

class PreviewMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (CameraInfo& c : records->camera) c.daySensitivity = 10;  // level 50
  }
  void Rect(int camera, int k, int l, int t, int r, int b, int cls) {
    CameraInfo& c = records->camera[camera];
    c.rectLeft[k] = uint8_t(l), c.rectTop[k] = uint8_t(t), c.rectRight[k] = uint8_t(r), c.rectBottom[k] = uint8_t(b);
    c.rectClass[k] = uint8_t(cls);
    c.rectCount = std::max<uint8_t>(c.rectCount, uint8_t(k + 1));
  }
  // Primes the camera with `first`, then checks `second` 200 ms later.
  CPreviewMotion::Check Pair(const Frame& first, const Frame& second, int camera = 0) {
    detector.CheckFrame(first.bytes.data(), camera, 352, first.height, &marked);
    clock.Advance(kMotionPaceMs);
    return detector.CheckFrame(second.bytes.data(), camera, 352, second.height, &marked);
  }
  void Start(int camera = 0, bool pal = false) {
    detector.InitMotionGrid(pal);
    detector.ReloadMotionSettings(*records, camera, true);
  }

  VirtualClock clock;
  Sounds sounds;
  CPreviewMotion detector{clock, sounds};
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  std::vector<uint8_t> marked;
};

TEST_F(PreviewMotionTest, ChangesCountByFiveBitLumaAndCellsAgainstTheLevel) {
  struct Case {
    const char* what;
    int cells;  // changed cells of the first row of the rectangle
    uint8_t to;
    int sensitivity;
    int result;
  } cases[] = {
      {"100 -> 116 is 12 -> 14: not counted", 20, 116, 10, 0},
      {"100 -> 124 is 12 -> 15: counted", 20, 124, 10, 1},
      {"level 50, 15 cells (45 < 48)", 15, 200, 10, 0},
      {"level 50, 16 cells (48 >= 48)", 16, 200, 10, 1},
      {"level 0 never fires", 20, 200, 0, 0},
  };
  for (const Case& c : cases) {
    records->camera[0].daySensitivity = uint8_t(c.sensitivity);
    Rect(0, 0, 0, 0, 20, 1, 1);
    Start();
    const auto check = Pair(Frame(240), Frame(240).Cells(0, 0, c.cells, 1, c.to));
    EXPECT_TRUE(check.checked) << c.what;
    EXPECT_EQ(check.result, c.result) << c.what;
  }
}

TEST_F(PreviewMotionTest, PrimingPacingAndTheOnFlag) {
  Rect(0, 0, 0, 0, 88, 60, 1);
  Start();
  const Frame still(240), moved = Frame(240).Cells(0, 0, 88, 60, 200);
  EXPECT_FALSE(detector.CheckFrame(still.bytes.data(), 0, 352, 240, &marked).checked);  // primes
  clock.Advance(199);
  EXPECT_FALSE(detector.CheckFrame(moved.bytes.data(), 0, 352, 240, &marked).checked);  // too early
  clock.Advance(1);
  auto check = detector.CheckFrame(moved.bytes.data(), 0, 352, 240, &marked);
  EXPECT_TRUE(check.checked);
  EXPECT_EQ(check.result, 1);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"beep 3200 50"});

  // A new grid primes again; a camera whose detector is off is sampled, never checked.
  detector.InitMotionGrid(false);
  EXPECT_FALSE(detector.CheckFrame(still.bytes.data(), 0, 352, 240, &marked).checked);
  detector.ReloadMotionSettings(*records, 0, false);
  clock.Advance(200);
  EXPECT_FALSE(detector.CheckFrame(moved.bytes.data(), 0, 352, 240, &marked).checked);
  detector.ReloadMotionSettings(*records, 0, true);
  clock.Advance(200);
  EXPECT_TRUE(detector.CheckFrame(moved.bytes.data(), 0, 352, 240, &marked).checked);
}

TEST_F(PreviewMotionTest, NightWindow) {
  CameraInfo c{};
  c.daySensitivity = 10;
  c.nightSensitivity = 3;
  c.nightOn = 1;
  struct Case {
    int start, end, hour, level;
  } cases[] = {{22, 6, 21, 50}, {22, 6, 22, 15}, {22, 6, 0, 15}, {22, 6, 5, 15}, {22, 6, 6, 50},
               {6, 22, 6, 15},  {6, 22, 21, 15}, {6, 22, 22, 50}, {8, 8, 8, 50},  {8, 8, 7, 50}};
  for (const Case& k : cases) {
    c.nightStartHour = uint8_t(k.start), c.nightEndHour = uint8_t(k.end);
    EXPECT_EQ(MotionLevel(c, k.hour), k.level) << k.start << "-" << k.end << " at " << k.hour;
  }
  c.nightOn = 0;
  c.nightStartHour = 0, c.nightEndHour = 23;
  EXPECT_EQ(MotionLevel(c, 5), 50);
}

TEST_F(PreviewMotionTest, CellsInZonesAreMarkedEveryOtherCheck) {
  Rect(0, 0, 10, 10, 12, 12, 1);
  Start();
  const Frame a(240), b = Frame(240).Cells(0, 0, 88, 60, 200);  // every cell changes
  auto check = Pair(a, b);
  ASSERT_TRUE(check.marked);
  const uint8_t mark[4] = {0x80, 0x80, 0x20, 0x20};
  // Cell (10, 10): pixel pairs at lines 40 and 42 (first) and 41 and 43 (second).
  const size_t at = size_t(40) * 704 + 80;
  EXPECT_EQ(std::memcmp(&marked[at], mark, 4), 0);
  EXPECT_EQ(std::memcmp(&marked[at + 704 + 4], mark, 4), 0);
  EXPECT_EQ(std::memcmp(&marked[at + 2 * 704], mark, 4), 0);
  EXPECT_EQ(std::memcmp(&marked[at + 3 * 704 + 4], mark, 4), 0);
  EXPECT_EQ(marked[at + 704], b.bytes[at + 704]);  // the chequer's other half stays
  // A changed cell outside every zone is not marked.
  const size_t outside = size_t(4) * 704 + 8;
  EXPECT_EQ(std::memcmp(&marked[outside], &b.bytes[outside], 8), 0);

  clock.Advance(200);  // changes again (back), but was marked: not now
  check = detector.CheckFrame(a.bytes.data(), 0, 352, 240, &marked);
  EXPECT_TRUE(check.checked);
  EXPECT_FALSE(check.marked);
  clock.Advance(200);
  check = detector.CheckFrame(b.bytes.data(), 0, 352, 240, &marked);
  EXPECT_TRUE(check.marked);
}

TEST_F(PreviewMotionTest, RectangleAndPolygonClassesPlayInOrder) {
  Rect(0, 0, 0, 0, 10, 10, 1);
  MDSetInfo& md = records->mdset;
  std::strcpy(md.soundFile2, "/sounds/two.wav");
  md.playKind2 = 1;
  MotionZoneBlock& z = md.zones[0];
  z.polygonCount = 1;
  z.polygons[3].cls = 2;  // any slot; its points in pixels
  z.polygons[3].pointCount = 4;
  const MotionPoint square[4] = {{200, 100}, {283, 100}, {283, 180}, {200, 180}};  // cells 50-70 x 25-45
  std::memcpy(z.polygons[3].points, square, sizeof square);
  Start();
  auto check = Pair(Frame(240), Frame(240).Cells(0, 0, 10, 10, 200).Cells(50, 25, 70, 45, 200));
  EXPECT_EQ(check.result, 3);
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"beep 3200 50", "file /sounds/two.wav"}));

  // Only the polygon moves: class 2 alone.
  sounds.played.clear();
  clock.Advance(200);
  check = detector.CheckFrame(Frame(240).Cells(0, 0, 10, 10, 200).Cells(50, 25, 70, 45, 20).bytes.data(), 0, 352, 240,
                               &marked);
  EXPECT_EQ(check.result, 2);
  // With the polygon count 0 the slots are not looked at.
  md.zones[0].polygonCount = 0;
  detector.RefreshZones(md);
  clock.Advance(200);
  check = detector.CheckFrame(Frame(240).Cells(0, 0, 10, 10, 200).Cells(50, 25, 70, 45, 200).bytes.data(), 0, 352, 240,
                               &marked);
  EXPECT_EQ(check.result, 0);
}

TEST_F(PreviewMotionTest, PalStaysInsideItsRowsAndOutsideValuesAreBounded) {
  // Every zone value at its worst: counts, corners, classes and points.
  CameraInfo& c = records->camera[2];
  c.rectCount = 200;
  std::memset(c.rectRight, 255, 16);
  std::memset(c.rectBottom, 255, 16);
  std::memset(c.rectClass, 7, 16);
  c.rectClass[0] = 1;
  MotionZoneBlock& z = records->mdset.zones[2];
  z.polygonCount = 99;
  z.polygons[0] = {2, 1000, {}};
  z.polygons[1] = {1, -5, {}};
  z.polygons[2] = {9, 16, {}};
  for (auto& p : z.polygons[0].points) p = {INT32_MAX, INT32_MIN};
  Start(2, true);
  // Exactly sized PAL frames: a read or write past them is an ASan error.
  auto check = Pair(Frame(288), Frame(288, 200), 2);
  EXPECT_EQ(check.result, 1);
  ASSERT_TRUE(check.marked);
  ASSERT_EQ(marked.size(), size_t(352) * 288 * 2);
  // Grid row 71 (lines 284-287) is not a grid row: never marked.
  for (size_t i = size_t(284) * 704; i < marked.size(); ++i) ASSERT_EQ(marked[i], i % 2 ? 200 : 0x80) << i;
  EXPECT_EQ(marked[size_t(280) * 704], 0x80);
  EXPECT_EQ(marked[size_t(280) * 704 + 2], 0x20);
  EXPECT_EQ(detector.rows(), 71);
  // Frames of another size are sampled only inside themselves.
  clock.Advance(200);
  Frame small(16);
  small.bytes.resize(size_t(352) * 16 * 2);
  detector.CheckFrame(small.bytes.data(), 2, 352, 16, &marked);
  EXPECT_FALSE(detector.CheckFrame(nullptr, 2, 352, 288, &marked).checked);
  EXPECT_FALSE(detector.CheckFrame(small.bytes.data(), 16, 352, 16, &marked).checked);
}

}  // namespace
}  // namespace dvr::setup
