/*
 * Turns the chip's raw bit stream into format, picture, coefficient and macroblock records. A
 * header parse saves the position first and either finishes or rolls back, so the caller can bind
 * more input or try another header. A macroblock parse has no way back: it marks damage, leaves
 * out further coefficients and still moves on to the next 32-bit boundary. Headers must come
 * before macroblocks, because the format code decides how bytes are read and the picture type
 * chooses between vectors and DC bytes.
 */
#include "codec/raw_reader.h"

#include <array>
#include <cstring>

#include "codec/quant_scales.h"
#include "codec/raw_syntax.h"

namespace dvr::usb {
namespace {

bool FoldedDc(int code) { return code == kFormatMpeg1 || code == kFormatMpeg2 || code == kFormatJpeg; }

// round(65536 / DC scaler) by quantiser: the MPEG-4 DC prediction value of a
// block that is not intra (1024 / scaler) in units of 1/64.
struct ResetValues {
  // Both tables are indexed by the 5-bit quantiser. A scaler of 10 gives (65536 + 5) / 10 = 6554,
  // which is 102.4 x 64 rounded.
  std::array<std::int32_t, 32> luma{}, chroma{};
};
constexpr ResetValues BuildResetValues() {
  ResetValues r;
  // Entry 0 is built too, because a macroblock marked damaged for quantiser 0 still looks it up in
  // ReadPredicted. Its scaler must not be 0, or the constant below would not compile.
  for (int q = 0; q < 32; ++q) {
    r.luma[q] = (65536 + kLumaDcScaler[q] / 2) / kLumaDcScaler[q];
    r.chroma[q] = (65536 + kChromaDcScaler[q] / 2) / kChromaDcScaler[q];
  }
  return r;
}
constexpr ResetValues kResetValues = BuildResetValues();

}  // namespace

// The folded formats truncate towards zero (-3 gives -1). H.261 takes even vectors towards zero to
// an even result (6 gives 2, -6 gives -2). The rest turn a quarter remainder into a half step, so
// 4 gives 2 but 5 and 6 both give 3.
int RawChromaVector(int v, int code) {
  if (FoldedDc(code)) return v / 2;
  if (code == kFormatH261) return ((v < 0 ? v + 2 : v) >> 1) & ~1;
  return (v >> 1) | ((v & 3) ? 1 : 0);
}

// A folded byte is signed: 0 to 127 stand for 128 to 255 and a negative byte for its magnitude, so
// 72 gives 200 and 0x9C (-100) gives 100.
int RawDcLevel(std::uint8_t byte, int code) {
  if (!FoldedDc(code)) return byte;
  const int s = static_cast<std::int8_t>(byte);
  return s < 0 ? -s : s + 128;
}

CRawReader::CRawReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
    : CBitstreamReader(format, picture, coefficients), outputCode_(format->code & 63) {
  FormatBlock& f = *format_;
  if (f.layout == kUnsetByte) f.layout = 0;
  if (f.codeD == kUnsetByte) f.codeD = 0;
  if (f.gopStructure == kUnsetByte) f.gopStructure = 2;
  if (f.codeC == kUnsetByte) f.codeC = 1;
  if (f.codeA == kUnsetByte) f.codeA = static_cast<std::uint8_t>(outputCode_);
  if (f.codeB == kUnsetByte) f.codeB = 64;
  if (f.customMatrices == kUnsetByte) f.customMatrices = 0;
}

std::uint32_t CRawReader::ParseHeader(std::uint32_t startCode, std::uint32_t* bits) {
  SavePosition();
  if (bits_.Remaining() < static_cast<std::int64_t>(raw::kShortHeaderBits)) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != startCode) return RollBack(bits, kParseNotHere);
  // Fields go into a local copy first, so a refused header leaves the shared format block as it
  // was.
  FormatBlock h{};
  h.layout = static_cast<std::uint8_t>(bits_.Get(8));
  h.code = static_cast<std::uint8_t>(bits_.Get(8));
  h.gopStructure = static_cast<std::uint8_t>(bits_.Get(8));
  h.widthMb = static_cast<std::int32_t>(bits_.Get(32));
  h.heightMb = static_cast<std::int32_t>(bits_.Get(32));
  const std::uint32_t rate = bits_.Get(32);
  h.codeA = static_cast<std::uint8_t>(bits_.Get(8));
  h.codeB = static_cast<std::uint8_t>(bits_.Get(8));
  h.codeC = static_cast<std::uint8_t>(bits_.Get(8));
  h.codeD = static_cast<std::uint8_t>(bits_.Get(8));
  h.customMatrices = static_cast<std::uint8_t>(bits_.Get(8));
  // A size or rate outside what a picture store and the writers' fields can
  // hold is not taken as a header.
  if (h.widthMb < 1 || h.widthMb > kMaxSizeMb || h.heightMb < 1 || h.heightMb > kMaxSizeMb ||
      rate < kMinRateField || rate > kMaxRateField) {
    return RollBack(bits, kParseNotHere);
  }
  if (h.customMatrices) {
    // The size and rate test comes before this one, so stray bytes are refused at once instead of
    // waiting for 128 more bytes.
    if (bits_.Remaining() < static_cast<std::int64_t>(raw::kMatricesBits)) return RollBack(bits, kParseNeedData);
    bool usable = true;
    for (auto& v : h.intraMatrix) usable &= (v = static_cast<std::uint8_t>(bits_.Get(8))) != 0;
    for (auto& v : h.nonIntraMatrix) usable &= (v = static_cast<std::uint8_t>(bits_.Get(8))) != 0;
    if (!usable) return RollBack(bits, kParseNotHere);  // a 0 divides the chip's tables
  }
  FormatBlock& f = *format_;
  f.layout = h.layout;
  f.code = h.code;
  f.gopStructure = h.gopStructure;
  f.widthMb = h.widthMb;
  f.heightMb = h.heightMb;
  f.frameRate = rate / 1001.0;
  f.codeA = h.codeA;
  f.codeB = h.codeB;
  f.codeC = h.codeC;
  f.codeD = h.codeD;
  f.customMatrices = h.customMatrices;
  if (h.customMatrices) {
    std::memcpy(f.intraMatrix, h.intraMatrix, 64);
    std::memcpy(f.nonIntraMatrix, h.nonIntraMatrix, 64);
  }
  outputCode_ = f.code & 63;
  return Done(bits);
}

