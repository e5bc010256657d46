#include "codec/dequant_tables.h"

#include <cmath>

#include "codec/quant_scales.h"

namespace dvr::usb {

CDequantTables::CDequantTables(int formatCode, const FormatBlock* custom)
    : intraRounding_(formatCode != kFormatMpeg1 && formatCode != kFormatMpeg2) {
  const bool mpeg12 = formatCode == kFormatMpeg1 || formatCode == kFormatMpeg2;
  for (int q = 1; q < 32; ++q) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const int k = row * 8 + col;
        const double intraWeight = custom ? custom->intraMatrix[k] : mpeg12 ? kMpeg12DefaultIntraMatrix[k] : 16;
        const double interWeight = custom ? custom->nonIntraMatrix[k] : 16;
        const double scale = kDctScale[row] * q * kDctScale[col] * 131072.0;
        intra_[q][col * 8 + row] = static_cast<std::int32_t>(intraWeight * scale);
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
