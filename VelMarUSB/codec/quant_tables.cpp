/*
 * Computes fixed-point quantiser tables from the two matrices and lays them out as 16-bit words
 * for scales 1 to 31. BuildQuantTableBlock fills four groups through ReciprocalTable and
 * MultiplierTable, asking for luminance throughout, so the intra DC entries follow the luma
 * scaler.
 */
#include "codec/quant_tables.h"

#include "codec/quant_scales.h"

namespace dvr::usb {
namespace {

constexpr double kScale[8] = {0.70710679065997, 0.98078528105666, 0.92387953507478, 0.83146961788496,
                              0.70710679065997, 0.55557024694407, 0.38268345093153, 0.19509034501116};

int DcScaler(int q, bool luminance) { return luminance ? kLumaDcScaler[q] : kChromaDcScaler[q]; }

}  // namespace

void ReciprocalTable(const std::uint8_t m[64], int q, bool intra, bool dcScaler, bool luminance,
                     std::uint16_t out[64]) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // A zero matrix entry counts as 1, which avoids a division by zero.
      const double entry = m[i * 8 + j] == 0 ? 1.0 : m[i * 8 + j];
      // Fixed point with 20 fraction bits: entry 16 at position 0 and q 2 gives 0.5 / 2 / 16 *
      // 1048576 = 16384.
      out[i * 8 + j] = static_cast<std::uint16_t>(
          static_cast<std::int64_t>(kScale[i] * kScale[j] / q / entry * 1048576 + 0.5));
    }
  // The fixed 8192 equals a DC scaler of 8; luma at q 10 has scaler 18 and gives 3640.
  if (intra) out[0] = static_cast<std::uint16_t>(dcScaler ? 65536 / DcScaler(q, luminance) : 8192);
}

void MultiplierTable(const std::uint8_t m[64], int q, bool intra, bool dcScaler, bool luminance,
                     std::uint32_t out[64]) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      out[i * 8 + j] = static_cast<std::uint32_t>(m[i * 8 + j] * kScale[i] * q * kScale[j] * 4096 + 0.5);
  if (intra) out[0] = dcScaler ? static_cast<std::uint32_t>(DcScaler(q, luminance)) * 16384 : 131072;
}

int BuildQuantTableBlock(std::uint16_t* out, const std::uint8_t intra[64], const std::uint8_t inter[64],
                         bool dcScaler) {
  auto reciprocals = [&](int at, const std::uint8_t* m, bool isIntra) {
    for (int q = 1; q <= 31; ++q) {
      std::uint16_t t[64];
      ReciprocalTable(m, q, isIntra, dcScaler, true, t);
      for (int k = 0; k < 64; k += 2) {  // pairs swapped
        out[at++] = t[k + 1];
        out[at++] = t[k];
      }
    }
  };
  auto multipliers = [&](int at, const std::uint8_t* m, bool isIntra) {
    for (int q = 1; q <= 31; ++q) {
      std::uint32_t t[64];
      MultiplierTable(m, q, isIntra, dcScaler, true, t);
      for (int k = 0; k < 64; ++k) {
        // Low word first.
        out[at++] = static_cast<std::uint16_t>(t[k]);
        out[at++] = static_cast<std::uint16_t>(t[k] >> 16);
      }
    }
  };
  // Each group leaves the place of scale 0 unwritten, so scale q lies at 64 * q words from bases 0
  // and 2048, and at 128 * q from 4096 and 8192.
  reciprocals(64, inter, false);
  reciprocals(2112, intra, true);
  multipliers(4224, inter, false);
  multipliers(8320, intra, true);
  return kQuantTableWords;
}

}  // namespace dvr::usb
