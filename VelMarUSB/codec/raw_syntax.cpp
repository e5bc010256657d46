#include "codec/raw_syntax.h"

#include <array>

namespace dvr::usb::raw {
namespace {

// ISO/IEC 11172-2 dct_coeff_next codes (the sign bit not included), row by
// row: for each run, the codes of levels 1, 2, ...
struct Row {
  int run;
  int levels;
  Vlc codes[40];
};
constexpr Row kRows[] = {
    {0, 40, {{0x3, 2},   {0x4, 4},   {0x5, 5},   {0x6, 7},   {0x26, 8},  {0x21, 8},  {0xa, 10},
             {0x1d, 12}, {0x18, 12}, {0x13, 12}, {0x10, 12}, {0x1a, 13}, {0x19, 13}, {0x18, 13},
             {0x17, 13}, {0x1f, 14}, {0x1e, 14}, {0x1d, 14}, {0x1c, 14}, {0x1b, 14}, {0x1a, 14},
             {0x19, 14}, {0x18, 14}, {0x17, 14}, {0x16, 14}, {0x15, 14}, {0x14, 14}, {0x13, 14},
             {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15}, {0x17, 15}, {0x16, 15}, {0x15, 15},
             {0x14, 15}, {0x13, 15}, {0x12, 15}, {0x11, 15}, {0x10, 15}}},
    {1, 18, {{0x3, 3},   {0x6, 6},   {0x25, 8},  {0xc, 10},  {0x1b, 12}, {0x16, 13}, {0x15, 13},
             {0x1f, 15}, {0x1e, 15}, {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15},
             {0x13, 16}, {0x12, 16}, {0x11, 16}, {0x10, 16}}},
    {2, 5, {{0x5, 4}, {0x4, 7}, {0xb, 10}, {0x14, 12}, {0x14, 13}}},
    {3, 4, {{0x7, 5}, {0x24, 8}, {0x1c, 12}, {0x13, 13}}},
    {4, 3, {{0x6, 5}, {0xf, 10}, {0x12, 12}}},
    {5, 3, {{0x7, 6}, {0x9, 10}, {0x12, 13}}},
    {6, 3, {{0x5, 6}, {0x1e, 12}, {0x14, 16}}},
    {7, 2, {{0x4, 6}, {0x15, 12}}},
    {8, 2, {{0x7, 7}, {0x11, 12}}},
    {9, 2, {{0x5, 7}, {0x11, 13}}},
    {10, 2, {{0x27, 8}, {0x10, 13}}},
    {11, 2, {{0x23, 8}, {0x1a, 16}}},
    {12, 2, {{0x22, 8}, {0x19, 16}}},
    {13, 2, {{0x20, 8}, {0x18, 16}}},
    {14, 2, {{0xe, 10}, {0x17, 16}}},
    {15, 2, {{0xd, 10}, {0x16, 16}}},
    {16, 2, {{0x8, 10}, {0x15, 16}}},
    {17, 1, {{0x1f, 12}}},
    {18, 1, {{0x1a, 12}}},
    {19, 1, {{0x19, 12}}},
    {20, 1, {{0x17, 12}}},
    {21, 1, {{0x16, 12}}},
    {22, 1, {{0x1f, 13}}},
    {23, 1, {{0x1e, 13}}},
    {24, 1, {{0x1d, 13}}},
    {25, 1, {{0x1c, 13}}},
    {26, 1, {{0x1b, 13}}},
    {27, 1, {{0x1f, 16}}},
    {28, 1, {{0x1e, 16}}},
    {29, 1, {{0x1d, 16}}},
    {30, 1, {{0x1c, 16}}},
    {31, 1, {{0x1b, 16}}},
};

// Decoding tables by the first byte of a code, as the chip's reader splits
// them: first byte 4..255 (codes up to 8 bits, end of block, escape); first
// byte 0 (codes of 13-16 bits, by the next 8 bits); 1 (12 bits, by the next
// 5); 2 and 3 (10 bits, by the next 3). An entry whose sign lies beyond its
// index bits has `signFollows` and an unsigned level.
struct Entry {
  DecodedCode::Kind kind = DecodedCode::kInvalid;
  std::uint8_t run = 0;
  std::int16_t level = 0;
  std::uint8_t length = 0;
  bool signFollows = false;
};
struct Tables {
  std::array<Entry, 256> first{};     // by the first 8 bits
  std::array<Entry, 256> zeroByte{};  // by bits 9-16 after a zero byte
  std::array<Entry, 32> one{};        // by bits 9-13 after 00000001
  std::array<Entry, 16> twoThree{};   // by bits 7-11 (the low bit of the first byte and the next 3)
};

// Fills `table` (indexed by `indexBits` bits that start `offset` bits into
// the code) with the code `code` of `length` bits followed by its sign.
template <std::size_t N>
constexpr void Place(std::array<Entry, N>& table, int indexBits, int offset, std::uint32_t code, int length,
                     int run, int magnitude) {
  const int total = length + 1;          // with the sign
  const int inTable = total - offset;    // code and sign bits that fall into the index
  if (inTable <= indexBits) {
    for (int sign = 0; sign < 2; ++sign) {
      const std::uint32_t withSign = (code << 1) | static_cast<std::uint32_t>(sign);
      const std::uint32_t part = withSign & ((1u << inTable) - 1);
      const int spare = indexBits - inTable;
      for (std::uint32_t s = 0; s < (1u << spare); ++s) {
        Entry& e = table[(part << spare) | s];
        e = {DecodedCode::kCoefficient, static_cast<std::uint8_t>(run),
             static_cast<std::int16_t>(sign ? -magnitude : magnitude), static_cast<std::uint8_t>(total), false};
      }
    }
  } else {  // the sign is the bit after the index
    const std::uint32_t part = code & ((1u << (length - offset)) - 1);
    table[part] = {DecodedCode::kCoefficient, static_cast<std::uint8_t>(run),
                   static_cast<std::int16_t>(magnitude), static_cast<std::uint8_t>(total), true};
  }
}

constexpr Tables BuildTables() {
  Tables t;
  for (std::uint32_t b = 128; b < 192; ++b) t.first[b] = {DecodedCode::kEnd, 0, 0, 2, false};
  for (std::uint32_t b = 4; b < 8; ++b) t.first[b] = {DecodedCode::kCoefficient, 64, 0, kEscapeBits, false};
  for (const Row& row : kRows) {
    for (int l = 0; l < row.levels; ++l) {
      const Vlc v = row.codes[l];
      const std::uint32_t code = v.code;
      const int len = v.length;
      if (len <= 8) {
        Place(t.first, 8, 0, code, len, row.run, l + 1);
      } else if (len == 10) {
        // 000000 1x yyy: index by the low bit of the first byte and the next 3 bits
        Place(t.twoThree, 4, 7, code, len, row.run, l + 1);
      } else if (len == 12) {
        Place(t.one, 5, 8, code, len, row.run, l + 1);
      } else {
        Place(t.zeroByte, 8, 8, code, len, row.run, l + 1);
      }
    }
  }
  return t;
}

constexpr Tables kTables = BuildTables();

}  // namespace

Vlc CoefficientCode(int run, int magnitude) {
  if (run < 0 || run > 31 || magnitude < 1) return {0, 0};
  const Row& row = kRows[run];
  return magnitude <= row.levels ? row.codes[magnitude - 1] : Vlc{0, 0};
}

// One code from the next 24 bits: fills run, level and length; returns its
// kind. Plain integers in and out, so that it inlines into the block loop.
inline DecodedCode::Kind Decode(std::uint32_t next24, int* run, int* level, int* length) {
  const std::uint32_t b1 = next24 >> 16;
  const Entry* e;
  int signShift = 0;  // shift that brings a following sign bit down to bit 0
  if (b1 >= 4) {
    e = &kTables.first[b1];
    if (e->run == 64 && e->kind == DecodedCode::kCoefficient) {  // escape: run 6, sign 1, magnitude 8
      *run = static_cast<int>((next24 >> 12) & 63);
      const int magnitude = static_cast<int>((next24 >> 3) & 255);
      *level = (next24 >> 11) & 1 ? -magnitude : magnitude;
      *length = kEscapeBits;
      return DecodedCode::kCoefficient;
    }
    signShift = 24 - 9;
  } else if (b1 == 0) {
    e = &kTables.zeroByte[(next24 >> 8) & 255];
    signShift = 24 - 17;
  } else if (b1 == 1) {
    e = &kTables.one[(next24 >> 11) & 31];
  } else {
    e = &kTables.twoThree[(next24 >> 13) & 15];
  }
  *run = e->run;
  *length = e->length;
  *level = e->signFollows && ((next24 >> signShift) & 1) ? -e->level : e->level;
  return e->kind;
}

DecodedCode DecodeCoefficient(std::uint32_t next24) {
  int run = 0, level = 0, length = 0;
  const DecodedCode::Kind kind = Decode(next24, &run, &level, &length);
  if (kind != DecodedCode::kCoefficient) return {kind, 0, 0, static_cast<std::uint8_t>(length)};
  return {kind, static_cast<std::uint8_t>(run), static_cast<std::int16_t>(level), static_cast<std::uint8_t>(length)};
}

bool ReadBlockCodes(BitReader& bits, int lastPosition, std::uint8_t* runs, std::int32_t* levels, int* count,
                    std::uint32_t* codeBits) {
  // A local copy of the reader: the byte stores into `runs` may alias
  // anything, and would otherwise make the compiler reload the window after
  // every code.
  BitReader in = bits;
  int n = 0, position = 0;
  std::uint32_t used = 0;
  bool ok = true;
  for (;;) {
    int run, level, length;
    const DecodedCode::Kind kind = Decode(in.Peek(24), &run, &level, &length);
    if (kind == DecodedCode::kInvalid) {
      ok = false;
      break;
    }
    in.SkipCode(length);
    used += static_cast<std::uint32_t>(length);
    if (kind == DecodedCode::kEnd) break;
    position += run + 1;
    if (n == 64 || position > lastPosition || in.Overran()) {
      ok = false;
      break;
    }
    runs[n] = static_cast<std::uint8_t>(run);
    levels[n] = level;
    ++n;
  }
  bits = in;
  if (!ok) return false;
  *count = n;
  *codeBits += used;
  return true;
}

}  // namespace dvr::usb::raw