std::uint32_t CRawReader::ParseSequenceHeader(std::uint32_t* bits) { return ParseHeader(raw::kSequenceStart, bits); }

std::uint32_t CRawReader::ParseSecondHeader(std::uint32_t* bits, StreamText* /*text*/) {
  return ParseHeader(raw::kSecondStart, bits);
}

std::uint32_t CRawReader::ParsePictureHeader(std::uint32_t* bits) {
  SavePosition();
  if (bits_.Remaining() < static_cast<std::int64_t>(raw::kPictureHeaderBits)) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != raw::kPictureStart) return RollBack(bits, kParseNotHere);
  PictureRecord& p = *picture_;
  bits_.Skip(1);
  p.type = static_cast<std::uint8_t>(bits_.Get(2));
  std::uint32_t number = bits_.Get(29);
  bits_.Skip(1);
  p.rawC = bits_.Get(2);
  p.rawB = bits_.Get(9);
  p.rawA = bits_.Get(20);
  // With a non-zero layout the field holds twice the picture number, as WritePictureHeader doubles
  // it: 10 becomes 5.
  if (format_->layout) number /= 2;
  p.number = number;
  return Done(bits);
}

void CRawReader::ReadPredicted(MacroblockRecord* r) {
  const int vx = static_cast<std::int8_t>(bits_.Get(8));
  const int vy = static_cast<std::int8_t>(bits_.Get(8));
  for (int b = 0; b < 4; ++b) {
    r->mvx[b] = vx;
    r->mvy[b] = vy;
  }
  r->mvx[4] = r->mvx[5] = RawChromaVector(vx, outputCode_);
  r->mvy[4] = r->mvy[5] = RawChromaVector(vy, outputCode_);
  r->cbp = static_cast<std::uint8_t>(bits_.Get(8) & 63);
  if (outputCode_ == kFormatMpeg4) {
    // The quantiser must be in the record before this method runs, as it picks the reset values.
    const int luma = kResetValues.luma[r->quantiser], chroma = kResetValues.chroma[r->quantiser];
    for (int b = 0; b < 4; ++b) r->dc[b] = luma;
    r->dc[4] = r->dc[5] = chroma;
  } else {
    for (int& dc : r->dc) dc = 128;
  }
}

