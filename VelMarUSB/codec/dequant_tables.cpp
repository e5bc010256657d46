#include "codec/dequant_tables.h"

#include <algorithm>
#include <cmath>

#include "codec/quant_scales.h"

namespace dvr::usb {

// Motion JPEG pictures are intra pictures whose levels a decoder scales by
// the picture's table: base x q / 8, truncated and limited to 255, so that
// our reconstruction is the one every JPEG decoder makes. Without custom
// matrices the chip quantises intra blocks of codes 0, 1 and 8 with the
// MPEG default matrix, and none of them rounds intra levels up.
CDequantTables::CDequantTables(int formatCode, const FormatBlock* custom)
    : intraRounding_(formatCode != kFormatMpeg1 && formatCode != kFormatMpeg2 && formatCode != kFormatJpeg) {
  const bool mpegIntra = formatCode == kFormatMpeg1 || formatCode == kFormatMpeg2 || formatCode == kFormatJpeg;
  for (int q = 1; q < 32; ++q) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const int k = row * 8 + col;
        const double intraWeight = custom ? custom->intraMatrix[k] : mpegIntra ? kMpeg12DefaultIntraMatrix[k] : 16;
        const double interWeight = custom ? custom->nonIntraMatrix[k] : 16;
        const double scale = kDctScale[row] * q * kDctScale[col] * 131072.0;
        double intraScaled = intraWeight * scale;
        if (formatCode == kFormatJpeg) {
          const int table = std::min(255, static_cast<int>(intraWeight) * q / 8);
          intraScaled = std::max(table, 1) * 8.0 * kDctScale[row] * kDctScale[col] * 131072.0;
        }
        intra_[q][col * 8 + row] = static_cast<std::int32_t>(intraScaled);
        inter_[q][col * 8 + row] = static_cast<std::int32_t>(interWeight * scale);
      }
    }
  }
  for (int q = 0; q < 32; ++q) {
    if (formatCode == kFormatMpeg4) {
      lumaDc_[q] = static_cast<std::int32_t>(kLumaDcScaler[q] * 524288.0140482368);
      chromaDc_[q] = static_cast<std::int32_t>(kChromaDcScaler[q] * 524288.0140482368);
    } else {
      lumaDc_[q] = chromaDc_[q] = 0x400000;  // DC scaler 8
    }
  }
}

}  // namespace dvr::usb
