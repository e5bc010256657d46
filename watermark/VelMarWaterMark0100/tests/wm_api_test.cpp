// The library's calls: sizes, progress notices, refused headers, the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "VelMarWaterMark0100/wm_api.h"
#include "VelMarWaterMark0100/wm_image.h"
#include "wm_test_images.h"

// Huge allocations must come back empty here instead of stopping the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace dvr::wm;
using wmtest::Bytes;

TEST(DrawBuffer, NeedsFiftyFourPlusLBytes) {
  Bytes plain = wmtest::Scene(8, 4);  // L = 96, 150 bytes
  // The same picture with 10 more pixel bytes counted in L, so only the size
  // rule (not the row check) can refuse it.
  Bytes longer = plain;
  // L becomes 106 and the file 160 bytes, while the 4 rows of 24 bytes still need only 96.
  longer.resize(plain.size() + 10, 7);
  wmtest::PutU32(longer, 34, 96 + 10);
  for (const Bytes* file : {&plain, &longer}) {
    const uint32_t length = wmtest::GetU32(*file, 34);
    Bytes out(file->size(), 0xAA);
    // One byte short of headers plus L: for the plain file 96 + 53 = 149 is refused and 150 is
    // taken.
    EXPECT_EQ(WM_DrawWaterMarkBuffer(out.data(), file->data(), length + 53), 0);
    EXPECT_EQ(out, Bytes(file->size(), 0xAA)) << "nothing written";
    EXPECT_EQ(WM_DrawWaterMarkBuffer(out.data(), file->data(), length + 54), 1);
    // The headers are copied as they are; the mark changes only bytes behind them.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 54, file->begin()));
    EXPECT_NE(out, Bytes(file->size(), 0xAA));
  }
}

// Searching for stills hands size = width x height x 3 + 54 and a bigger
// output buffer; only size bytes of it are ever written.
TEST(DrawBuffer, WritesNoMoreThanTheImage) {
  const Bytes file = wmtest::Scene(352, 288);
  // The image takes 352 x 288 x 3 + 54 = 304182 bytes and the buffer has 405604, so any write past
  // the image hits a zero that the loop reads.
  Bytes out(352 * 288 * 4 + 100, 0);
  ASSERT_EQ(WM_DrawWaterMarkBuffer(out.data(), file.data(), file.size()), 1);
  for (size_t i = file.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// Runs a check and returns its notices in the order they came. The region is null, so the notices
// have to come without one; the answer of the call is not looked at.
std::vector<std::pair<int, int>> Notices(const Bytes& file) {
  std::vector<std::pair<int, int>> seen;
  Bytes out(file.size());
  WM_CheckingWaterMark(out.data(), out.size(), file.data(), file.size(), nullptr,
                       [&](int code, int value) { seen.emplace_back(code, value); });
  return seen;
}

// Codes come in the order 1, 3..., 5 and then, when pixels failed, 2, 4..., 6;
// progress values grow and end at their phase's end.
void ExpectOrderedNotices(const std::vector<std::pair<int, int>>& seen, bool grouped) {
  // Runs of the same code are folded into one entry, so 1, 3, 3, 3, 5 is compared as 1, 3, 5.
  std::vector<int> phases;
  int last = -1;
  for (auto [code, value] : seen) {
    if (phases.empty() || phases.back() != code) phases.push_back(code);
    if (code == kScanProgress || code == kClusterProgress) {
      // A start notice sets `last` to 0, so the first progress value of a phase must be at least 1
      // and no value may come twice.
      EXPECT_GT(value, last);
      EXPECT_LE(value, 100);
      last = value;
    } else {
      EXPECT_EQ(value, (code == kScanEnd || code == kClusterEnd) ? 100 : 0);
      last = 0;
    }
  }
  std::vector<int> want = {kScanStart, kScanProgress, kScanEnd};
  if (grouped) want.insert(want.end(), {kClusterStart, kClusterProgress, kClusterEnd});
  EXPECT_EQ(phases, want);
}

TEST(Check, NoticeSequences) {
  // 64 x 48 gives 3072 pixels, more than enough for a notice at each whole percent.
  const Bytes marked = wmtest::Marked(wmtest::Scene(64, 48));
  auto clean = Notices(marked);
  ExpectOrderedNotices(clean, false);
  EXPECT_EQ(clean[1], (std::pair<int, int>{kScanProgress, 1}));
  EXPECT_EQ(clean[clean.size() - 2], (std::pair<int, int>{kScanProgress, 100}));
  EXPECT_EQ(clean.size(), 102u);  // start, 1 to 100, end

  Bytes edited = marked;
  // Flipping the lowest bit of the blue byte in 30 neighbouring pixels is enough to break the mark
  // there and bring on the second phase.
  for (int x = 10; x < 40; ++x) edited[wmtest::PixelOffset(edited, x, 20)] ^= 1;
  ExpectOrderedNotices(Notices(edited), true);

  // A picture of 4 pixels jumps in steps.
  const Bytes tiny = wmtest::Marked(wmtest::Scene(4, 1));
  // Each pixel is worth 25 percent. Unlike in the larger picture, no progress notice of 100 comes
  // before the end notice.
  const std::vector<std::pair<int, int>> want = {{1, 0}, {3, 25}, {3, 50}, {3, 75}, {5, 100}};
  EXPECT_EQ(Notices(tiny), want);
}

TEST(Check, NeedsRoomForThePixels) {
  Bytes edited = wmtest::Marked(wmtest::Scene(8, 4));
  // Byte 60 is 6 bytes into the pixels, the blue byte of the third pixel in the first stored row.
  edited[60] ^= 1;
  const size_t length = edited.size() - 54;
  Bytes out(length, 0xAA);
  CWaterMarkRegion region;
  // The output of a check holds pixels without headers, so 96 bytes are enough for this 150-byte
  // file and 95 are refused before anything is written.
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), length - 1, edited.data(), edited.size(), &region), 0);
  EXPECT_EQ(out, Bytes(length, 0xAA));
  EXPECT_TRUE(region.empty());
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), length, edited.data(), edited.size(), &region), 1);
  EXPECT_FALSE(region.empty());
}

