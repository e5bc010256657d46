/*
 * Reads a picture size from caps fields or from the bytes of a frame and puts both through one
 * check, so either source meets the same limits.
 */
#include "picture_size.h"

#include <cstdlib>

#include "codec/velmar_codec.h"
#include "codec/vol_size.h"

namespace dvr::gstdec {
namespace {

// Only the width has to be even, since YUY2 stores pixels in pairs along a row. The height loses
// its sign before the test, so -576 is judged as 576, while 0 is refused.
SizeResult Checked(long width, long height, const char* source) {
  height = std::labs(height);
  if (width <= 0 || height <= 0 || width > kDecoderMaxSide || height > kDecoderMaxSide || width % 2) {
    return {std::nullopt, std::string("The picture size ") + std::to_string(width) + " x " + std::to_string(height) +
                              " that " + source + " declares cannot be decoded (even widths up to " +
                              std::to_string(kDecoderMaxSide) + " and heights up to " +
                              std::to_string(kDecoderMaxSide) + " can)."};
  }
  return {PictureSize{int(width), int(height)}, {}};
}

}  // namespace

SizeResult SizeFromCaps(const GstStructure* caps) {
  int width = 0, height = 0;
  // With either field absent the result is empty: no size, no refusal text, and missing still
  // false.
  if (!caps || !gst_structure_get_int(caps, "width", &width) || !gst_structure_get_int(caps, "height", &height))
    return {};
  return Checked(width, height, "the stream's format");
}

SizeResult SizeFromStream(const std::uint8_t* frame, std::size_t length) {
  const std::optional<VolSize> vol = ReadVolSize(frame, length);
  if (!vol) {
    // The last value sets missing, which tells this case from a header whose size Checked refuses.
    return {std::nullopt,
            "The picture size is unknown: neither the stream's format nor an MPEG-4 sequence header at the start "
            "of the stream gives it.",
            true};
  }
  return Checked(vol->width, vol->height, "the stream's sequence header");
}

}  // namespace dvr::gstdec
