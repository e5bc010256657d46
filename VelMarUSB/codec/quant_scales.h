#pragma once
// The scale factors of the fast 8 x 8 DCT that the encoder chip and our
// reconstruction fold into their quantiser tables, the MPEG-4 Visual DC
// scalers, and the scan order of coefficients. One copy for the whole
// library.
#include <cstdint>

namespace dvr::usb {

// s(0) = 1/sqrt(2) (as the chip takes it), s(k) = cos(k pi / 16).
inline constexpr double kDctScale[8] = {0.70710679065997, 0.98078528105666, 0.92387953507478,
                                        0.83146961788496, 0.70710679065997, 0.55557024694407,
                                        0.38268345093153, 0.19509034501116};

// DC scalers of MPEG-4 Visual by quantiser 0..31 (quantisers 0-4 take 8).
inline constexpr std::uint8_t kLumaDcScaler[32] = {8,  8,  8,  8,  8,  10, 12, 14, 16, 17, 18,
                                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                                   30, 31, 32, 34, 36, 38, 40, 42, 44, 46};
inline constexpr std::uint8_t kChromaDcScaler[32] = {8,  8,  8,  8,  8,  9,  9,  10, 10, 11, 11,
                                                     12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17,
                                                     17, 18, 18, 19, 20, 21, 22, 23, 24, 25};

// Raster index (row * 8 + column) of the n-th coefficient in zigzag order.
inline constexpr std::uint8_t kZigzagToRaster[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The default intra matrix of MPEG-1 and MPEG-2 video, raster order.
inline constexpr std::uint8_t kMpeg12DefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

}  // namespace dvr::usb
