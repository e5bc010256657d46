#pragma once
// The per-block arithmetic of the reconstruction: the inverse DCT (eight
// 16-bit lanes at a time), and half-sample motion compensation and adding a
// residual to a prediction, written as plain loops over fixed-size rows so
// that the compiler vectorises them.
#include <cstdint>

namespace dvr::usb {

// Inverse 8 x 8 DCT of the fast (AAN) kind in 16-bit fixed point with
// saturating sums. `coefficients` are dequantised and already scaled by the
// transform's factors (CDequantTables), laid out transposed (column * 8 +
// row), with 6 fractional bits of the result; the result is 64 samples in
// rows, rounded to whole values (beyond +-2048 they saturate).
void InverseDct(const std::int16_t coefficients[64], std::int16_t samples[64]);

// Motion-compensated prediction of a size x size block (8 or 16) whose
// top-left reference sample is `ref` (already moved by the whole part of the
// vector); halfX/halfY select half-sample positions (averages round up).
void PredictBlock(const std::uint8_t* ref, int refStride, bool halfX, bool halfY, int size, std::uint8_t* dst,
                  int dstStride);

// dst = clamp(dst + residual) for an 8 x 8 block.
void AddResidual(const std::int16_t residual[64], std::uint8_t* dst, int dstStride);
// dst = clamp(samples) for an 8 x 8 block.
void StoreSamples(const std::int16_t samples[64], std::uint8_t* dst, int dstStride);
// Fills an 8 x 8 block with one value.
void FillBlock(std::uint8_t value, std::uint8_t* dst, int dstStride);

}  // namespace dvr::usb