// A raw bitmap of any depth: headers, `tableBytes` of colour table, rows.
Bytes RawBitmap(int bits, int width, int height, uint32_t compression, int tableBytes) {
  // Rows are rounded up to whole 32-bit words: 8 pixels of 8 bits give (64 + 31) / 32 = 2 words,
  // or 8 bytes.
  const uint32_t stride = ((uint32_t(width) * bits + 31) / 32) * 4;
  const uint32_t offset = 54 + tableBytes;
  // A negative height still needs room for its rows, hence the absolute value. The 0x40 fill also
  // lands in the headers, so each header field has to be written below.
  Bytes b(offset + stride * uint32_t(std::abs(height)), 0x40);
  b[0] = 'B';
  b[1] = 'M';
  wmtest::PutU32(b, 2, uint32_t(b.size()));
  wmtest::PutU32(b, 6, 0);
  wmtest::PutU32(b, 10, offset);
  wmtest::PutU32(b, 14, 40);
  wmtest::PutU32(b, 18, uint32_t(width));
  wmtest::PutU32(b, 22, uint32_t(height));
  wmtest::PutU16(b, 26, 1);
  wmtest::PutU16(b, 28, uint16_t(bits));
  wmtest::PutU32(b, 30, compression);
  wmtest::PutU32(b, 34, stride * uint32_t(std::abs(height)));
  for (int i = 38; i < 54; ++i) b[i] = 0;
  return b;
}

