// The reader and writer families' common behaviour: factories, the rollback
// of a parse, the writers' bit counts and bounds, and the block copies.
#include <gtest/gtest.h>

#include "codec/block_copy.h"
#include "codec/h261_writer.h"
#include "codec/h263_writer.h"
#include "codec/jpeg_writer.h"
#include "codec/mpeg12_writer.h"
#include "codec/mpeg4_writer.h"
#include "codec/raw_reader.h"
#include "codec/raw_syntax.h"
#include "codec/raw_writer.h"
#include "test_streams.h"

namespace dvr::usb::test {
namespace {

// The factories pass pointers to these three to the object they make, which goes on using them: a
// parsed picture header shows up in r.picture. A Records must therefore outlive its reader or
// writer.
struct Records {
  FormatBlock format = UnsetFormatBlock(4 | kRawInputFlag, 0);
  PictureRecord picture{};
  CoefficientRecord coefficients{};
};

// Runs the factory over the codes that have a writer of their own and over 6, 7, 9, 70 and -1,
// which must fall to the raw writer.
TEST(Factories, WriterCodesPickTheirClasses) {
  struct Case {
    int code;
    enum { kNone, kRaw, kVideo, kPassThrough, kMpeg1, kMpeg2, kH261, kH263, kJpeg } made;
  } cases[] = {{0, Case::kMpeg1}, {1, Case::kMpeg2},         {2, Case::kH261},   {3, Case::kH263},
               {4, Case::kVideo}, {5, Case::kPassThrough},  {6, Case::kRaw},    {7, Case::kRaw},
               {8, Case::kJpeg},  {9, Case::kRaw},          {70, Case::kRaw},   {-1, Case::kRaw}};
  for (const Case& c : cases) {
    Records r;
    CBitstreamWriter* w = reinterpret_cast<CBitstreamWriter*>(1);
    const std::uint32_t result =
        CreateBitstreamWriter(&w, &r.format, &r.picture, &r.coefficients, static_cast<std::int8_t>(c.code));
    if (c.made == Case::kNone) {
      EXPECT_EQ(result, kCreateFailed) << c.code;
      EXPECT_EQ(w, nullptr) << c.code;
      continue;
    }
    ASSERT_EQ(result, kCreateDone) << c.code;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Type(), c.code);
    // Every class is checked for every code, not just the expected one, so a writer that also
    // derived from a sibling class would fail here as surely as a wrong choice.
    EXPECT_EQ(dynamic_cast<CRawSyntaxWriter*>(w) != nullptr, c.made == Case::kRaw) << c.code;
    EXPECT_EQ(dynamic_cast<CMpeg4VideoWriter*>(w) != nullptr, c.made == Case::kVideo) << c.code;
    EXPECT_EQ(dynamic_cast<CMpeg4PassThroughWriter*>(w) != nullptr, c.made == Case::kPassThrough) << c.code;
    EXPECT_EQ(dynamic_cast<CMpeg1VideoWriter*>(w) != nullptr, c.made == Case::kMpeg1) << c.code;
    EXPECT_EQ(dynamic_cast<CMpeg2VideoWriter*>(w) != nullptr, c.made == Case::kMpeg2) << c.code;
    EXPECT_EQ(dynamic_cast<CH261Writer*>(w) != nullptr, c.made == Case::kH261) << c.code;
    EXPECT_EQ(dynamic_cast<CH263Writer*>(w) != nullptr, c.made == Case::kH263) << c.code;
    EXPECT_EQ(dynamic_cast<CJpegWriter*>(w) != nullptr, c.made == Case::kJpeg) << c.code;
    w->Release();
  }
  EXPECT_EQ(CreateBitstreamWriter(nullptr, nullptr, nullptr, nullptr, 4), kCreateFailed);
}

// 68, 70 and 72 are codes 4, 6 and 8 with 64 added, while 6 and 9 come without it. Each must reach
// the raw reader, which keeps only the low six bits, so 72 reports 8.
TEST(Factories, RawInputAlwaysGetsTheRawReader) {
  for (int code : {68, 70, 64 + 8, 6, 9}) {
    Records r;
    r.format.code = static_cast<std::uint8_t>(code);
    CBitstreamReader* reader = nullptr;
    ASSERT_EQ(CreateBitstreamReader(&reader, &r.format, &r.picture, &r.coefficients), kCreateDone) << code;
    auto* raw = dynamic_cast<CRawReader*>(reader);
    ASSERT_NE(raw, nullptr) << code;
    EXPECT_EQ(raw->OutputCode(), code & 63);
    // Unset byte fields take the raw syntax's defaults.
    EXPECT_EQ(r.format.gopStructure, 2);
    EXPECT_EQ(r.format.codeA, code & 63);
    EXPECT_EQ(r.format.codeB, 64);
    EXPECT_EQ(r.format.codeC, 1);
    EXPECT_EQ(r.format.codeD, 0);
    reader->Release();
  }
  // Bare codes 0-4 get their own syntax's reader; null arguments leave the pointer.
  Records r;
  for (int code = 0; code <= 4; ++code) {
    r.format.code = static_cast<std::uint8_t>(code);
    CBitstreamReader* reader = nullptr;
    ASSERT_EQ(CreateBitstreamReader(&reader, &r.format, &r.picture, &r.coefficients), kCreateDone) << code;
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(dynamic_cast<CRawReader*>(reader), nullptr) << code;
    reader->Release();
  }
  // The value 1 is only a marker to compare with; a null format has to leave it in place.
  CBitstreamReader* reader = reinterpret_cast<CBitstreamReader*>(1);
  EXPECT_EQ(CreateBitstreamReader(&reader, nullptr, &r.picture, &r.coefficients), kCreateFailed);
  EXPECT_EQ(reader, reinterpret_cast<CBitstreamReader*>(1));
}

// Binds a 24-byte header and a 12-byte picture header, one byte short in the first case. The parse
// must then ask for data and leave count and position where the first header ended, so that the
// caller can repeat it with more input.
TEST(BitReader, AParseThatCannotFinishLeavesThePositionAlone) {
  RawBuilder b(2, 1);
  Bytes data = b.Descriptor();
  b.Begin(kPictureI, 5);
  const Bytes picture = b.Finish();
  data.insert(data.end(), picture.begin(), picture.end());
  Records r;
  r.format.code = 68;
  CBitstreamReader* reader = nullptr;
  CreateBitstreamReader(&reader, &r.format, &r.picture, &r.coefficients);
  struct Case {
    std::size_t length;  // bytes bound
    std::uint32_t result;
  } cases[] = {{24 + 11, kParseNeedData}, {24 + 12, kParseDone}};
  for (const Case& c : cases) {
    // Binding input starts the count again, which is why each case parses the first header anew
    // and expects 192 bits.
    reader->SetInput(data.data(), static_cast<std::uint32_t>(c.length));
    std::uint32_t bits = 0;
    ASSERT_EQ(reader->ParseSecondHeader(&bits, nullptr), kParseDone);
    ASSERT_EQ(bits, 192u);
    const std::uint32_t word = reader->PeekWord();
    EXPECT_EQ(reader->ParsePictureHeader(&bits), c.result) << c.length;
    if (c.result == kParseDone) {
      EXPECT_EQ(bits, 192u + 96);
      EXPECT_EQ(r.picture.number, 5);
    } else {
      EXPECT_EQ(bits, 192u);
      EXPECT_EQ(reader->Consumed(), 192u);
      EXPECT_EQ(reader->PeekWord(), word);
    }
  }
  // A start code that is not the expected one: 5, position kept.
  reader->SetInput(data.data(), static_cast<std::uint32_t>(data.size()));
  // Starts at 7 so that the 0 below shows that the failed parse wrote the kept position into it.
  std::uint32_t bits = 7;
  EXPECT_EQ(reader->ParsePictureHeader(&bits), kParseNotHere);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(reader->PeekWord(), raw::kSecondStart);
  reader->Release();
}

// A picture that is not coded has a fixed, short header here. Its 53 bits complete 6 bytes and
// leave 5 bits waiting until FinishPicture fills the seventh, hence 48 and then 56.
TEST(BitWriter, CountsCompletedBytesAndKeepsWithinCapacity) {
  Records r;
  r.format.widthMb = 2;
  r.format.heightMb = 1;
  r.format.frameRate = 25;
  CBitstreamWriter* w = nullptr;
  CreateBitstreamWriter(&w, &r.format, &r.picture, &r.coefficients, kFormatMpeg4);
  Bytes out(64, 0xEE);
  w->SetOutput(out.data(), 64);
  r.picture.type = kPictureNotCoded;
  // 53 bits of header: only the six completed bytes count until the fill.
  EXPECT_EQ(w->WritePictureHeader(), 48);
  EXPECT_EQ(w->FinishPicture(), 56);
  // A null buffer keeps the count and the position.
  w->SetOutput(nullptr, 0);
  // The count runs on from the first picture: 56 + 48 = 104, then 112 after the fill. That is 14
  // bytes, so out[14] must still hold 0xEE.
  EXPECT_EQ(w->WritePictureHeader(), 56 + 48);
  EXPECT_EQ(w->FinishPicture(), 112);
  EXPECT_EQ(out[7], 0x00);  // the second header starts right behind the first
  EXPECT_EQ(out[9], 0x01);
  EXPECT_EQ(out[14], 0xEE);
  // A capacity of 4 bytes: nothing lands past it, and the writer says so.
  Bytes small(8, 0xEE);
  // A new buffer starts the count again. The count reaches 56 although only 32 bits fit, so the
  // loss shows in Overflowed and not in the returned length.
  w->SetOutput(small.data(), 4);
  EXPECT_FALSE(w->Overflowed());
  w->WritePictureHeader();
  EXPECT_EQ(w->FinishPicture(), 56);
  EXPECT_TRUE(w->Overflowed());
  EXPECT_EQ(small[4], 0xEE);
  EXPECT_EQ(Bytes(small.begin(), small.begin() + 4), (Bytes{0, 0, 1, 0xB6}));
  w->Release();
}

// The lengths cover nothing, one byte, both sides of 64 and larger sizes that are not multiples of
// 64. Eight spare bytes of 0xAA behind the target reveal a write past the count.
TEST(BlockCopy, CopiesExactlyTheCountAndTheRectangle) {
  for (long count : {0L, 1L, 63L, 64L, 130L, 1000L}) {
    Bytes from(count + 8), to(count + 8, 0xAA);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(CopyBytes(to.data(), from.data(), count), count);
    EXPECT_TRUE(std::equal(to.begin(), to.begin() + count, from.begin())) << count;
    EXPECT_TRUE(std::all_of(to.begin() + count, to.end(), [](std::uint8_t v) { return v == 0xAA; })) << count;
  }
  Bytes from(10 * 6), to(16 * 6, 0xAA);
  // Source bytes run from 0 to 59, so none can pass for the 0xAA fill.
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i);
  for (long rows : {0L, -1L}) {
    CopyRect(to.data(), 16, from.data(), 10, 10, rows);
    EXPECT_TRUE(std::all_of(to.begin(), to.end(), [](std::uint8_t v) { return v == 0xAA; }));
  }
  // Copies 9 of the 10 source columns into rows 16 bytes apart. In the second row, target bytes 16
  // to 24 must be 10 to 18, and 25 to 31 stay 0xAA.
  CopyRect(to.data(), 16, from.data(), 10, 9, 6);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 16; ++c) EXPECT_EQ(to[r * 16 + c], c < 9 ? from[r * 10 + c] : 0xAA) << r << "," << c;
  }
}

}  // namespace
}  // namespace dvr::usb::test
