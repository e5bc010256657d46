// The chip's init stream: init file checks, packet layout and count, clock
// patches, matrices and DC entries, frame parameters, the rate update
// record and the buffer-size value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "box_files.h"
#include "codec/init_packets.h"
#include "codec/quant_scales.h"
#include "codec/quant_tables.h"

namespace dvr::usb {
namespace {

// A packet is 64 bytes, 32 little-endian words. Neither index is checked, so both must lie inside
// the buffer. Word 3 of packet 2, for example, is bytes 134 and 135.
std::uint16_t Word(const std::uint8_t* packets, std::uint32_t packet, int word) {
  const std::uint8_t* p = packets + 64 * packet + 2 * word;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each section gets its type (2 bytes), its count (4 bytes) and its filler. The count is in 16-bit
// words, hence two bytes of filler for each. No limit is applied, so a list can describe a file
// the loader must refuse.
std::vector<std::uint8_t> File(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> sections) {
  std::vector<std::uint8_t> v{'W', 'I', 'S', 'G', 'O', '7', '0', '0', '7', 'I', 'N', 'I', 0, 0, 0, 0};
  for (auto [type, n] : sections) {
    v.push_back(static_cast<std::uint8_t>(type)), v.push_back(static_cast<std::uint8_t>(type >> 8));
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    v.resize(v.size() + 2 * n, 0x11);
  }
  return v;
}

struct Built {
  std::unique_ptr<Go7007InitSet> set = std::make_unique<Go7007InitSet>();
  std::vector<std::uint8_t> packets = std::vector<std::uint8_t>(65536, 0);
  std::uint32_t count = 0;
};

// Builds with qI 3, qP 4 and qB 5, the values PacketCountAndOrder looks for in the packets. A
// failed load is reported but does not stop the build.
Built Build(const EncoderConfig& c, const std::vector<std::uint8_t>& file = sim::SyntheticInitFile()) {
  Built b;
  EXPECT_EQ(LoadInitSet(b.set.get(), file.data(), file.size(), &c), 0u);
  BuildInitPackets(*b.set, b.packets.data(), &b.count, 3, 4, 5, 1);
  return b;
}

// One set serves all cases: a good file fills it first, and each refused file must leave its
// section count as it was, so no case may depend on an empty set.
TEST(InitPacketsTest, MalformedInitFilesAreRefusedAndLeaveTheSet) {
  const EncoderConfig c = DefaultEncoderConfig();
  auto set = std::make_unique<Go7007InitSet>();
  const auto good = sim::SyntheticInitFile();
  ASSERT_EQ(LoadInitSet(set.get(), good.data(), good.size(), &c), 0u);
  const std::uint32_t kept = set->Section(0xFFF3).count;
  auto magic = good;
  magic[3] = 'X';
  // Cutting two bytes off the good file leaves its last section one word short of its count. The
  // file with a section missing still has five, but 0xFFF1 twice and no 0xFFF2, so counting
  // sections would not catch it.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::uint32_t result;
  } cases[] = {
      {"magic", magic, kInitBadMagic},
      {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 12), kInitBadMagic},
      {"count past the end", std::vector<std::uint8_t>(good.begin(), good.end() - 2), kInitMalformed},
      {"section too long", File({{0xFFF1, 1}, {0xFFF2, 2049}, {0xFFF3, 1}, {0xFFF4, 1}, {0xFFF5, 200}}), kInitMalformed},
      {"quantiser section with no room for its added words",
       File({{0xFFF1, 1}, {0xFFF2, 1}, {0xFFF3, 1}, {0xFFF4, 1}, {0xFFF5, 1925}}), kInitMalformed},
      {"section missing", File({{0xFFF1, 1}, {0xFFF1, 1}, {0xFFF3, 1}, {0xFFF4, 1}, {0xFFF5, 200}}), kInitMalformed},
      {"four sections", File({{0xFFF1, 1}, {0xFFF2, 1}, {0xFFF3, 1}, {0xFFF4, 1}}), kInitMalformed},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(LoadInitSet(set.get(), k.file.data(), k.file.size(), &c), k.result) << k.what;
    EXPECT_EQ(set->Section(0xFFF3).count, kept) << k.what;
  }
  // The largest counts that still load: 2048 words for a section, but 1924 for the quantiser
  // section, since four words for each of 31 quantisers are added behind it (1924 + 124 = 2048).
  const auto fits = File({{0xFFF1, 1}, {0xFFF2, 2048}, {0xFFF3, 1}, {0xFFF4, 1}, {0xFFF5, 1924}});
  EXPECT_EQ(LoadInitSet(set.get(), fits.data(), fits.size(), &c), 0u);
}

TEST(InitPacketsTest, PacketCountAndOrder) {
  const Built b = Build(DefaultEncoderConfig());
  // The 1056 and 64 words go 32 to a packet. The 10 packets are the quantiser section: 132 words
  // from the file and 124 added ones make 256, which at 28 to a packet fill nine and leave 4 words
  // for a tenth.
  const std::uint32_t expected = 32 + 1056 / 32 + 64 / 32 + 1 + kQuantImagePackets + 10 + 1;
  EXPECT_EQ(b.count, expected);
  const std::uint8_t* p = b.packets.data();
  // Word 0 is 0x1000 plus the number of payload words, at most 28, and word 1 is 0x8000 plus their
  // address. The first block has 346 words: twelve full packets, then packet 12 with the last 10.
  EXPECT_EQ(Word(p, 0, 0), 0x1000 + 28);
  EXPECT_EQ(Word(p, 0, 1), 0x8000 + 0x5000);
  EXPECT_EQ(Word(p, 12, 0), 0x1000 + 10);   // words 336-345
  EXPECT_EQ(Word(p, 13, 1), 0x8000 + 0x5200);
  EXPECT_EQ(Word(p, 30, 1), 0x8000 + 0x4C40);
  EXPECT_EQ(Word(p, 31, 0), 0x1000 + 4);
  const std::uint32_t list = 32 + 33 + 2;
  EXPECT_EQ(Word(p, list, 0), 0x200E);
  EXPECT_EQ(Word(p, list, 12), 0xC800);
  EXPECT_EQ(Word(p, list, 13), 0x19);
  EXPECT_EQ(Word(p, list, 31), 0x2801);
  // The quantiser image: pages of 18 full packets and one of 8 words.
  EXPECT_EQ(Word(p, list + 19, 0), 0x4000 + 8);
  EXPECT_EQ(Word(p, list + 19, 31), 0);
  EXPECT_EQ(Word(p, list + kQuantImagePackets, 0), 0x4000 + 4);
  EXPECT_EQ(Word(p, list + kQuantImagePackets, 31), 24);
  EXPECT_EQ(Word(p, b.count - 1, 0), 0x8000);
  // The quantiser section: qI, qP, qB at words 83, 87, 91 of its packets from 0x3E00.
  const std::uint32_t quant = list + 1 + kQuantImagePackets;
  EXPECT_EQ(Word(p, quant, 1), 0x8000 + 0x3E00);
  // Word n of the section is in its packet n / 28, behind two header words. Word 83 is therefore
  // word 29 of the third packet, and 87 is word 5 of the fourth. The quantiser fills both bytes.
  EXPECT_EQ(Word(p, quant + 2, 2 + 83 - 56), 3 * 256 + 3);
  EXPECT_EQ(Word(p, quant + 3, 2 + 87 - 84), 4 * 256 + 4);
  EXPECT_EQ(Word(p, quant + 3, 2 + 91 - 84), 5 * 256 + 5);
  EXPECT_EQ(Word(p, quant + 3, 2 + 95 - 84), 0x323F);
}

TEST(InitPacketsTest, ClockPatches) {
  struct Case {
    std::uint32_t hz;
    int patched;
  } cases[] = {{96000000, 30}, {72000000, 29}, {20000000, 21}, {12000000, 15}, {11999999, 0}};
  for (const Case& k : cases) {
    EncoderConfig c = DefaultEncoderConfig();
    c.SetU32(cfg::kChipClock, k.hz);
    const Built b = Build(c);
    int patched = 0;
    // Ten packets of the second group with three words each give 30 slots. Only the number of
    // slots holding 15 is checked, not which ones. The case below 12 MHz also shows that the
    // synthetic file has no 15 of its own there.
    for (std::uint32_t packet = 23; packet <= 32; ++packet)
      for (int w : {3, 11, 19}) patched += Word(b.packets.data(), 32 + packet, w) == 15;
    EXPECT_EQ(patched, k.patched) << k.hz;
  }
}

TEST(InitPacketsTest, MatricesAndDcEntriesFollowTheFormat) {
  for (int code : {4, 0}) {
    EncoderConfig c = DefaultEncoderConfig();
    c.SetU8(cfg::kFormatCode, static_cast<std::uint8_t>(code));
    const Built b = Build(c);
    // Intra reciprocal entry 0 of q 1 sits at image word 2113 (pairs swapped).
    const std::uint32_t first = 32 + 33 + 2 + 1;
    const int page = 2113 / 512, inPage = 2113 % 512;
    // Word 2113 is word 65 of page 4. A page takes 19 packets, so it is in packet 68 + 76 + 2 =
    // 146, at word 2 + 9 = 11.
    const std::uint32_t packet = first + page * 19 + inPage / 28;
    const std::uint16_t dc = Word(b.packets.data(), packet, 2 + inPage % 28);
    EXPECT_EQ(dc, code == 4 ? 65536 / 8 : 8192) << code;
    // Intra reciprocal entry 2 of q 1 (image word 2115, pairs swapped): the
    // default matrix holds 19 there, the flat one 16.
    const std::uint32_t at = 2115, p2 = first + at / 512 * 19 + at % 512 / 28;
    const std::uint16_t r2 = Word(b.packets.data(), p2, 2 + at % 512 % 28);
    const double m = code == 4 ? 16 : 19;
    EXPECT_EQ(r2, static_cast<std::uint16_t>(0.70710679065997 * 0.92387953507478 / m * 1048576 + 0.5)) << code;
  }
}

TEST(InitPacketsTest, FrameParametersAndRateUpdate) {
  EncoderConfig c = DefaultEncoderConfig();
  c.SetU32(cfg::kSourceHeight, 480);
  std::uint16_t w[32];
  BuildFrameParameters(c, 4, 1, w);
  EXPECT_EQ(w[16], 0x0F16);
  EXPECT_EQ(w[10] & 0x3F, 8 >> 2) << "horizontal offset 8";
  EXPECT_EQ(w[10], 0x8082) << "(0xFE02 << 6) | 8 >> 2, in 16 bits";
  EXPECT_EQ(w[11], 3) << "structure 1: 2 x step + 1";
  EXPECT_EQ(w[17], 4 * 256 + 4);
  EXPECT_EQ(w[19], 0x0501);
  EXPECT_EQ(w[30], 15);
  EXPECT_EQ(w[31], static_cast<std::uint16_t>(22 * 15 * 1.20));
  c.SetU8(cfg::kGopStructure, 3);
  BuildFrameParameters(c, 4, 1, w);
  EXPECT_EQ(w[30], 5);
  EXPECT_EQ(w[15], 0x07A0);
  std::uint16_t r[16];
  EXPECT_EQ(BuildRateUpdateFromConfig(nullptr, c, 1, 2, 3, 0), 0);
  ASSERT_EQ(BuildRateUpdateFromConfig(r, c, 6, 7, 8, 2), 1);
  // The update record repeats frame parameter words, so these are rebuilt with the same P
  // quantiser (7) and the same last argument (2) before the comparison.
  BuildFrameParameters(c, 7, 2, w);
  const std::uint16_t expected[16] = {0x0010, 0,         w[30],  w[31],     w[9],   w[11],     w[12], w[13],
                                      0x0F29, 6 * 257,   0x0F2B, 7 * 257,   0x0F2D, 8 * 257,   0,     0};
  EXPECT_EQ(std::vector<std::uint16_t>(r, r + 16), std::vector<std::uint16_t>(expected, expected + 16));
  EXPECT_EQ(r[2], 5);
  EXPECT_EQ(r[5], 5);
  // A quantiser shift of 2 applies to the low half only.
  c.SetU8(cfg::kQuantShift, 2);
  ASSERT_EQ(BuildRateUpdateFromConfig(r, c, 12, 13, 14, 2), 1);
  EXPECT_EQ(r[9], (12 >> 2) | 12 * 256);
  EXPECT_EQ(r[11], (13 >> 2) | 13 * 256);
  EXPECT_EQ(r[13], (14 >> 2) | 14 * 256);
}

// Behind the quantiser section, four words per quantiser: the luminance and
// chrominance DC scalers times 16384 and the reciprocal of the chrominance
// scaler; MPEG-4 takes the scalers by quantiser, the other syntaxes 8.
TEST(InitPacketsTest, DcScalerWordsBehindTheQuantiserSection) {
  const std::uint32_t quant = 32 + 33 + 2 + 1 + kQuantImagePackets;
  const std::uint32_t sectionWords = 132;  // the synthetic file's quantiser section
  for (int code : {4, 0}) {
    EncoderConfig c = DefaultEncoderConfig();
    c.SetU8(cfg::kFormatCode, static_cast<std::uint8_t>(code));
    const Built b = Build(c);
    for (int q : {1, 5, 9, 31}) {
      SCOPED_TRACE(code * 100 + q);
      const std::uint32_t y = code == 4 ? kLumaDcScaler[q] : 8, ch = code == 4 ? kChromaDcScaler[q] : 8;
      // The products can exceed 16 bits, so words 0 and 1 hold the low halves and word 2 the upper
      // parts, luminance in the high byte. For scalers 10 and 9 the products are 0x28000 and
      // 0x24000, giving 0x8000, 0x4000, 0x0202 and 7281.
      const std::uint16_t expected[4] = {
          static_cast<std::uint16_t>(y * 16384 % 65536), static_cast<std::uint16_t>(ch * 16384 % 65536),
          static_cast<std::uint16_t>(((y * 16384 >> 8) & 0xFF00) + (ch * 16384 >> 16)),
          static_cast<std::uint16_t>(65536 / ch)};
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t at = sectionWords + 4 * (q - 1) + k;
        EXPECT_EQ(Word(b.packets.data(), quant + at / 28, 2 + at % 28), expected[k]) << "word " << k;
      }
    }
  }
  // Quantiser 5 in MPEG-4: scalers 10 and 9.
  EncoderConfig c = DefaultEncoderConfig();
  const Built b = Build(c);
  const std::uint32_t at = sectionWords + 4 * 4 + 3;
  EXPECT_EQ(Word(b.packets.data(), quant + at / 28, 2 + at % 28), 65536 / 9);
}