void CRawReader::ReadIntra(MacroblockRecord* r) {
  // The pattern byte stands between the four luma and the two chroma DC bytes, so these reads must
  // keep their order.
  for (int b = 0; b < 4; ++b) r->dc[b] = RawDcLevel(static_cast<std::uint8_t>(bits_.Get(8)), outputCode_);
  r->cbp = static_cast<std::uint8_t>(bits_.Get(8) & 63);
  for (int b = 4; b < 6; ++b) r->dc[b] = RawDcLevel(static_cast<std::uint8_t>(bits_.Get(8)), outputCode_);
  if (!(r->flags & kMbIntra)) {  // a predicted mode in an I picture carries four more bytes
    r->flags = kMbIntra;
    bits_.Skip(32);
  }
  for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0;
}

bool CRawReader::ReadBlock(int block, bool intra, std::uint32_t* codeBits) {
  CoefficientRecord& c = *coefficients_;
  // c.position receives runs of zeros, not absolute positions. An intra block has its DC in the
  // macroblock record already, which leaves 63 positions for codes.
  return raw::ReadBlockCodes(bits_, intra ? 63 : 64, c.position[block], c.level[block], &c.count[block], codeBits);
}

std::uint32_t CRawReader::ParseMacroblock(const MacroblockContext& /*context*/, MacroblockRecord* r) {
  outputCode_ = format_->code & 63;  // as the last header left it (a refused one is taken back)
  const std::uint32_t header = bits_.Get(8);
  // For a header byte of 0xCA, bits 6-5 give mode 2 (forward) and the low five bits quantiser 10.
  // The top bit is ignored.
  const int mode = static_cast<int>(header >> 5) & 3;
  r->quantiser = static_cast<std::uint8_t>(header & 31);
  // Mode 3 counts as forward in a P picture and as backward in others.
  if (mode < raw::kModeForward) r->flags = kMbIntra;
  else if (mode == raw::kModeForward || picture_->type == kPictureP) r->flags = kMbForward;
  else r->flags = kMbBackward;
  if (r->quantiser == 0) MarkDamaged();  // no syntax has a quantiser 0

  if (picture_->type != kPictureI && !(r->flags & kMbIntra)) ReadPredicted(r);
  else ReadIntra(r);

  CoefficientRecord& c = *coefficients_;
  const bool passThrough = outputCode_ == kFormatMpeg4PassThrough;
  if (passThrough) {
    // The fields before the codes are whole bytes, so the first code starts on a byte. The length
    // is rounded up later: 37 code bits make 5 bytes.
    c.textureBytes = bits_.BytePosition();
    c.textureLength = 0;
  }
  std::uint32_t codeBits = 0;
  const bool intra = r->flags & kMbIntra;
  if (r->cbp && !intra) r->flags |= kMbPattern;
  for (int b = 0; b < 6; ++b) {
    // Cleared first because ReadBlockCodes sets a count only on success, so a skipped or broken
    // block holds no pairs.
    c.count[b] = 0;
    if (!(r->cbp & (32 >> b)) || damaged_) continue;
    if (!ReadBlock(b, intra, &codeBits)) MarkDamaged();
  }
  // In pass-through the codes stay coded for the writer; their runs and
  // levels are kept too, so that the picture still decodes.
  if (passThrough) c.textureLength = (codeBits + 7) / 8;
  const std::uint32_t used = bits_.Consumed() % 32;
  if (used) bits_.Skip(static_cast<int>(32 - used));
  return bits_.Consumed();
}

}  // namespace dvr::usb
