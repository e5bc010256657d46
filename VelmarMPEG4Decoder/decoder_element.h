#pragma once
// The media-framework element that lets players decode the suite's MPEG-4
// video ("CMP4" and "IMP4" AVI streams) into YUY2 pictures through our own
// Decoder library.
#include <gst/gst.h>

#include <functional>

#include "codec/velmar_codec.h"

namespace dvr::gstdec {

inline constexpr char kFactoryName[] = "velmarmpeg4decoder";
inline constexpr char kLongName[] = "VelmarMPEG4Decoder";

// The AVI codes the element takes, as avidemux hands them on (the four
// characters read as a little-endian 32-bit number).
inline constexpr int kFourccCmp4 = 0x34504D43;  // "CMP4": a new decoder for every format
inline constexpr int kFourccImp4 = 0x34504D49;  // "IMP4": the decoder is kept

// Registers the element with `plugin`; with a null plugin, for this process
// only (tests).
gboolean RegisterDecoderElement(GstPlugin* plugin);

// Makes the element's decoder objects (CreateDecoder unless replaced, for
// tests). Set while the element is not streaming.
using DecoderFactory = std::function<CVelmarDecoder*(int kind)>;
void SetDecoderFactory(GstElement* element, DecoderFactory factory);

}  // namespace dvr::gstdec
