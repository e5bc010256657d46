// The writers of the standard syntaxes on hand-made records: the edge cases
// of each syntax that the round trips and ffmpeg do not single out, one
// table per writer.
#include <gtest/gtest.h>

#include "codec/format_limits.h"
#include "codec/h261_writer.h"
#include "codec/jpeg_writer.h"
#include "codec/mpeg12_tables.h"
#include "codec/mpeg12_writer.h"
#include "codec/quant_scales.h"
#include "test_streams.h"

namespace dvr::usb::test {
namespace {

// Records for a writer of `code` on a widthMb x heightMb picture.
struct Bench {
  FormatBlock format;
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* writer = nullptr;
  Bytes out = Bytes(1 << 16);
  Bench(int code, int widthMb, int heightMb) : format(UnsetFormatBlock(static_cast<std::uint8_t>(code), 0)) {
    format.widthMb = widthMb;
    format.heightMb = heightMb;
    format.frameRate = 25;
    format.customMatrices = 0;
    CreateBitstreamWriter(&writer, &format, &picture, &coefficients, static_cast<std::int8_t>(code));
    writer->SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
  }
  ~Bench() { writer->Release(); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  // One picture of intra macroblocks with DC levels `dc` and no coefficients.
  Bytes IntraPicture(int dc, int quantiser = 4) {
    picture.type = kPictureI;
    picture.quantiser = quantiser;
    writer->SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
    for (int row = 0; row < format.heightMb; ++row)
      for (int column = 0; column < format.widthMb; ++column) {
        MacroblockRecord mb{};
        mb.column = column, mb.row = row, mb.flags = kMbIntra, mb.quantiser = static_cast<std::uint8_t>(quantiser);
        for (int& d : mb.dc) d = dc;
        if (row == 0 && column == 0) writer->WritePictureHeader();
        writer->WriteMacroblock(MacroblockContext{}, mb, nullptr);
      }
    const std::int32_t bits = writer->FinishPicture();
    return Bytes(out.begin(), out.begin() + bits / 8);
  }
};

TEST(PeripheryWriters, MpegVideoFrameRatesLevelsAndShortCodes) {
  EXPECT_EQ(mpeg12::FrameRateCode(30000.0 / 1001), 4) << "29.97003 matches nothing: the fallback";
  EXPECT_EQ(mpeg12::FrameRateCode(25), 3);
  EXPECT_EQ(mpeg12::FrameRateCode(60), 8);
  // A level of 200: MPEG-1 as escape, run, 0x00, 200; MPEG-2 as escape, run, 200 in 12 bits.
  struct Case {
    int code;
    std::uint32_t bits;
    int length;
  } cases[] = {{kFormatMpeg1, (0b000001u << 22) | (5u << 16) | 200u, 28}, {kFormatMpeg2, (0b000001u << 18) | (5u << 12) | 200u, 24}};
  for (const Case& c : cases) {
    Bench b(c.code, 2, 2);
    auto* w = dynamic_cast<CMpeg12VideoWriter*>(b.writer);
    ASSERT_NE(w, nullptr);
    w->WriteCoefficient(5, 200, false);
    const Bytes got(b.out.begin(), b.out.begin() + w->FinishPicture() / 8);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | (i < got.size() ? got[i] : 0);
    EXPECT_EQ(v >> (32 - c.length), c.bits) << c.code;
  }
  // A non-intra block whose one coefficient is run 0, level -1: '11' then '10'.
  Bench b(kFormatMpeg1, 2, 2);
  const std::uint8_t runs[1] = {0};
  const std::int32_t levels[1] = {-1};
  dynamic_cast<CMpeg12VideoWriter*>(b.writer)->WriteBlock(false, 0, 128, 1, runs, levels);
  b.writer->FinishPicture();
  EXPECT_EQ(b.out[0], 0b11100000);
}

TEST(PeripheryWriters, H263GroupHeadersAndIntraDc) {
  // QCIF: group headers before rows 1-8, numbered 1-8, none before row 0.
  Bench b(kFormatH263, 11, 9);
  const Bytes p = b.IntraPicture(128);
  std::vector<int> groups;
  for (std::size_t i = 4; i + 3 < p.size(); ++i)
    if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] & 0x80)) groups.push_back((p[i + 2] >> 2) & 31);
  EXPECT_EQ(groups, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // INTRADC: 128 goes out as 255; 0 and 255 do not exist and become 1 and 254.
  struct Dc {
    int level, sent;
  } dcs[] = {{128, 255}, {0, 1}, {255, 254}, {1, 1}, {200, 200}};
  for (const Dc d : dcs) {
    Bench one(kFormatH263, 8, 6);
    const Bytes q = one.IntraPicture(d.level);
    // Picture header 50 bits, MCBPC '1', CBPY '0011', then the first DC.
    const std::uint32_t at = 50 + 1 + 4;
    const std::uint32_t word = static_cast<std::uint32_t>(q[at / 8]) << 8 | q[at / 8 + 1];
    EXPECT_EQ((word >> (8 - at % 8)) & 255, static_cast<std::uint32_t>(d.sent)) << d.level;
  }
  // Source formats by the whole size; the four sizes baseline H.263 names.
  EXPECT_EQ(H263SourceFormat(22, 18), 3);
  EXPECT_EQ(H263SourceFormat(22, 15), 0) << "352 x 240 is no CIF";
  EXPECT_EQ(H263SourceFormat(44, 30), 0);
  EXPECT_EQ(H263SourceFormat(88, 72), 0) << "16CIF has no baseline code";
}

TEST(PeripheryWriters, H261GroupsAndPatterns) {
  EXPECT_EQ(H261Group(11, 3), 4);
  EXPECT_EQ(H261Address(11, 3), 1);
  EXPECT_EQ(H261Group(0, 3), 3);
  EXPECT_EQ(H261Group(21, 17), 12);
  EXPECT_EQ(H261Address(10, 2), 33);
  // An intra macroblock with all six blocks coded carries CBP 001100; the
  // dialect's pattern 0 is the nine bits 000000001.
  EXPECT_EQ(mpeg12::kPattern[63].code, 0b001100);
  EXPECT_EQ(mpeg12::kPattern[63].length, 6);
  EXPECT_EQ(mpeg12::kPattern[0].code, 1);
  EXPECT_EQ(mpeg12::kPattern[0].length, 9);
  struct Size {
    int width, height;
    bool accepted;
  } sizes[] = {{176, 144, true}, {352, 288, true}, {352, 240, false}, {704, 576, false}, {128, 96, false}};
  for (const Size s : sizes) EXPECT_EQ(OutputAccepts(kFormatH261, s.width, s.height, 2), s.accepted) << s.width;
  EXPECT_TRUE(OutputAccepts(kFormatH263, 704, 576, 2));
  EXPECT_FALSE(OutputAccepts(kFormatH263, 704, 576, 3)) << "baseline H.263 has no B pictures";
  EXPECT_FALSE(OutputAccepts(kFormatH263, 704, 480, 2));
}

TEST(PeripheryWriters, JpegTablesAndPictureBounds) {
  Bench b(kFormatJpeg, 2, 2);
  auto* w = dynamic_cast<CJpegWriter*>(b.writer);
  ASSERT_NE(w, nullptr);
  std::uint8_t table[64];
  // q = 8 with the default base: the MPEG default intra matrix, in zigzag order.
  w->Table(8, table);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(table[i], kMpeg12DefaultIntraMatrix[kZigzagToRaster[i]]) << i;
  // Scaled values above 255 are limited, the first value kept.
  w->Table(31, table);
  EXPECT_EQ(table[0], 8);
  EXPECT_EQ(table[63], 255);
  EXPECT_EQ(table[1], 16 * 31 / 8);
  // Every picture is a whole JPEG image; chroma uses table 0, the only one.
  for (int picture = 0; picture < 2; ++picture) {
    const Bytes p = b.IntraPicture(100 + picture);
    ASSERT_GT(p.size(), 4u);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xD8);
    EXPECT_EQ(p[p.size() - 2], 0xFF);
    EXPECT_EQ(p[p.size() - 1], 0xD9);
    const std::size_t sof = 2 + 69;
    ASSERT_EQ(p[sof + 1], 0xC0);
    EXPECT_EQ(p[sof + 15], 0) << "Cb table";
    EXPECT_EQ(p[sof + 18], 0) << "Cr table";
  }
}

}  // namespace
}  // namespace dvr::usb::test
