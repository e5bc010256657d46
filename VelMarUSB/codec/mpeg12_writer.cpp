/*
 * Writes MPEG-1 and MPEG-2 video that the matching readers can parse, with a shared base class for
 * the common syntax and two subclasses for extensions, picture header tails and escape levels. A
 * group header fixes the number that later picture headers count from, so it has to come before
 * its pictures. Macroblocks must arrive in raster order, because each row opens a slice at column
 * 0 and vectors, DC values and address increments are coded against what was written before. Those
 * predictors have to change exactly as the reader's do, or everything up to the next slice decodes
 * wrongly.
 */
#include "codec/mpeg12_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/coefficient_runs.h"
#include "codec/mpeg12_tables.h"
#include "codec/mpeg4_tables.h"
#include "codec/quant_scales.h"
#include "codec/raw_syntax.h"
#include "codec/time_code.h"

namespace dvr::usb {
namespace mpeg12 {

// The comparison is exact, so 30000 / 1001, which the reader derives from a period of 1001,
// matches no entry and gets 4 through the fallback.
int FrameRateCode(double frameRate) {
  static constexpr double kRates[8] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
  for (int i = 0; i < 8; ++i)
    if (frameRate == kRates[i]) return i + 1;
  return 4;
}

// The leading 0 in the table lets the code serve directly as index.
double FrameRateOfCode(int code) {
  static constexpr double kRates[9] = {0, 23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

}  // namespace mpeg12

namespace {

constexpr std::uint32_t kSequenceStart = 0x1B3, kExtensionStart = 0x1B5, kGroupStart = 0x1B8,
                        kUserDataStart = 0x1B2, kPictureStart = 0x100, kSequenceEnd = 0x1B7;

// Converting a double outside the unsigned range is undefined, so negative, NaN and too large
// numbers become 0.
std::uint32_t Truncated(double number) {
  return number > 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0;
}

// Returns 0 for 0, 3 for 5 and 8 for 255, which is the DC size category of a difference's
// magnitude.
int BitsNeeded(int v) {
  int n = 0;
  for (unsigned u = static_cast<unsigned>(v); u; u >>= 1) ++n;
  return n;
}

}  // namespace

// The fields up to the matrix flags make 96 bits and each matrix 64 bytes, so the header ends on a
// byte boundary and the extensions can follow directly.
std::int32_t CMpeg12VideoWriter::WriteSequenceHeader() {
  const FormatBlock& f = *format_;
  FinishPicture();
  out_.Put(kSequenceStart, 32);
  out_.Put(static_cast<std::uint32_t>(f.widthMb) * 16, 12);
  out_.Put(static_cast<std::uint32_t>(f.heightMb) * 16, 12);
  out_.Put(1, 4);  // square samples
  out_.Put(static_cast<std::uint32_t>(mpeg12::FrameRateCode(f.frameRate)), 4);
  out_.Put(0x3FFFF, 18);  // variable bit rate
  out_.Put(1, 1);
  out_.Put(597, 10);  // vbv_buffer_size
  out_.Put(0, 1);     // constrained_parameters_flag
  // One flag governs both matrices: they are sent together or not at all.
  const bool matrices = f.customMatrices != 0;
  out_.Put(matrices, 1);
  if (matrices)
    for (int i = 0; i < 64; ++i) out_.Put(f.intraMatrix[kZigzagToRaster[i]], 8);
  out_.Put(matrices, 1);
  if (matrices)
    for (int i = 0; i < 64; ++i) out_.Put(f.nonIntraMatrix[kZigzagToRaster[i]], 8);
  WriteSequenceExtensions();
  return Bits();
}

// Writes the group header and then the private block as user data. The order and widths of the
// optional fields must stay as ParseSecondHeader reads them, since only the flag byte tells which
// are present.
std::int32_t CMpeg12VideoWriter::WriteSecondHeader(const StreamText* /*text*/) {
  const FormatBlock& f = *format_;
  FinishPicture();
  out_.Put(kGroupStart, 32);
  out_.Put(NumberToTimeCode(picture_->number, f.frameRate), 25);
  out_.Put(0, 7);  // closed_gop, broken_link, five zero bits
  // WritePictureHeader subtracts this base to get its temporal reference.
  groupBase_ = Truncated(picture_->number);
  // The private parameter block: only what differs from the readers'
  // defaults (3, 1, 0, 0).
  const bool structure = f.gopStructure != 3 || f.codeC != 1;
  const bool a = f.codeA != 0, b = f.codeB != 0, d = f.codeD != 0, m = f.customMatrices != 0;
  out_.Put(kUserDataStart, 32);
  out_.Put(0xF0, 8);
  // The two top bits are constant because period and size are always sent. With only codeA set the
  // byte is 0xC0 | 0x10 = 0xD0.
  out_.Put(0xC0u | structure << 5 | a << 4 | b << 3 | d << 2 | m << 1, 8);
  out_.Put(0x80, 8);
  // Picture duration in 1/30000 second, truncated: 29.97 gives 1001. A rate of 0 must not reach
  // the division.
  const double period = f.frameRate > 0 ? std::trunc(30000 / f.frameRate) : 0;
  out_.Put(0x8000u | (period >= 0 && period < 32768 ? static_cast<std::uint32_t>(period) : 0), 16);
  // One byte each: 45 by 36 macroblocks is 0x2D24.
  out_.Put(static_cast<std::uint32_t>(f.widthMb) * 256 + static_cast<std::uint32_t>(f.heightMb), 16);
  // The added 8 becomes the top bit of the byte, so structure 3 with codeC 2 is written as 0xB2.
  if (structure) out_.Put((f.gopStructure + 8u) * 16 + f.codeC, 8);
  if (a) out_.Put(f.codeA + 128u, 8);
  if (b) out_.Put(f.codeB + 128u, 8);
  if (m) {
    for (int i = 0; i < 64; ++i) out_.Put(f.intraMatrix[kZigzagToRaster[i]], 8);
    for (int i = 0; i < 64; ++i) out_.Put(f.nonIntraMatrix[kZigzagToRaster[i]], 8);
  }
  return Bits();
}

std::int32_t CMpeg12VideoWriter::WritePictureHeader() {
  const int type = picture_->type & 3;
  FinishPicture();
  out_.Put(kPictureStart, 32);
  // Picture 105 in a group based at 100 gets 5. The unsigned difference may wrap below the base
  // without harm, as 2^32 is a multiple of 1024.
  out_.Put((Truncated(picture_->number) - groupBase_) % 1024, 10);
  out_.Put(static_cast<std::uint32_t>(type + 1), 3);
  out_.Put(0, 16);  // vbv_delay
  // The subclass adds the vector codes, which the two syntaxes store in different places.
  WritePictureTail(type);
  return Bits();
}

std::int32_t CMpeg12VideoWriter::WriteSequenceEnd() {
  FinishPicture();
  out_.Put(kSequenceEnd, 32);
  return Bits();
}

// Opens a row and resets the state exactly as ReadSlice does. Row 0 yields start code 0x101.
void CMpeg12VideoWriter::WriteSlice(const MacroblockRecord& r) {
  FinishPicture();
  out_.Put(0x000001, 24);
  out_.Put(static_cast<std::uint32_t>(r.row + 1) & 255, 8);  // slice_vertical_position
  out_.Put(r.quantiser & 31u, 5);
  out_.Put(0, 1);  // extra_bit_slice
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128;
  forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  increment_ = 1;
}

// Leaves 1 to 33 for the table, so 40 is one escape plus the code for 7, while 33 needs no escape.
// The reset to 1 means no macroblock is skipped before the next one.
void CMpeg12VideoWriter::WriteAddressIncrement() {
  for (; increment_ > 33; increment_ -= 33) out_.Put(mpeg12::kAddressEscape.code, mpeg12::kAddressEscape.length);
  const mpeg12::Vlc v = mpeg12::kAddressIncrement[increment_];
  out_.Put(v.code, v.length);
  increment_ = 1;
}

// Writes one component as a wrapped difference and makes the value the next predictor. For a
// difference of 22, a is 21, which gives code 21 / 8 + 1 = 3 and residual 21 % 8 = 5.
void CMpeg12VideoWriter::WriteVector(int value, int* predictor) {
  // Going from -100 to 120 is 220, sent as -36; the reader gets -136 and wraps it back to 120.
  const int d = ((value - *predictor + 128) & 255) - 128;  // f_code 4: [-128, 127] half samples
  *predictor = value;
  if (d == 0) {
    out_.Put(1, 1);
    return;
  }
  const int a = std::abs(d) - 1;
  const mpeg4::Vlc v = mpeg4::kMotionCode[(a >> 3) + 1];
  out_.Put(v.code, v.length);
  out_.Put(d < 0, 1);
  out_.Put(static_cast<std::uint32_t>(a & 7), 3);
}

// Reduces the record's flags to a combination the type table has, then either counts the
// macroblock as skipped or writes it. The index entry is completed on both paths.
std::int32_t CMpeg12VideoWriter::WriteMacroblock(const MacroblockContext& /*context*/, const MacroblockRecord& r,
                                                 MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  const int type = picture_->type & 3;
  if (r.column == 0) WriteSlice(r);
  const int cbp = EffectivePattern(r, *coefficients_);
  // The flags a standard stream carries: an I picture holds intra
  // macroblocks only; the pattern flag follows the blocks that are coded.
  std::uint8_t flags = r.flags & (kMbIntra | kMbBackward | kMbForward | kMbQuantiser);
  if (type == kPictureI) flags = kMbIntra | (flags & kMbQuantiser);
  const bool intra = flags & kMbIntra;
  if (intra) {
    flags &= kMbIntra | kMbQuantiser;
  } else {
    // A P picture has forward prediction only.
    if (type != kPictureB) flags = (flags & kMbQuantiser) | kMbForward;
    // The table has no B type without a direction, so forward is assumed and the record's vector
    // is sent for it.
    if (type == kPictureB && !(flags & (kMbForward | kMbBackward))) flags |= kMbForward;
    if (cbp) flags |= kMbPattern;
    else flags &= ~kMbQuantiser;  // only coded macroblocks carry a quantiser
  }
  // The last column is always written. A skip run is coded only in the increment of the macroblock
  // after it, so each run must end within its row.
  const bool lastColumn = r.column == format_->widthMb - 1;
  const bool sameVectors = (!(flags & kMbForward) || (r.mvx[0] == forward_[0] && r.mvy[0] == forward_[1])) &&
                           (!(flags & kMbBackward) || (r.mvx[0] == backward_[0] && r.mvy[0] == backward_[1]));
  // The reader rebuilds a skipped B macroblock from the previous one's flags and vectors, so both
  // must be equal and no block may be coded.
  if (type == kPictureB && r.column != 0 && !lastColumn && !intra && cbp == 0 && flags == previousFlags_ &&
      sameVectors) {
    // Three skipped macroblocks bring this to 4 for the next one written. The predictors need no
    // change: the vectors are equal, and the previous macroblock was not intra, so the DC values
    // are already 128.
    ++increment_;
    EndEntry(entry);
    return Bits();
  }
  WriteAddressIncrement();
  const mpeg12::Vlc t = mpeg12::MacroblockTypeCode(type, flags);
  out_.Put(t.code, t.length);
  if (flags & kMbQuantiser) out_.Put(r.quantiser & 31u, 5);
  if (flags & kMbForward) {
    WriteVector(r.mvx[0], &forward_[0]);
    WriteVector(r.mvy[0], &forward_[1]);
  }
  if (flags & kMbBackward) {
    WriteVector(r.mvx[0], &backward_[0]);
    WriteVector(r.mvy[0], &backward_[1]);
  }
  // Intra types have no pattern flag; all six of their blocks follow regardless.
  if (!intra && cbp) out_.Put(mpeg12::kPattern[cbp].code, mpeg12::kPattern[cbp].length);
  for (int b = 0; b < 6; ++b) {
    // An intra block without coefficients still goes to WriteBlock, which must send its DC and end
    // of block.
    const int count = (cbp & (32 >> b)) ? CollectCoefficients(*coefficients_, b, runs_, levels_) : 0;
    if (intra || count) WriteBlock(intra, b, r.dc[b], count, runs_, levels_);
  }
  // The same resets as at the end of the reader's ParseMacroblock.
  if (intra) {
    forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  } else {
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128;
    if (type == kPictureP && !(flags & kMbForward)) forward_[0] = forward_[1] = 0;
  }
  previousFlags_ = flags;
  EndEntry(entry);
  if (entry) {
    // After an intra macroblock backward_ has just been cleared, so the entry gets a zero vector.
    const int* p = (flags & kMbForward) ? forward_ : backward_;
    entry->mv[0] = static_cast<std::int16_t>(p[0]);
    entry->mv[1] = static_cast<std::int16_t>(p[1]);
  }
  return Bits();
}

// Writes DC for intra blocks, then the run and level pairs, then end of block.
void CMpeg12VideoWriter::WriteBlock(bool intra, int block, int dc, int count, const std::uint8_t* runs,
                                    const std::int32_t* levels) {
  int i = 0;
  if (intra) {
    const int component = block < 4 ? 0 : block - 3;
    const int difference = std::clamp(dc, 0, 255) - dcPredictor_[component];
    // Stores the clamped value, because that is what the reader reconstructs and predicts from.
    dcPredictor_[component] = std::clamp(dc, 0, 255);
    const int size = BitsNeeded(std::abs(difference));
    const mpeg12::Vlc v = block < 4 ? mpeg12::kDcSizeLuma[size] : mpeg12::kDcSizeChroma[size];
    out_.Put(v.code, v.length);
    if (size)
      out_.Put(static_cast<std::uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1), size);
  } else if (count > 0 && runs[0] == 0 && std::abs(levels[0]) == 1) {
    // Allowed only for the first coefficient of a non-intra block; later on, 10 means end of
    // block.
    out_.Put(levels[0] < 0 ? 0b11 : 0b10, 2);  // the first coefficient's short code '1s'
    i = 1;
  }
  for (; i < count; ++i) WriteCoefficient(runs[i], levels[i], false);
  if (count > 0 || intra) out_.Put(0b10, 2);  // end of block
}

// Uses the table code followed by a sign bit if the pair has one. Length 0 means it has none, and
// the escape with a 6-bit run and the explicit level takes over.
void CMpeg12VideoWriter::WriteCoefficient(int run, int level, bool /*alternate*/) {
  // Table B.15 is never asked for: intra_vlc_format is 0.
  const raw::Vlc v = raw::CoefficientCode(run, std::abs(level));
  if (v.length && level != 0) {
    out_.Put(static_cast<std::uint32_t>(v.code) << 1 | (level < 0), v.length + 1);
    return;
  }
  out_.Put(0b000001, 6);
  out_.Put(static_cast<std::uint32_t>(run) & 63, 6);
  WriteEscapeLevel(level);
}

// ---- MPEG-1 ------------------------------------------------------------------

void CMpeg1VideoWriter::WritePictureTail(int type) {
  if (type == kPictureP || type == kPictureB) out_.Put(0b0100, 4);  // full_pel_forward_vector 0, f_code 4
  if (type == kPictureB) out_.Put(0b0100, 4);
  // The tail ends inside a byte (61, 65 or 69 bits for I, P and B), so zeros have to fill it up
  // before the next start code.
  FinishPicture();  // extra_bit_picture 0 and zero bits
}

// The bytes 0x00 and 0x80 are prefixes for long levels, so a single byte covers only -127 to 127.
// 200 becomes 0x00C8, and -200 becomes 0x8038.
void CMpeg1VideoWriter::WriteEscapeLevel(int level) {
  level = std::clamp(level, -255, 255);
  if (level >= -127 && level <= 127) out_.Put(static_cast<std::uint32_t>(level) & 255, 8);
  else if (level > 127) out_.Put(static_cast<std::uint32_t>(level), 16);  // 0x00, then the level
  else out_.Put(0x8000u | (static_cast<std::uint32_t>(level) & 255), 16);
}

// ---- MPEG-2 ------------------------------------------------------------------

void CMpeg2VideoWriter::WriteSequenceExtensions() {
  const FormatBlock& f = *format_;
  FinishPicture();
  out_.Put(kExtensionStart, 32);  // sequence_extension
  out_.Put(1, 4);
  out_.Put(0x48, 8);  // Main Profile, Main Level
  out_.Put(1, 1);     // progressive_sequence
  out_.Put(1, 2);     // 4:2:0
  out_.Put(0, 4);     // size extensions
  out_.Put(0, 12);    // bit_rate_extension
  out_.Put(1, 1);
  out_.Put(0, 8);  // vbv_buffer_size_extension
  out_.Put(0, 1);  // low_delay
  out_.Put(0, 7);  // frame_rate_extension_n, _d
  out_.Put(kExtensionStart, 32);  // sequence_display_extension
  out_.Put(2, 4);
  out_.Put(0, 3);  // video_format
  out_.Put(1, 1);  // colour_description
  out_.Put(0x050505, 24);
  out_.Put(static_cast<std::uint32_t>(f.widthMb) * 16, 14);
  out_.Put(1, 1);
  out_.Put(static_cast<std::uint32_t>(f.heightMb) * 16, 14);
  out_.Put(0, 3);
}

void CMpeg2VideoWriter::WritePictureTail(int type) {
  // These header fields are only placeholders in MPEG-2; the f_codes in use follow in the
  // extension.
  if (type == kPictureP || type == kPictureB) out_.Put(0b0111, 4);
  if (type == kPictureB) out_.Put(0b0111, 4);
  FinishPicture();
  out_.Put(kExtensionStart, 32);  // picture_coding_extension
  out_.Put(8, 4);
  // 4 for a direction the picture uses and 15 for one it does not. Each byte repeats the code for
  // the horizontal and the vertical component, and the reader takes the first.
  const std::uint32_t forward = type == kPictureI ? 15 : 4, backward = type == kPictureB ? 4 : 15;
  out_.Put(forward << 4 | forward, 8);
  out_.Put(backward << 4 | backward, 8);
  // The reader depends on this precision: it refuses DC sizes above 8.
  out_.Put(0, 2);       // intra_dc_precision: 8 bits
  out_.Put(3, 2);       // frame picture
  out_.Put(0b0100000, 7);  // top_field_first 0, frame_pred_frame_dct 1, the rest 0
  out_.Put(0b110, 3);   // chroma_420_type 1, progressive_frame 1, composite_display_flag 0
  out_.Put(0, 2);
}

void CMpeg2VideoWriter::WriteEscapeLevel(int level) {
  // The clamp is symmetric, leaving out -2048, and the mask gives two's complement: -1 is sent as
  // 0xFFF.
  out_.Put(static_cast<std::uint32_t>(std::clamp(level, -2047, 2047)) & 0xFFF, 12);
}

}  // namespace dvr::usb
