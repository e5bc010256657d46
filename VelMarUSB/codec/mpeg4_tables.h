#pragma once
// Variable-length codes of MPEG-4 Visual (ISO/IEC 14496-2) that the writers
// need: macroblock type and chroma pattern, luma pattern, motion vector
// differences, DC sizes and the run/level codes of intra and inter blocks.
#include <cstdint>

namespace dvr::usb::mpeg4 {

struct Vlc {
  std::uint16_t code;
  std::uint8_t length;
};

// mcbpc of an I-VOP (mb_type 3), by cbpc.
inline constexpr Vlc kMcbpcIntra[4] = {{1, 1}, {1, 3}, {2, 3}, {3, 3}};
// mcbpc of a P-VOP for mb_type 0 (inter), 2 (inter, four vectors) and 3
// (intra), by cbpc.
inline constexpr Vlc kMcbpcInter[4] = {{1, 1}, {3, 4}, {2, 4}, {5, 6}};
inline constexpr Vlc kMcbpcInterFour[4] = {{2, 3}, {5, 7}, {4, 7}, {5, 8}};
inline constexpr Vlc kMcbpcInterIntra[4] = {{3, 5}, {4, 8}, {3, 8}, {3, 7}};
// cbpy by the four luma bits (intra form; inter blocks send them inverted).
inline constexpr Vlc kCbpy[16] = {{3, 4}, {5, 5},  {4, 5}, {9, 4},  {3, 5}, {7, 4}, {2, 6}, {11, 4},
                                  {2, 5}, {3, 6},  {5, 4}, {10, 4}, {4, 4}, {8, 4}, {6, 4}, {3, 2}};
// motion_code 0..32 (the sign bit follows a non-zero code).
inline constexpr Vlc kMotionCode[33] = {
    {1, 1},   {1, 2},   {1, 3},   {1, 4},   {3, 6},   {5, 7},   {4, 7},   {3, 7},   {11, 9},
    {10, 9},  {9, 9},   {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}, {11, 10},
    {10, 10}, {9, 10},  {8, 10},  {7, 10},  {6, 10},  {5, 10},  {4, 10},  {7, 11},  {6, 11},
    {5, 11},  {4, 11},  {3, 11},  {2, 11},  {3, 12},  {2, 12}};
// dct_dc_size_luminance and dct_dc_size_chrominance, sizes 0..12.
inline constexpr Vlc kDcSizeLuma[13] = {{3, 3}, {3, 2}, {2, 2}, {2, 3},  {1, 3},  {1, 4}, {1, 5},
                                        {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
inline constexpr Vlc kDcSizeChroma[13] = {{3, 2}, {2, 2}, {1, 2}, {1, 3},  {1, 4},  {1, 5}, {1, 6},
                                          {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}};
inline constexpr Vlc kEscape = {3, 7};

// The TCOEF code of (last, run, |level|) in the intra or inter table (sign
// bit not included), or length 0 when the table has none.
Vlc CoefficientCode(bool intra, int last, int run, int magnitude);
// The same as one word for a writer's inner loop, by [intra][last][run]
// [|level|], |level| below kCodedLevels: the code shifted left by one (the
// sign's place) << 8 | its length with the sign bit; 0 when there is none.
inline constexpr int kCodedLevels = 28;
struct SignedCodeTable {
  std::uint32_t codes[2][2][64][kCodedLevels] = {};
};
extern const SignedCodeTable kSignedCodes;
// Largest level with a code for (last, run), and largest run with a code for
// (last, |level|); 0 and -1 when none.
int MaxLevel(bool intra, int last, int run);
int MaxRun(bool intra, int last, int magnitude);

}  // namespace dvr::usb::mpeg4
