/*
 * Supplies the input binding and the default parses, which consume nothing and report the current
 * position as done.
 */
#include "codec/bitstream_reader.h"

namespace dvr::usb {

void CBitstreamReader::SetInput(const std::uint8_t* data, std::uint32_t length) {
  bits_.Bind(data, length);
  // Damaged() also tests for overrun, which Bind clears by restarting the consumed count.
  damaged_ = false;
}

std::uint32_t CBitstreamReader::ParseSequenceHeader(std::uint32_t* bits) { return Done(bits); }

std::uint32_t CBitstreamReader::ParseSecondHeader(std::uint32_t* bits, StreamText* text) {
  if (text) text->text[0] = 0;
  return Done(bits);
}

std::uint32_t CBitstreamReader::AlignAndTell(std::uint32_t* bits) { return Done(bits); }

std::uint32_t CBitstreamReader::ParseSequenceEnd(std::uint32_t* bits) { return Done(bits); }

}  // namespace dvr::usb
