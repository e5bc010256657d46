#pragma once
// Variable-length codes of MPEG-1 and MPEG-2 video (ISO/IEC 11172-2,
// 13818-2) shared by their writers and readers: macroblock address
// increment, macroblock type per picture type, coded block pattern and DC
// sizes. Motion codes are MPEG-4's first 17 (the same codes); coefficient
// codes are the raw syntax's table (table B.14).
#include <cstdint>

namespace dvr::usb::mpeg12 {

struct Vlc {
  std::uint16_t code;
  std::uint8_t length;
};

// macroblock_address_increment 1..33 (index 0 unused) and its escape.
inline constexpr Vlc kAddressIncrement[34] = {
    {0, 0},   {1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},   {2, 5},   {7, 7},
    {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},   {7, 8},   {6, 8},   {23, 10}, {22, 10},
    {21, 10}, {20, 10}, {19, 10}, {18, 10}, {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11},
    {30, 11}, {29, 11}, {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}};
inline constexpr Vlc kAddressEscape = {8, 11};

// macroblock_type of a picture type (0 I, 1 P, 2 B) for the macroblock
// flags (1 intra, 2 pattern, 4 backward, 8 forward, 16 quantiser), or
// length 0 when the picture type has no such macroblock.
struct MacroblockType {
  std::uint8_t pictureType;
  std::uint8_t flags;
  Vlc vlc;
};
inline constexpr MacroblockType kMacroblockTypes[] = {
    {0, 1, {1, 1}},   {0, 17, {1, 2}},
    {1, 10, {1, 1}},  {1, 2, {1, 2}},   {1, 8, {1, 3}},   {1, 1, {3, 5}},  {1, 26, {2, 5}},
    {1, 18, {1, 5}},  {1, 17, {1, 6}},
    {2, 12, {2, 2}},  {2, 14, {3, 2}},  {2, 4, {2, 3}},   {2, 6, {3, 3}},  {2, 8, {2, 4}},
    {2, 10, {3, 4}},  {2, 1, {3, 5}},   {2, 30, {2, 5}},  {2, 26, {3, 6}}, {2, 22, {2, 6}},
    {2, 17, {1, 6}},
};
inline Vlc MacroblockTypeCode(int pictureType, int flags) {
  for (const MacroblockType& t : kMacroblockTypes)
    if (t.pictureType == pictureType && t.flags == flags) return t.vlc;
  return {0, 0};
}

// coded_block_pattern 0..63 (0 only in MPEG-2: nine bits 000000001).
inline constexpr Vlc kPattern[64] = {
    {0x01, 9}, {0x0b, 5}, {0x09, 5}, {0x0d, 6}, {0x0d, 4}, {0x17, 7}, {0x13, 7}, {0x1f, 8},
    {0x0c, 4}, {0x16, 7}, {0x12, 7}, {0x1e, 8}, {0x13, 5}, {0x1b, 8}, {0x17, 8}, {0x13, 8},
    {0x0b, 4}, {0x15, 7}, {0x11, 7}, {0x1d, 8}, {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8},
    {0x0f, 6}, {0x0f, 8}, {0x0d, 8}, {0x03, 9}, {0x0f, 5}, {0x0b, 8}, {0x07, 8}, {0x07, 9},
    {0x0a, 4}, {0x14, 7}, {0x10, 7}, {0x1c, 8}, {0x0e, 6}, {0x0e, 8}, {0x0c, 8}, {0x02, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0x0e, 5}, {0x0a, 8}, {0x06, 8}, {0x06, 9},
    {0x12, 5}, {0x1a, 8}, {0x16, 8}, {0x12, 8}, {0x0d, 5}, {0x09, 8}, {0x05, 8}, {0x05, 9},
    {0x0c, 5}, {0x08, 8}, {0x04, 8}, {0x04, 9}, {0x07, 3}, {0x0a, 5}, {0x08, 5}, {0x0c, 6}};

// dct_dc_size_luminance and dct_dc_size_chrominance, sizes 0..11.
inline constexpr Vlc kDcSizeLuma[12] = {{4, 3},   {0, 2},    {1, 2},    {5, 3},    {6, 3},    {14, 4},
                                        {30, 5},  {62, 6},   {126, 7},  {254, 8},  {510, 9},  {511, 9}};
inline constexpr Vlc kDcSizeChroma[12] = {{0, 2},   {1, 2},    {2, 2},    {6, 3},     {14, 4},    {30, 5},
                                          {62, 6},  {126, 7},  {254, 8},  {510, 9},   {1022, 10}, {1023, 10}};

// frame_rate_code of a frame rate: exact matches 1-8, else 4 (29.97).
int FrameRateCode(double frameRate);
// The frame rate of a code 1..8; 0 for any other code.
double FrameRateOfCode(int code);

}  // namespace dvr::usb::mpeg12
