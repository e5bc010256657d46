// The MPEG-4 writers' headers: layer, group with its time code and private
// user data, picture headers with their timing, and the end-of-picture fill.
#include <gtest/gtest.h>

#include <string>

#include "codec/box_vol.h"
#include "codec/mpeg4_writer.h"
#include "codec/time_code.h"
#include "test_streams.h"

namespace dvr::usb::test {
namespace {

// Reads bits back MSB first.
struct Bits {
  // Held by reference, so the buffer must outlive the reader.
  const Bytes& b;
  std::size_t pos = 0;
  // pos is left behind the bits read, so successive calls follow the syntax field by field. The
  // end of the buffer is not checked, and beyond 32 bits the oldest are lost.
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  }
};

// The writer is given pointers to these records: tests change format and picture after
// construction, and the next header shows it. The records must therefore outlive the writer, which
// the destructor releases before they go. A copy would release the same writer twice.
struct Mpeg4 {
  FormatBlock format;
  PictureRecord picture{};
  CoefficientRecord coefficients{};
  CBitstreamWriter* writer = nullptr;
  Bytes out = Bytes(4096);
  explicit Mpeg4(int code, double rate = 30000.0 / 1001) {
    format = UnsetFormatBlock(static_cast<std::uint8_t>(code | kRawInputFlag), 0);
    format.gopStructure = 2;
    format.widthMb = 22;
    format.heightMb = 15;
    format.frameRate = rate;
    format.codeA = static_cast<std::uint8_t>(code), format.codeB = 64, format.codeC = 1, format.codeD = 0;
    CreateBitstreamWriter(&writer, &format, &picture, &coefficients, static_cast<std::int8_t>(code));
    writer->SetOutput(out.data(), static_cast<std::uint32_t>(out.size()));
  }
  ~Mpeg4() { writer->Release(); }
  // bits is the writer's running total since SetOutput, so the copy starts at the front of out and
  // holds everything written up to then.
  Bytes Take(std::int32_t bits) { return Bytes(out.begin(), out.begin() + bits / 8); }
};

TEST(Mpeg4Headers, LayerHeaderIsTheSharedOne) {
  for (const bool matrices : {false, true}) {
    Mpeg4 m(kFormatMpeg4, 25.0);
    m.format.customMatrices = matrices;
    for (int i = 0; i < 64; ++i) m.format.intraMatrix[i] = m.format.nonIntraMatrix[i] = static_cast<std::uint8_t>(i + 1);
    const Bytes vol = m.Take(m.writer->WriteSequenceHeader());
    // Each custom matrix adds 64 bytes: 21 + 128 = 149.
    ASSERT_EQ(vol.size(), matrices ? 149u : 21u);
    const BoxVolMatrices mat{m.format.intraMatrix, m.format.nonIntraMatrix};
    EXPECT_EQ(vol, BuildBoxVolHeader(352, 240, 25.0, matrices ? &mat : nullptr));
    Bits r{vol, 64 + 24};
    EXPECT_EQ(r.Get(1), 1u);
    // The layer's clock runs at 30000 ticks a second, so a picture at 25 a second lasts 1200 of
    // them. Increments below 30000 need 15 bits, the width read here and in the picture headers.
    EXPECT_EQ(r.Get(16), 30000u);
    r.Get(2);
    EXPECT_EQ(r.Get(15), 1200u);  // fixed_vop_time_increment at 25 pictures a second
  }
}

TEST(Mpeg4Headers, NotCodedPictureIs53BitsAndSevenBytesFilled) {
  struct Case {
    int code;
    std::uint8_t lastByte;  // the fill: standard stuffing '011', the private variant '001'
  } cases[] = {{kFormatMpeg4, 0b011}, {kFormatMpeg4PassThrough, 0b001}};
  for (const Case& c : cases) {
    Mpeg4 m(c.code);
    m.picture.type = kPictureNotCoded;
    m.picture.number = 3;
    // The header has 32 + 2 + 1 + 1 + 15 + 1 + 1 = 53 bits. The call reports the six whole bytes,
    // and FinishPicture fills the last three bits to reach 56.
    EXPECT_EQ(m.writer->WritePictureHeader(), 48);
    const Bytes vop = m.Take(m.writer->FinishPicture());
    ASSERT_EQ(vop.size(), 7u);
    EXPECT_EQ(vop[6] & 7, c.lastByte);
    Bits r{vop, 32};
    EXPECT_EQ(r.Get(2), 3u);  // vop_coding_type
    EXPECT_EQ(r.Get(1), 0u);  // modulo_time_base
    EXPECT_EQ(r.Get(1), 1u);
    EXPECT_EQ(r.Get(15), c.code == kFormatMpeg4 ? 3003u : 3u);
    EXPECT_EQ(r.Get(1), 1u);
    EXPECT_EQ(r.Get(1), 0u);  // vop_coded
  }
}

TEST(Mpeg4Headers, PicturesAreTimedAtTheLayersPeriod) {
  // The standard writer times picture n at n x 1001 / 30000 s; the private
  // variant carries the low 15 bits of the picture counter.
  struct Case {
    int code;
    double number;
    std::uint32_t seconds, increment;
  } cases[] = {{kFormatMpeg4, 1, 0, 1001},     {kFormatMpeg4, 29, 0, 29029}, {kFormatMpeg4, 30, 1, 30},
               {kFormatMpeg4, 31, 0, 1031},    {kFormatMpeg4, 91, 2, 1091},  {kFormatMpeg4PassThrough, 40000, 0, 7232}};
  // One writer serves all cases of its code, so their order matters: modulo_time_base counts the
  // seconds passed since the picture before. Picture 30 is at 30030 ticks, second 1, and sends one
  // 1 bit; picture 31 is in the same second and sends none; picture 91, at 91091, is in second 3
  // and sends two.
  Mpeg4 standard(kFormatMpeg4), variant(kFormatMpeg4PassThrough);
  for (const Case& c : cases) {
    Mpeg4& m = c.code == kFormatMpeg4 ? standard : variant;
    // Goes back to the front of the buffer for each picture, because Take copies from there.
    m.writer->SetOutput(m.out.data(), 4096);
    m.picture.type = kPictureP;
    m.picture.number = c.number;
    m.writer->WritePictureHeader();
    const Bytes vop = m.Take(m.writer->FinishPicture());
    Bits r{vop, 34};
    std::uint32_t ones = 0;
    while (r.Get(1)) ++ones;
    EXPECT_EQ(ones, c.seconds) << c.number;
    EXPECT_EQ(r.Get(1), 1u);
    EXPECT_EQ(r.Get(15), c.increment) << c.number;
  }
}

TEST(Mpeg4Headers, GroupHeaderCarriesTimeCodeTextAndParameterBlock) {
  struct Case {
    double rate, number;
    std::uint32_t hours, minutes, seconds;
    std::string text;
  } cases[] = {{25.0, 0, 0, 0, 0, ""}, {25.0, 61, 0, 0, 2, "Cam 1"},
               {25.0, 25.0 * 3600 * 25 + 30, 1, 0, 1, std::string(127, 'x')}};
  for (const Case& c : cases) {
    Mpeg4 m(kFormatMpeg4, c.rate);
    m.picture.number = c.number;
    StreamText text{};
    std::copy(c.text.begin(), c.text.end(), text.text);
    const Bytes group = m.Take(m.writer->WriteSecondHeader(&text));
    Bits r{group};
    EXPECT_EQ(r.Get(32), 0x1B3u);
    EXPECT_EQ(r.Get(5), c.hours);
    EXPECT_EQ(r.Get(6), c.minutes);
    EXPECT_EQ(r.Get(1), 1u);
    EXPECT_EQ(r.Get(6), c.seconds);
    EXPECT_EQ(r.Get(6), 0b000111u);  // closed_gov 0, broken_link 0, stuffing
    EXPECT_EQ(r.Get(32), 0x1B2u);
    // The group header takes 7 bytes and the user data start code 4, so the first block is at 11.
    // A text block takes its characters and two more bytes, which puts the parameter block at 18
    // for "Cam 1".
    const std::size_t f0 = c.text.empty() ? 11 : 11 + c.text.size() + 2;
    EXPECT_EQ(group[11], c.text.empty() ? 0xF0 : 0xF1);
    ASSERT_GT(group.size(), f0 + 6);
    EXPECT_EQ(group[f0], 0xF0) << c.text.size();
    // Flags: all fields at the reader's defaults but codeB (64, not 4).
    EXPECT_EQ(group[f0 + 1], 0xC0 | 0x08);
    EXPECT_EQ(group[f0 + 2], 0x80);
    EXPECT_EQ(group[f0 + 3] << 8 | group[f0 + 4], 1200);  // the period at 25 pictures a second
    EXPECT_EQ(group[f0 + 5], 22);
    EXPECT_EQ(group[f0 + 6], 15);
    ASSERT_EQ(group.size(), f0 + 8u);
    EXPECT_EQ(group[f0 + 7], 64 + 128);  // codeB
  }
}

TEST(TimeCode, CountsPicturesSecondsMinutesAndHours) {
  struct Case {
    double number, rate;
    std::uint32_t h, m, s, f;
  } cases[] = {{61, 25.0, 0, 0, 2, 11},          {0, 25.0, 0, 0, 0, 0},
               {25.0 * 3600, 25.0, 1, 0, 0, 0},  {25.0 * 3600 * 24 + 61, 25.0, 0, 0, 2, 11},
               {29.97 * 60, 29.97, 0, 0, 59, 28}, {1799, 30000.0 / 1001, 0, 0, 59, 29}};
  // At 29.97 the expected fields are those of 30 whole pictures a second: 1798 is 59 x 30 + 28.
  // Hours wrap after 24.
  for (const Case& c : cases) {
    const std::uint32_t tc = NumberToTimeCode(c.number, c.rate);
    EXPECT_EQ(tc >> 19, c.h) << c.number;
    EXPECT_EQ(tc >> 13 & 63, c.m) << c.number;
    EXPECT_EQ(tc >> 12 & 1, 1u);
    EXPECT_EQ(tc >> 6 & 63, c.s) << c.number;
    EXPECT_EQ(tc & 63, c.f) << c.number;
  }
}

TEST(Mpeg4Headers, StuffingAfterAnAlignedPictureIsAWholeByte) {
  Mpeg4 m(kFormatMpeg4);
  m.picture.type = kPictureNotCoded;
  m.writer->WritePictureHeader();
  m.writer->FinishPicture();  // 56 bits, aligned
  // The total grows from 56 to 64 because MPEG-4 stuffing is never empty: a 0 bit, then 1 bits up
  // to the byte boundary, which makes 0x7F when already aligned.
  EXPECT_EQ(m.writer->FinishPicture(), 64);
  EXPECT_EQ(m.out[7], 0x7F);
  Mpeg4 p(kFormatMpeg4PassThrough);
  p.picture.type = kPictureNotCoded;
  p.writer->WritePictureHeader();
  EXPECT_EQ(p.writer->FinishPicture(), 56);
  EXPECT_EQ(p.writer->FinishPicture(), 56);  // the private fill adds nothing when aligned
}

}  // namespace
}  // namespace dvr::usb::test
