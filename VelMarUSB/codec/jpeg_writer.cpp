/*
 * Turns parsed macroblocks into self-contained baseline JPEG images. Marker segments go straight
 * to out_, while scan data passes through PutCoded, which gathers bits in acc_ and escapes FF
 * bytes. The constructor prepares the codes and a base matrix; for each picture WritePictureHeader
 * resets the predictors and the accumulator, WriteMacroblock codes six blocks at a time, and
 * FinishPicture flushes the leftover bits. Apart from clamping, levels go out unchanged, so the
 * DQT has to carry the step that belongs to them.
 */
#include "codec/jpeg_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/coefficient_runs.h"
#include "codec/quant_scales.h"

namespace dvr::usb {
namespace {

// The Huffman tables of ISO/IEC 10918-1 annex K (K.3 to K.6): code counts
// by length 1..16, then the symbols.
struct HuffmanTable {
  std::uint8_t counts[16];
  std::uint8_t symbols[162];
  int size;
};
constexpr HuffmanTable kDcLuma = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                 12};
constexpr HuffmanTable kDcChroma = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                   12};
constexpr HuffmanTable kAcLuma = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};
constexpr HuffmanTable kAcChroma = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    162};

// Codes assigned in order of length, the code doubling after each length
// (annex C).
template <typename CodeT>
void BuildCodes(const HuffmanTable& table, CodeT* out) {
  // For kDcLuma, length 1 has no code and symbol 0 gets 00; the next code, 1, doubles to 010, so
  // symbols 1 to 5 get 010 to 110, and symbol 6 starts length 4 at 1110.
  std::uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.counts[length - 1]; ++i, ++k) {
      out[table.symbols[k]] = {static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(length)};
      ++code;
    }
    code <<= 1;
  }
}

// The JPEG size category, the number of bits in the magnitude of v: 0 gives 0, -1 gives 1, 5 gives
// 3.
int SizeOf(int v) {
  int n = 0;
  for (unsigned u = static_cast<unsigned>(std::abs(v)); u; u >>= 1) ++n;
  return n;
}

}  // namespace