// Custom matrices (byte 720): the intra matrix of bytes 721-784 and the inter
// matrix of bytes 785-848 reach the quantiser image in raster order.
TEST(InitPacketsTest, CustomMatricesReachTheImageInRasterOrder) {
  EncoderConfig c = DefaultEncoderConfig();
  c.SetU8(cfg::kFormatCode, 0);
  c.SetU8(cfg::kCustomMatrices, 1);
  for (int k = 0; k < 64; ++k) {
    c.SetU8(cfg::kIntraMatrix + k, static_cast<std::uint8_t>(8 + k));        // entry (i, j) = 8 + 8i + j
    c.SetU8(cfg::kInterMatrix + k, static_cast<std::uint8_t>(16 + 2 * k));
  }
  const Built b = Build(c);
  const std::uint32_t first = 32 + 33 + 2 + 1;
  auto image = [&](std::uint32_t at) {
    return Word(b.packets.data(), first + at / 512 * 19 + at % 512 / 28, 2 + at % 512 % 28);
  };
  std::uint16_t inter[64], intra[64];
  ReciprocalTable(c.bytes + cfg::kInterMatrix, 1, false, false, true, inter);
  ReciprocalTable(c.bytes + cfg::kIntraMatrix, 1, true, false, true, intra);
  // Pairs swapped: raster entry 1 (row 0, column 1) comes first.
  EXPECT_EQ(image(64), inter[1]);
  // Swapped pairs put raster entry 17 at offset 16. Entry 17 is row 2, column 1; transposed order
  // would bring entry 10, whose divisor is 36 instead of 50.
  EXPECT_EQ(image(64 + 16), inter[17]);
  EXPECT_EQ(image(2112 + 16), intra[17]);
  const double s0 = 0.70710679065997, s1 = 0.98078528105666, s2 = 0.92387953507478;
  EXPECT_EQ(inter[17], static_cast<std::uint16_t>(s2 * s1 / (16 + 2 * 17) * 1048576 + 0.5)) << "row 2, column 1";
  EXPECT_EQ(inter[1], static_cast<std::uint16_t>(s0 * s1 / (16 + 2 * 1) * 1048576 + 0.5)) << "row 0, column 1";
}

