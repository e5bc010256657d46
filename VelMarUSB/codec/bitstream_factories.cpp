// The two factories.
#include <new>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "codec/h261_reader.h"
#include "codec/h261_writer.h"
#include "codec/h263_reader.h"
#include "codec/h263_writer.h"
#include "codec/jpeg_writer.h"
#include "codec/mpeg12_reader.h"
#include "codec/mpeg12_writer.h"
#include "codec/mpeg4_reader.h"
#include "codec/mpeg4_writer.h"
#include "codec/raw_reader.h"
#include "codec/raw_writer.h"

namespace dvr::usb {

// The selector is the format block's code byte read as signed. A byte with bit 6 set, such as 68
// (64 + 4), matches no case, so raw input reaches the default whatever its low six bits name.
std::uint32_t CreateBitstreamReader(CBitstreamReader** out, FormatBlock* format, PictureRecord* picture,
                                    CoefficientRecord* coefficients) {
  // This test comes before the pointer is cleared, so after a failure the caller's pointer still
  // holds its old value.
  if (!out || !format || !picture || !coefficients) return kCreateFailed;
  *out = nullptr;
  // Codes that only writers know, such as 5 and 8, fall through to the raw reader too.
  switch (static_cast<std::int8_t>(format->code)) {
    case kFormatMpeg1:
      *out = new (std::nothrow) CMpeg1VideoReader(format, picture, coefficients);
      // Done is returned even when the nothrow allocation gave null, so callers must test the
      // pointer as well as the result.
      return kCreateDone;
    case kFormatMpeg2:
      *out = new (std::nothrow) CMpeg2VideoReader(format, picture, coefficients);
      return kCreateDone;
    case kFormatH261:
      *out = new (std::nothrow) CH261Reader(format, picture, coefficients);
      return kCreateDone;
    case kFormatH263:
      *out = new (std::nothrow) CH263Reader(format, picture, coefficients);
      return kCreateDone;
    case kFormatMpeg4:
      *out = new (std::nothrow) CMpeg4VideoReader(format, picture, coefficients);
      return kCreateDone;
    default:
      *out = new (std::nothrow) CRawReader(format, picture, coefficients);
      return kCreateDone;
  }
}

// The output syntax comes from the code argument, not from format->code, so one format block can
// describe the input while a writer of another syntax shares it. Each writer also receives the
// code as its type.
std::uint32_t CreateBitstreamWriter(CBitstreamWriter** out, FormatBlock* format, PictureRecord* picture,
                                    CoefficientRecord* coefficients, std::int8_t code) {
  if (!out) return kCreateFailed;
  *out = nullptr;
  // The pointer is already null here, unlike in the reader factory, so a failure leaves no stale
  // writer behind.
  if (!format || !picture || !coefficients) return kCreateFailed;
  switch (code) {
    case kFormatMpeg4:
      *out = new (std::nothrow) CMpeg4VideoWriter(code, format, picture, coefficients);
      break;
    case kFormatMpeg4PassThrough:
      *out = new (std::nothrow) CMpeg4PassThroughWriter(code, format, picture, coefficients);
      break;
    case kFormatMpeg1:
      *out = new (std::nothrow) CMpeg1VideoWriter(code, format, picture, coefficients);
      break;
    case kFormatMpeg2:
      *out = new (std::nothrow) CMpeg2VideoWriter(code, format, picture, coefficients);
      break;
    case kFormatH261:
      *out = new (std::nothrow) CH261Writer(code, format, picture, coefficients);
      break;
    case kFormatH263:
      *out = new (std::nothrow) CH263Writer(code, format, picture, coefficients);
      break;
    case kFormatJpeg:
      *out = new (std::nothrow) CJpegWriter(code, format, picture, coefficients);
      break;
    default:
      *out = new (std::nothrow) CRawSyntaxWriter(code, format, picture, coefficients);
      break;
  }
  // A failed allocation is reported in the result here, so done means a usable writer.
  return *out ? kCreateDone : kCreateFailed;
}

}  // namespace dvr::usb