TEST(Check, HostileHeadersAnswerZero) {
  const Bytes good = wmtest::Scene(8, 4);
  // Changes a copy of a good file in one place, so a refusal can only come from that change.
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"8 bits", RawBitmap(8, 8, 4, 0, 1024)},
      {"32 bits", RawBitmap(32, 8, 4, 0, 0)},
      {"16 bits", RawBitmap(16, 8, 4, 0, 0)},
      {"RLE", RawBitmap(8, 8, 4, 1, 1024)},
      {"bit fields", RawBitmap(32, 8, 4, 3, 12)},
      {"width 0", with([](Bytes& b) { wmtest::PutU32(b, 18, 0); })},
      {"negative width", with([](Bytes& b) { wmtest::PutU32(b, 18, uint32_t(-8)); })},
      {"height 0", with([](Bytes& b) { wmtest::PutU32(b, 22, 0); })},
      {"negative height", with([](Bytes& b) { wmtest::PutU32(b, 22, uint32_t(-4)); })},
      {"L past the end", with([](Bytes& b) { wmtest::PutU32(b, 34, uint32_t(b.size())); })},
      {"L huge", with([](Bytes& b) { wmtest::PutU32(b, 34, 0xFFFFFFF0u); })},
      {"L 0, file size below offset", with([](Bytes& b) {
         wmtest::PutU32(b, 34, 0);
         // With L at 0 the pixel size has to come from elsewhere, and a file size of 20 lies below
         // the pixel offset of 54, so their difference would be negative.
         wmtest::PutU32(b, 2, 20);
       })},
      {"L 0, file size past the end", with([](Bytes& b) {
         wmtest::PutU32(b, 34, 0);
         // 9999 claims far more than the 150 bytes that are there.
         wmtest::PutU32(b, 2, 9999);
       })},
      {"no BM", with([](Bytes& b) { b[0] = 'X'; })},
      {"108-byte header", with([](Bytes& b) { wmtest::PutU32(b, 14, 108); })},
      {"huge offset", with([](Bytes& b) { wmtest::PutU32(b, 10, 0x7FFFFFFF); })},
      {"truncated pixels", Bytes(good.begin(), good.end() - 5)},
      {"truncated header", Bytes(good.begin(), good.begin() + 30)},
      {"10 bytes", Bytes(good.begin(), good.begin() + 10)},
      {"empty", Bytes()},
  };
  for (Case& c : cases) {
    const size_t size = c.file.size();
    c.file.reserve(size + 1);  // a non-null pointer for the empty case
    Bytes out(good.size(), 0xAA);
    EXPECT_EQ(WM_DrawWaterMarkBuffer(out.data(), c.file.data(), size), 0) << c.name;
    CWaterMarkRegion region;
    // The region starts with a known rectangle to show that a refused check leaves the caller's
    // earlier result alone and does not clear it.
    region.SetRect({1, 2, 3, 4});
    EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), c.file.data(), size, &region), 0) << c.name;
    EXPECT_EQ(out, Bytes(good.size(), 0xAA)) << c.name;
    EXPECT_EQ(region.rects(), (std::vector<WmRect>{{1, 2, 3, 4}})) << c.name;
    // The check also answers 0 for a picture whose mark holds, so 0 alone does not tell a refusal
    // from a good picture. CheckBitmapImage() does.
    WmLayout layout;
    EXPECT_FALSE(CheckBitmapImage({c.file.data(), size}, &layout)) << c.name;
  }
}

TEST(Buffer, OwnsItsBytesAlone) {
  static_assert(!std::is_copy_constructible_v<CWaterMark_Buffer>);
  static_assert(!std::is_copy_assignable_v<CWaterMark_Buffer>);
  CWaterMark_Buffer a;
  EXPECT_EQ(a.GetBuffer(), nullptr);
  EXPECT_EQ(a.SetBuffer(0), 0);
  ASSERT_EQ(a.SetBuffer(16), 1);
  EXPECT_EQ(a.SetBuffer(0), 0);  // size 0 changes nothing
  ASSERT_NE(a.GetBuffer(), nullptr);
  // The last byte is read to show that the new buffer is zeroed to its end.
  EXPECT_EQ(a.GetBuffer()[15], 0);
  uint8_t* bytes = a.GetBuffer();
  CWaterMark_Buffer b(std::move(a));
  // A move hands over the same pointer and leaves the source empty, so the bytes have one owner at
  // a time.
  EXPECT_EQ(b.GetBuffer(), bytes);
  EXPECT_EQ(b.GetSize(), 16u);
  EXPECT_EQ(a.GetBuffer(), nullptr);
  a = std::move(b);
  EXPECT_EQ(a.GetBuffer(), bytes);
  // A failed allocation is reported, and leaves the buffer empty.
  EXPECT_EQ(a.SetBuffer(SIZE_MAX / 2), 0);
  // Unlike a call with size 0, a failed allocation gives up the 16 bytes held before, so earlier
  // pointers into the buffer must not be used after it.
  EXPECT_EQ(a.GetBuffer(), nullptr);
  EXPECT_EQ(a.GetSize(), 0u);
}

TEST(Library, InitializeAndDestroy) {
  // The tests above mark and check without this pair, so those calls do not depend on it.
  EXPECT_EQ(VelMarWaterMarkInitialize(), 1);
  VelMarWaterMarkDestroy();
}

}  // namespace