// With a bit rate of 0 the configured qP of 10 replaces the 4 that Build passes. It is read from
// word 17 of the last packet, the word BuildFrameParameters fills with the P quantiser.
TEST(InitPacketsTest, FixedQuantisersWithoutABitRate) {
  EncoderConfig c = DefaultEncoderConfig();
  c.SetU32(cfg::kBitRate, 0);
  c.SetU8(cfg::kFixedQI, 9), c.SetU8(cfg::kFixedQP, 10), c.SetU8(cfg::kFixedQB, 11);
  const Built b = Build(c);
  EXPECT_EQ(Word(b.packets.data(), b.count - 1, 17), 10 * 256 + 10);
}

// The picture size counts in macroblocks: 176 by 112 is 11 by 7. The expected results are powers
// of two, and a bit rate of 0 is accepted.
TEST(InitPacketsTest, BufferSizeValue) {
  EXPECT_EQ(BufferSizeValue(352, 240, 1200000), 4096u);
  EXPECT_EQ(BufferSizeValue(176, 112, 0), 512u);   // 77 macroblocks: P 256
  EXPECT_EQ(BufferSizeValue(64, 64, 0), 256u);     // 16: P 128, S 128
  EXPECT_EQ(BufferSizeValue(720, 576, 3000000), 8192u);
}

}  // namespace
}  // namespace dvr::usb