CJpegWriter::CJpegWriter(int type, FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
    : CBitstreamWriter(type, format, picture, coefficients) {
  // AC symbols leave gaps in the 256 entries; a gap keeps length 0, for which PutCoded writes
  // nothing. The 12 DC symbols fill their tables.
  std::memset(acLuma_, 0, sizeof acLuma_);
  std::memset(acChroma_, 0, sizeof acChroma_);
  BuildCodes(kDcLuma, dcLuma_);
  BuildCodes(kDcChroma, dcChroma_);
  BuildCodes(kAcLuma, acLuma_);
  BuildCodes(kAcChroma, acChroma_);
  // Gives Table a valid base even when WriteSequenceHeader is not called.
  std::memcpy(base_, kMpeg12DefaultIntraMatrix, 64);
}

std::int32_t CJpegWriter::WriteSequenceHeader() {
  // Both 0 and kUnsetByte select the default matrix. Nothing is written, as JPEG has no sequence
  // level.
  const bool custom = format_->customMatrices != 0 && format_->customMatrices != kUnsetByte;
  std::memcpy(base_, custom ? format_->intraMatrix : kMpeg12DefaultIntraMatrix, 64);
  return Bits();
}

void CJpegWriter::Table(int quantiser, std::uint8_t out[64]) const {
  // WriteBlock codes DC values without regard to the quantiser, so the DC step must not scale with
  // it.
  out[0] = base_[0];
  for (int i = 1; i < 64; ++i) {
    const int k = kZigzagToRaster[i];
    // A base of 16 with quantiser 4 gives 8; 83 with 31 gives 321, held at 255 to fit a byte. The
    // floor of 1 keeps out a zero step, which JPEG forbids.
    out[i] = static_cast<std::uint8_t>(std::clamp(base_[k] * quantiser / 8, 1, 255));
  }
}

std::int32_t CJpegWriter::WritePictureHeader() {
  predictor_[0] = predictor_[1] = predictor_[2] = 0;
  acc_ = 0;
  accBits_ = 0;
  // The qualified name runs the base class version; the override below would write an EOI here.
  CBitstreamWriter::FinishPicture();
  out_.Put(0xFFD8, 16);  // SOI
  // DQT: one table; at this moment the picture's quantiser sum holds the
  // first macroblock's quantiser.
  const double q = picture_->quantiser >= 1 && picture_->quantiser < 32 ? picture_->quantiser : 1;
  std::uint8_t table[64];
  Table(static_cast<int>(q), table);
  out_.Put(0xFFDB, 16);
  out_.Put(67, 16);
  out_.Put(0, 8);
  for (const std::uint8_t v : table) out_.Put(v, 8);
  // SOF0: every component quantised with table 0, the only one defined.
  out_.Put(0xFFC0, 16);
  // 2 length bytes, 6 for precision, size and component count, and 3 for each of 3 components.
  out_.Put(17, 16);
  out_.Put(8, 8);
  out_.Put(static_cast<std::uint32_t>(format_->heightMb) * 16, 16);
  out_.Put(static_cast<std::uint32_t>(format_->widthMb) * 16, 16);
  out_.Put(3, 8);
  // Sampling 2 x 2 for luma against 1 x 1 for chroma makes one JPEG coding unit the six blocks of
  // a macroblock.
  out_.Put(0x012200, 24);
  out_.Put(0x021100, 24);
  out_.Put(0x031100, 24);
  // DHT: the four standard tables.
  out_.Put(0xFFC4, 16);
  // 2 length bytes, 4 x 17 for ids and counts, and 12 + 12 + 162 + 162 symbols.
  out_.Put(418, 16);
  const std::pair<int, const HuffmanTable*> tables[4] = {
      {0x00, &kDcLuma}, {0x01, &kDcChroma}, {0x10, &kAcLuma}, {0x11, &kAcChroma}};
  for (const auto& [id, huff] : tables) {
    out_.Put(static_cast<std::uint32_t>(id), 8);
    for (const std::uint8_t n : huff->counts) out_.Put(n, 8);
    for (int i = 0; i < huff->size; ++i) out_.Put(huff->symbols[i], 8);
  }
  // SOS
  out_.Put(0xFFDA, 16);
  out_.Put(12, 16);
  out_.Put(3, 8);
  // The low byte names the DC and AC table: 0 for luma, 1 for both chroma components, which must
  // match the choice in WriteBlock.
  out_.Put(0x0100, 16);
  out_.Put(0x0211, 16);
  out_.Put(0x0311, 16);
  out_.Put(0x003F00, 24);
  return Bits();
}

void CJpegWriter::PutCoded(std::uint32_t value, int n) {
  if (n <= 0) return;
  // Fewer than 8 bits stay behind between calls, so a 16-bit code makes at most 23 pending. Bits
  // above accBits_ are stale and are masked off on output.
  acc_ = (acc_ << n) | (value & ((std::uint64_t{1} << n) - 1));
  accBits_ += n;
  while (accBits_ >= 8) {
    const std::uint32_t byte = static_cast<std::uint32_t>(acc_ >> (accBits_ - 8)) & 255;
    accBits_ -= 8;
    out_.Put(byte, 8);
    if (byte == 0xFF) out_.Put(0, 8);  // byte stuffing
  }
}

void CJpegWriter::WriteBlock(int block, int dc, int component, bool coded) {
  const Code* dcTable = component == 0 ? dcLuma_ : dcChroma_;
  const Code* acTable = component == 0 ? acLuma_ : acChroma_;
  // Shifts to JPEG's signed range, -128 to 127. Differences then stay within 255 either way, size
  // 8 at most, inside the 12-entry DC tables.
  const int value = std::clamp(dc, 0, 255) - 128;
  const int difference = value - predictor_[component];
  predictor_[component] = value;
  const int size = SizeOf(difference);
  PutSymbol(dcTable, size);
  // A negative difference is sent as itself plus 2^size - 1, so its first bit is 0: -3 goes out as
  // 00, 3 as 11.
  if (size) PutCoded(static_cast<std::uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1), size);
  const CoefficientRecord& c = *coefficients_;
  const int count = coded ? CollectCoefficients(c, block, runs_, levels_) : 0;
  int position = 0;
  for (int i = 0; i < count; ++i) {
    int run = runs_[i];
    // Tested before any symbol of this coefficient is written, so the block still ends cleanly
    // with the EOB below.
    if (position + run + 1 > 63) break;  // past the block's last coefficient
    position += run + 1;
    // A run of 20 becomes one ZRL for 16 zeros and a rest of 4; with level -3 the symbol 0x42
    // follows.
    for (; run >= 16; run -= 16) PutSymbol(acTable, 0xF0);  // ZRL
    // The AC tables have sizes up to 10 bits, and 1023 is the largest magnitude that fits.
    const int level = std::clamp(levels_[i], -1023, 1023);
    const int bits = SizeOf(level);
    PutSymbol(acTable, run * 16 + bits);
    PutCoded(static_cast<std::uint32_t>(level > 0 ? level : level + (1 << bits) - 1), bits);
  }
  // A block filled up to place 63 is complete and takes no EOB.
  if (position < 63) PutSymbol(acTable, 0x00);  // EOB
}

std::int32_t CJpegWriter::WriteMacroblock(const MacroblockContext& /*context*/, const MacroblockRecord& r,
                                          MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  // Every macroblock is intra: the device runs this format with intra
  // pictures only.
  for (int b = 0; b < 6; ++b) WriteBlock(b, r.dc[b], b < 4 ? 0 : b - 3, r.cbp & (32 >> b));
  EndEntry(entry);
  return Bits();
}

std::int32_t CJpegWriter::FinishPicture() {
  if (accBits_ > 0) PutCoded(0, 8 - accBits_);  // zero bits to the byte boundary
  // Bypasses PutCoded, which would put a 00 behind the marker's FF.
  out_.Put(0xFFD9, 16);  // EOI
  return Bits();
}

}  // namespace dvr::usb
