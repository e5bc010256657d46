#pragma once
// Where the element takes its picture size from: the caps when they carry
// one, else the sequence header at the start of the stream. A size the
// decoder cannot deliver as YUY2 is refused with the reason.
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dvr::gstdec {

struct PictureSize {
  int width = 0;
  int height = 0;  // always positive: a negative (top-down) height is taken as its absolute value
};

struct SizeResult {
  std::optional<PictureSize> size;
  std::string refusal;   // why there is none (empty with a size)
  bool missing = false;  // nothing declared a size (rather than one the decoder cannot take)
};

// The size the caps' "width" and "height" give, or nothing when they do not
// carry both; a refusal when they carry one the decoder cannot take.
SizeResult SizeFromCaps(const GstStructure* caps);

// The size the layer header at the start of a frame declares, or a refusal.
SizeResult SizeFromStream(const std::uint8_t* frame, std::size_t length);

}  // namespace dvr::gstdec
