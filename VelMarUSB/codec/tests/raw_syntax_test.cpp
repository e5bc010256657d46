// The chip's raw syntax: headers, picture headers, macroblock forms per
// output code, the coefficient codes, and the reader refusing what breaks
// the syntax. Reader then writer must give back the chip's bytes.
#include <gtest/gtest.h>

#include <random>

#include "codec/quant_scales.h"
#include "codec/raw_reader.h"
#include "codec/raw_syntax.h"
#include "codec/raw_writer.h"
#include "test_streams.h"

namespace dvr::usb::test {
namespace {

// A raw reader on its own records.
struct Reader {
  // The reader gets pointers to these three records and leaves what it parses in them, so the
  // tests check the fields here after a call. They live as long as the reader, because the
  // destructor body releases it before the members go.
  FormatBlock format;
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamReader* reader = nullptr;
  // The reader keeps to the addresses of this object's own members, so a Reader must stay where it
  // was built and not be copied. The layout is set before any parsing because it changes how
  // picture numbers are read: with 1, the number on the wire is halved.
  explicit Reader(int formatCode, std::uint8_t layout = 0) {
    format = UnsetFormatBlock(static_cast<std::uint8_t>(formatCode | kRawInputFlag), 0);
    format.layout = layout;
    CreateBitstreamReader(&reader, &format, &picture, &coefficients);
  }
  ~Reader() { reader->Release(); }
};

// A raw writer on its own records.
struct Writer {
  // Tests fill these records first and then call the writer, which takes the format, picture and
  // coefficients from them through the pointers given at creation.
  FormatBlock format;
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* writer = nullptr;
  Bytes out = Bytes(4096);
  explicit Writer(int formatCode) {
    format = UnsetFormatBlock(static_cast<std::uint8_t>(formatCode | kRawInputFlag), 0);
    // The last argument selects the raw syntax for the output, while formatCode stays in the
    // format block and still matters: it decides, for example, how a DC level is turned into its
    // byte.
    CreateBitstreamWriter(&writer, &format, &picture, &coefficients, kFormatRaw);
    writer->SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
  }
  ~Writer() { writer->Release(); }
  // Finishes the picture and returns a copy of what was written. The bit count is turned into
  // bytes and taken from the start of the buffer, so a test that writes again with the same writer
  // must call SetOutput first.
  Bytes Written() {
    const std::int32_t bits = writer->FinishPicture();
    return Bytes(out.begin(), out.begin() + bits / 8);
  }
};

// The rate travels as rate x 1001 with the fraction dropped: 29.97 x 1001 = 29999.97 is sent as
// 29999 and comes back as 29999 / 1001, slightly below 29.97. The other three rates give whole
// fields and come back exactly.
TEST(RawHeaders, RateSizeAndMatricesGoThereAndBack) {
  struct Case {
    double rate;
    std::uint32_t field;
    double back;
    bool matrices;
  } cases[] = {{29.97, 29999, 29999 / 1001.0, false},
               {30000.0 / 1001, 30000, 30000 / 1001.0, true},
               {25.0, 25025, 25.0, false},
               {30.0, 30030, 30.0, true}};
  for (const Case& c : cases) {
    Writer w(kFormatMpeg4);
    w.format.layout = 0;
    w.format.gopStructure = 2;
    w.format.widthMb = 44;
    w.format.heightMb = 36;
    w.format.frameRate = c.rate;
    w.format.codeA = 4, w.format.codeB = 64, w.format.codeC = 1, w.format.codeD = 0;
    w.format.customMatrices = c.matrices;
    for (int i = 0; i < 64; ++i) w.format.intraMatrix[i] = static_cast<std::uint8_t>(i + 1), w.format.nonIntraMatrix[i] = 200;
    // The header is 192 bits (24 bytes) on its own. Two matrices of 64 one-byte entries add 1024
    // bits, which makes 1216.
    EXPECT_EQ(w.writer->WriteSecondHeader(nullptr), c.matrices ? 1216 : 192);
    const Bytes second = w.Written();
    // The rate field is big-endian in bytes 15 to 18. The first byte is widened to unsigned before
    // the shift by 24, since a plain int could have its sign bit hit.
    EXPECT_EQ((std::uint32_t{second[15]} << 24) | (second[16] << 16) | (second[17] << 8) | second[18], c.field);
    EXPECT_EQ(second[5], 4 | kRawInputFlag);

    for (const bool sequence : {false, true}) {
      Bytes header = second;
      // Byte 3 ends the start code. Changing it alone turns the same header into a sequence
      // header, so one set of bytes serves both parse calls.
      if (sequence) header[3] = 0xF2;
      Reader r(kFormatMpeg4);
      r.reader->SetInput(header.data(), static_cast<std::uint32_t>(header.size()));
      std::uint32_t bits = 0;
      const std::uint32_t result =
          sequence ? r.reader->ParseSequenceHeader(&bits) : r.reader->ParseSecondHeader(&bits, nullptr);
      ASSERT_EQ(result, kParseDone);
      EXPECT_EQ(bits, c.matrices ? 1216u : 192u);
      EXPECT_DOUBLE_EQ(r.format.frameRate, c.back);
      EXPECT_EQ(r.format.widthMb, 44);
      EXPECT_EQ(r.format.heightMb, 36);
      EXPECT_TRUE(FormatComplete(r.format));
      if (c.matrices) {
      EXPECT_EQ(r.format.intraMatrix[63], 64);
    }
      // The wrong start code for the operation: 5, nothing taken.
      r.reader->SetInput(header.data(), static_cast<std::uint32_t>(header.size()));
      EXPECT_EQ(sequence ? r.reader->ParseSecondHeader(&bits, nullptr) : r.reader->ParseSequenceHeader(&bits),
                kParseNotHere);
      // The successful parse above left 192 or 1216 in bits, so a zero here shows that the
      // refusing call itself reset the count.
      EXPECT_EQ(bits, 0u);
    }
  }
}

TEST(RawHeaders, HeadersAStreamCannotHoldAreRefused) {
  Writer w(kFormatMpeg4);
  w.format.gopStructure = 2;
  w.format.codeA = 4, w.format.codeB = 64, w.format.codeC = 1, w.format.codeD = 0;
  // The refused cases sit just outside the limits and the two accepted ones on them: 1 to 256
  // macroblocks each way and 1 to 120 pictures a second, ends included. The writer does not check
  // these values, so the refusal has to come from the reader.
  struct Case {
    int widthMb, heightMb;
    double rate;
    bool zeroInMatrix;
    std::uint32_t result;
  } cases[] = {{0, 15, 25, false, kParseNotHere},    {257, 15, 25, false, kParseNotHere},
               {22, -1, 25, false, kParseNotHere},   {22, 15, 0.5, false, kParseNotHere},
               {22, 15, 121, false, kParseNotHere},  {22, 15, 25, true, kParseNotHere},
               {256, 256, 120, false, kParseDone},   {1, 1, 1, false, kParseDone}};
  for (const Case& c : cases) {
    // Rewinds the output for each case; without it Written would return the first case's header
    // again at its front.
    w.writer->SetOutput(w.out.data(), 4096);
    w.format.widthMb = c.widthMb;
    w.format.heightMb = c.heightMb;
    w.format.frameRate = c.rate;
    // Matrices are sent only when this is set, so the zero entry reaches the reader in just the
    // one case meant to test it.
    w.format.customMatrices = c.zeroInMatrix;
    for (auto& v : w.format.intraMatrix) v = 16;
    for (auto& v : w.format.nonIntraMatrix) v = 16;
    w.format.nonIntraMatrix[10] = c.zeroInMatrix ? 0 : 16;
    w.writer->WriteSecondHeader(nullptr);
    const Bytes header = w.Written();
    Reader r(kFormatMpeg4);
    r.reader->SetInput(header.data(), static_cast<std::uint32_t>(header.size()));
    std::uint32_t bits = 0;
    EXPECT_EQ(r.reader->ParseSecondHeader(&bits, nullptr), c.result) << c.widthMb << "x" << c.heightMb << " " << c.rate;
  }
  // Too short for even the header without matrices: 2.
  Reader r(kFormatMpeg4);
  // The buffer still holds the last accepted header, so the length alone causes this result: 23
  // bytes is one short of the 24 that the header takes.
  r.reader->SetInput(w.out.data(), 23);
  std::uint32_t bits = 0;
  EXPECT_EQ(r.reader->ParseSecondHeader(&bits, nullptr), kParseNeedData);
}

TEST(RawPictureHeader, CarriesTypeNumberAndChipFields) {
  struct Case {
    std::uint8_t layout;
    int type;
    double number, readBack;
    std::uint32_t rawA, rawB, rawC;
  } cases[] = {{0, kPictureP, 7, 7, 0xABCDE, 0x155, 2},
               {1, kPictureI, 7, 7, 0, 0, 0},
               {1, kPictureB, 0x0FFFFFFF, 0x0FFFFFFF, 0xFFFFF, 511, 3},
               {0, kPictureNotCoded, 0x1FFFFFFF, 0x1FFFFFFF, 1, 1, 1}};
  for (const Case& c : cases) {
    Writer w(kFormatMpeg4);
    w.format.layout = c.layout;
    w.picture.type = static_cast<std::uint8_t>(c.type);
    w.picture.number = c.number;
    w.picture.rawA = c.rawA, w.picture.rawB = c.rawB, w.picture.rawC = c.rawC;
    EXPECT_EQ(w.writer->WritePictureHeader(), 96);
    const Bytes header = w.Written();
    ASSERT_EQ(header.size(), 12u);
    // The number field has 29 bits: the low five of byte 4 and all of bytes 5 to 7. The three bits
    // above it hold 4 plus the picture type.
    const std::uint32_t sent = (header[4] & 31u) << 24 | header[5] << 16 | header[6] << 8 | header[7];
    // An interlaced stream (layout 1) sends twice the picture number. The largest such case,
    // 0x0FFFFFFF, doubles to 0x1FFFFFFE and still fits the 29 bits. The multiplication binds
    // before the mask, so it is the product that is cut.
    EXPECT_EQ(sent, static_cast<std::uint32_t>(c.number) * (c.layout ? 2 : 1) & 0x1FFFFFFF);
    EXPECT_EQ(header[4] >> 5, 4 + c.type);
    Reader r(kFormatMpeg4, c.layout);
    r.reader->SetInput(header.data(), 12);
    std::uint32_t bits = 0;
    ASSERT_EQ(r.reader->ParsePictureHeader(&bits), kParseDone);
    EXPECT_EQ(bits, 96u);
    EXPECT_EQ(r.picture.type, c.type);
    EXPECT_EQ(r.picture.number, c.readBack);
    EXPECT_EQ(r.picture.rawA, c.rawA);
    EXPECT_EQ(r.picture.rawB, c.rawB);
    EXPECT_EQ(r.picture.rawC, c.rawC);
  }
  // An odd number on the wire of an interlaced stream reads as its half.
  const Bytes seven = {0, 0, 1, 0xF0, 0xA0, 0, 0, 7, 0x80, 0, 0, 0};
  Reader r(kFormatMpeg4, 1);
  r.reader->SetInput(seven.data(), 12);
  std::uint32_t bits = 0;
  ASSERT_EQ(r.reader->ParsePictureHeader(&bits), kParseDone);
  // Wire number 7 is halved with the remainder dropped, giving 3 and not 3.5.
  EXPECT_EQ(r.picture.number, 3);
}

TEST(RawMacroblock, DcBytesAndChromaVectorsFollowTheOutputCode) {
  struct Dc {
    int code;
    std::uint8_t byte;
    int level;
  } dcs[] = {{0, 0x80, 128}, {0, 0x00, 128}, {1, 0x7F, 255}, {8, 0xFF, 1}, {1, 0x9C, 100},
             {4, 0xFF, 255}, {4, 0x00, 0},   {2, 0x80, 128}, {6, 0x05, 5}};
  // For codes 0, 1 and 8 the byte is a sign bit and a seven-bit distance from 128: 0x9C is minus
  // 28, so 128 - 28 = 100, and both 0x00 and 0x80 give 128. For the other codes listed the byte is
  // the level itself.
  for (const Dc& d : dcs) EXPECT_EQ(RawDcLevel(d.byte, d.code), d.level) << d.code << " " << int{d.byte};
  // Folding back: the writer's byte for each level the reader can give.
  for (int code : {0, 1, 8}) {
    // Level 0 is left out because the largest negative distance, 127, reaches down only to 1. The
    // comparison is made on levels, not bytes, since 128 has two byte forms.
    for (int level = 1; level < 256; ++level) {
      Writer w(code);
      w.picture.type = kPictureI;
      MacroblockRecord mb{};
      mb.flags = kMbIntra;
      mb.quantiser = 4;
      mb.dc[0] = level;
      w.writer->WriteMacroblock({}, mb, nullptr);
      EXPECT_EQ(RawDcLevel(w.Written()[1], code), level) << code;
    }
  }
  struct Vector {
    int code, luma, chroma;
  } vectors[] = {{1, -3, -1}, {0, 3, 1},  {8, -1, 0},  {2, -3, -2}, {2, 3, 0}, {2, -1, 0},
                 {4, 5, 3},   {4, 4, 2},  {4, -1, -1}, {4, -4, -2}, {5, 6, 3}, {6, 1, 1}};
  // Codes 0, 1 and 8 halve toward zero (-3 gives -1). The results for code 2 fit that half with
  // its lowest bit then cleared (3 gives 1, then 0). Those for codes 4 to 6 fit a half rounded
  // down with the lowest bit set when the luma vector is odd: 5 gives 2, then 3.
  for (const Vector& v : vectors) EXPECT_EQ(RawChromaVector(v.luma, v.code), v.chroma) << v.code << " " << v.luma;
}

// Parses one macroblock of `bytes` in a picture of `type`.
MacroblockRecord ParseOne(Reader& r, const Bytes& bytes, int type, std::uint32_t* consumed) {
  // The type must be in the picture record before the parse, because the same mode bits mean
  // different things in I, P and B pictures.
  r.picture.type = static_cast<std::uint8_t>(type);
  r.reader->SetInput(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  MacroblockRecord mb{};
  *consumed = r.reader->ParseMacroblock({}, &mb);
  return mb;
}

TEST(RawMacroblock, FormsByPictureAndMode) {
  Reader r(kFormatMpeg4);
  std::uint32_t consumed = 0;
  // P picture, forward, pattern 0: no flag 2, six counts 0, the DC words
  // hold the MPEG-4 reset value 1024 / scaler in 1/64 units.
  MacroblockRecord mb = ParseOne(r, {0xC5, 0xFE, 0x03, 0x40}, kPictureP, &consumed);
  // 0xC5 is 110 00101: the top three bits are 4 plus mode 2 (forward), the low five the quantiser
  // 5. The vector bytes -2 and 3 follow, then 0x40 with an empty six-bit pattern, four bytes in
  // all.
  EXPECT_EQ(consumed, 32u);
  EXPECT_EQ(mb.flags, kMbForward);
  EXPECT_EQ(mb.quantiser, 5);
  EXPECT_EQ(mb.mvx[0], -2);
  EXPECT_EQ(mb.mvy[3], 3);
  EXPECT_EQ(mb.mvx[4], -1);
  EXPECT_EQ(mb.mvy[5], 1 | 1);
  for (int b = 0; b < 6; ++b) EXPECT_EQ(r.coefficients.count[b], 0);
  // At quantiser 5 the DC scalers are 10 for luma and 9 for chroma. 1024 x 64 = 65536, divided
  // with rounding, gives 6554 and 7282.
  EXPECT_EQ(mb.dc[0], (65536 + 5) / 10);
  EXPECT_EQ(mb.dc[4], (65536 + 4) / 9);
  // Mode 3 in a P picture is forward prediction; in a B picture backward.
  EXPECT_EQ(ParseOne(r, {0xE4, 0, 0, 0x40}, kPictureP, &consumed).flags, kMbForward);
  EXPECT_EQ(ParseOne(r, {0xE4, 0, 0, 0x40}, kPictureB, &consumed).flags, kMbBackward);
  // An I-picture macroblock of mode 3 becomes intra and skips four bytes.
  mb = ParseOne(r, {0xE4, 10, 20, 30, 40, 0x40, 50, 60, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, kPictureI, &consumed);
  // Mode byte, four luma DC bytes, pattern byte and two chroma DC bytes make eight; the four
  // skipped ones bring it to twelve, or 96 bits. The 0xFF bytes must stay unread.
  EXPECT_EQ(consumed, 96u);
  EXPECT_EQ(mb.flags, kMbIntra);
  EXPECT_EQ(mb.dc[0], 10);
  EXPECT_EQ(mb.dc[5], 60);
  EXPECT_EQ(mb.mvx[0], 0);
  // An intra macroblock in a P picture has the seven-byte form.
  mb = ParseOne(r, {0x84, 10, 20, 30, 40, 0x40, 50, 60, 0xFF}, kPictureP, &consumed);
  EXPECT_EQ(consumed, 64u);
  EXPECT_EQ(mb.flags, kMbIntra);
  EXPECT_EQ(mb.dc[3], 40);
  EXPECT_FALSE(r.reader->Damaged());
  // A macroblock whose last code ends on a 32-bit boundary skips nothing:
  // header, two vectors, pattern (block 5), then '11' '0' ... run 0 level 1
  // codes and the end '10' exactly filling the word.
  mb = ParseOne(r, {0xC4, 0, 0, 0x41, 0xDB, 0x6D, 0xB6, 0xDA, 0xC0, 0, 0, 0}, kPictureP, &consumed);
  // The pattern's lowest bit stands for block 5. Ten codes of three bits and the two-bit end fill
  // 32 bits, so with the 32 before them the count is 64 and the last four bytes are left alone.
  EXPECT_EQ(consumed, 64u);
  EXPECT_EQ(mb.flags, kMbForward | kMbPattern);
  EXPECT_EQ(r.coefficients.count[5], 10);
  EXPECT_EQ(r.coefficients.level[5][0], 1);
  EXPECT_EQ(r.coefficients.level[5][9], 1);
}

TEST(RawCoefficients, EveryCodeAndEscapeDecodesBack) {
  for (int run = 0; run < 64; ++run) {
    for (int magnitude : {1, 2, 3, 4, 5, 6, 17, 18, 19, 39, 40, 41, 100, 255}) {
      for (int sign : {1, -1}) {
        Writer w(kFormatMpeg4);
        w.picture.type = kPictureP;
        MacroblockRecord mb{};
        mb.flags = kMbForward;
        mb.quantiser = 3;
        mb.cbp = 1;
        w.coefficients.count[5] = 1;
        // The position field holds the number of zeros skipped before this level, not an index
        // into the block.
        w.coefficients.position[5][0] = static_cast<std::uint8_t>(run);
        w.coefficients.level[5][0] = sign * magnitude;
        w.writer->WriteMacroblock({}, mb, nullptr);
        const Bytes bytes = w.Written();
        Reader r(kFormatMpeg4);
        std::uint32_t consumed = 0;
        ParseOne(r, bytes, kPictureP, &consumed);
        ASSERT_FALSE(r.reader->Damaged()) << run << " " << magnitude;
        ASSERT_EQ(r.coefficients.count[5], 1);
        ASSERT_EQ(r.coefficients.position[5][0], run);
        ASSERT_EQ(r.coefficients.level[5][0], sign * magnitude);
        const raw::Vlc code = raw::CoefficientCode(run, magnitude);
        // 32 bits of mode, vector and pattern come first. A table code has one more bit for the
        // sign; length 0 means there is no such code and the escape takes 21 bits. Run 0 level 1
        // gives 32 + 3 + 2 = 37, which fills up to 64.
        const int expected = 32 + (code.length ? code.length + 1 : 21) + 2;  // + end of block
        EXPECT_EQ(consumed, static_cast<std::uint32_t>((expected + 31) / 32 * 32));
      }
    }
  }
  // A level above the escape's reach keeps its low eight magnitude bits.
  Writer w(kFormatMpeg4);
  w.picture.type = kPictureP;
  MacroblockRecord mb{};
  mb.flags = kMbForward;
  mb.quantiser = 3;
  mb.cbp = 3;  // block 4 coded with no coefficient: just its end code
  w.coefficients.count[4] = 0;
  w.coefficients.count[5] = 1;
  w.coefficients.level[5][0] = -300;
  w.writer->WriteMacroblock({}, mb, nullptr);
  Reader r(kFormatMpeg4);
  std::uint32_t consumed = 0;
  const Bytes written = w.Written();
  ParseOne(r, written, kPictureP, &consumed);
  EXPECT_EQ(written[4] >> 6, 0b10);  // block 4's end code first
  EXPECT_EQ(r.coefficients.count[4], 0);
  // 300 is 256 + 44, so the low eight bits leave 44, and the sign is kept apart from them.
  EXPECT_EQ(r.coefficients.level[5][0], -44);
}

// Bytes of a bit string ('0' and '1'), filled with ones to 32 bits.
Bytes FromBits(std::string bits) {
  while (bits.size() % 32) bits += '1';
  // Bits go in from the top of each byte down. The fill above makes the length a multiple of 32,
  // so the division by 8 is exact.
  Bytes out(bits.size() / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> i % 8);
  return out;
}

TEST(RawMacroblock, BrokenCoefficientDataDamagesThePicture) {
  const std::string predicted = "11000100" "00000000" "00000000" "01000001";  // q 4, block 5 coded
  // Quantiser 4, mode 0, with DC bytes around a pattern whose top bit marks block 0 as coded. This
  // fills 64 bits, so the strings appended to it start right at that block's coefficients.
  const std::string intra = "10000100" "00000000" "00000000" "00000000" "00000000" "01100000" "00000000" "00000000";
  std::string sixtyFive, sixtyFour;
  // Each "110" is run 0 level 1 and uses up one position. A predicted block has room for 64 of
  // them, an intra block for 63 because its DC value takes the first position; the cases try each
  // limit and one code beyond it.
  for (int i = 0; i < 64; ++i) sixtyFour += "110";
  sixtyFive = sixtyFour + "110";
  struct Case {
    const char* what;
    int type;
    Bytes bytes;
    bool damaged;
  } cases[] = {
      {"twelve zero bits", kPictureP, FromBits(predicted + "000000000000111"), true},
      {"quantiser 0", kPictureP, FromBits("11000000" "00000000" "00000000" "01000000"), true},
      {"cut inside a block", kPictureP, Bytes{0xC4, 0, 0, 0x41, 0xDB}, true},
      {"64 pairs", kPictureP, FromBits(predicted + sixtyFour + "10"), false},
      {"65 pairs", kPictureP, FromBits(predicted + sixtyFive + "10"), true},
      {"63 intra positions", kPictureI, FromBits(intra + sixtyFour.substr(3) + "10"), false},
      {"64 intra positions", kPictureI, FromBits(intra + sixtyFour + "10"), true},
  };
  for (const Case& c : cases) {
    // A fresh reader for each case keeps damage found in one from showing up in the next.
    Reader r(kFormatMpeg4);
    std::uint32_t consumed = 0;
    ParseOne(r, c.bytes, c.type, &consumed);
    EXPECT_EQ(r.reader->Damaged(), c.damaged) << c.what;
  }
}

// Random macroblocks within the syntax's limits, as a canonical writer makes them.
MacroblockRecord RandomMacroblock(std::mt19937& rng, int type, CoefficientRecord* c) {
  MacroblockRecord mb{};
  mb.quantiser = static_cast<std::uint8_t>(1 + rng() % 31);
  const int mode = type == kPictureI ? 0 : (type == kPictureP ? (rng() % 2 ? 2 : 0) : (int[]){0, 2, 3}[rng() % 3]);
  mb.flags = mode == 0 ? kMbIntra : mode == 2 ? kMbForward : kMbBackward;
  mb.cbp = static_cast<std::uint8_t>(rng() % 64);
  const bool intra = mode == 0;
  if (!intra) {
    // Each vector component is one signed byte on the wire, hence -128 to 127, and one vector
    // serves all four luma blocks.
    const int vx = static_cast<int>(rng() % 256) - 128, vy = static_cast<int>(rng() % 256) - 128;
    for (int b = 0; b < 4; ++b) mb.mvx[b] = vx, mb.mvy[b] = vy;
  } else {
    for (int& dc : mb.dc) dc = static_cast<int>(rng() % 256);
  }
  for (int b = 0; b < 6; ++b) {
    c->count[b] = 0;
    if (!(mb.cbp & (32 >> b))) continue;
    // Room counts the positions left in the block. Wanted may be 0, which gives a block marked as
    // coded that holds just its end code.
    int room = intra ? 63 : 64, n = 0;
    const int wanted = static_cast<int>(rng() % 12);
    while (n < wanted && room > 0) {
      // The run stays below the room left, so run plus its level always fits. Three draws in four
      // keep it to 0 to 3, the rest allow long runs.
      const int run = static_cast<int>(rng() % std::min(room, rng() % 4 ? 4 : 64));
      // Two draws in three give magnitudes 1 to 6, the others anything up to 255, the most an
      // escape can carry without losing bits.
      const int magnitude = rng() % 3 ? 1 + static_cast<int>(rng() % 6) : 1 + static_cast<int>(rng() % 255);
      c->position[b][n] = static_cast<std::uint8_t>(run);
      c->level[b][n] = rng() % 2 ? magnitude : -magnitude;
      room -= run + 1;
      ++n;
    }
    c->count[b] = n;
  }
  return mb;
}

TEST(RawIdentity, ReaderThenWriterGivesTheSameBytes) {
  // A fixed seed makes every run test the same macroblocks, so a failing round can be repeated.
  std::mt19937 rng(19);
  const int widthMb = 5, heightMb = 3;
  for (int round = 0; round < 40; ++round) {
    const int type = round % 3;
    RawBuilder b(widthMb, heightMb, kFormatRaw);
    b.Begin(type, 100 + round);
    // RandomMacroblock fills the builder's coefficient record while the argument is evaluated, so
    // the coefficients are in place before Add runs.
    for (int i = 0; i < widthMb * heightMb; ++i) b.Add(RandomMacroblock(rng, type, &b.Coefficients()));
    const Bytes picture = b.Finish();
    BoxPath path(b.Descriptor(), kFormatRaw, 3, 0);
    ASSERT_NE(path.stream, nullptr);
    // Write levels above the type so B pictures are written too.
    path.stream->SetStreamMode(0, 3, nullptr);
    Bytes out;
    EXPECT_EQ(path.Transcode(picture, &out, nullptr), kStreamNothing) << round;
    ASSERT_EQ(path.lastSizes[0], 1u) << round;
    // Comparing whole pictures also covers the header fields and the fill bits after each
    // macroblock, which comparing parsed records would miss.
    EXPECT_EQ(out, picture) << round;
  }
}

}  // namespace
}  // namespace dvr::usb::test
