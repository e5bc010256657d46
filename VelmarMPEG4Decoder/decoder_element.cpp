#include "decoder_element.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "codec/picture_type.h"

#include "picture_size.h"

namespace dvr::gstdec {
namespace {

GST_DEBUG_CATEGORY_STATIC(gDebug);

// What the element adds to the base class; owned by the instance.
struct DecoderState {
  DecoderFactory factory = [](int kind) { return ::CreateDecoder(kind); };
  DecoderHandle decoder;
  PictureSize size;          // 0 x 0 until the caps or the stream give it
  bool open = false;         // decoder opened at `size` and the source caps set
  GstVideoCodecState* input = nullptr;  // the current format (a reference)
  std::atomic<bool> releasePending{false};  // the input was unlinked while a frame was decoded
  std::vector<std::uint8_t> scratch;  // a picture, for output buffers with padded rows
  // A picture that did not decode spoils those predicted from it: they are
  // left out up to the next key picture. The stream fails only when none of
  // its pictures decodes (told at its end).
  bool waitKey = false;
  std::uint64_t decoded = 0, damaged = 0;
  std::string unknownSize;  // why pictures could not even be sized, when that was so

  ~DecoderState() { DropInput(); }
  void DropInput() {
    if (input) gst_video_codec_state_unref(input);
    input = nullptr;
  }
};

}  // namespace
}  // namespace dvr::gstdec

struct GstVelmarMpeg4Decoder {
  GstVideoDecoder parent;
  dvr::gstdec::DecoderState* state;
};

struct GstVelmarMpeg4DecoderClass {
  GstVideoDecoderClass parent_class;
};

G_DEFINE_TYPE(GstVelmarMpeg4Decoder, gst_velmar_mpeg4_decoder, GST_TYPE_VIDEO_DECODER)

namespace dvr::gstdec {
namespace {

using Self = GstVelmarMpeg4Decoder;
#define GST_CAT_DEFAULT gDebug

Self* Cast(GstVideoDecoder* dec) { return reinterpret_cast<Self*>(dec); }

// The sink takes the two codes with or without a size; the source gives
// YUY2 only, the one layout the decoder writes.
GstStaticPadTemplate gSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-avi-unknown, fourcc = (int) { 877677891, 877677897 }"));
GstStaticPadTemplate gSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) YUY2, width = (int) [ 2, 4096 ], height = (int) [ 1, 4096 ], "
                    "framerate = (fraction) [ 0/1, MAX ]"));

void ReleaseDecoder(DecoderState& s) {
  s.decoder.reset();
  s.open = false;
  s.size = {};
  s.releasePending = false;
}

// Drops a picture that could not be decoded, with a warning; the pictures
// after it wait for the next key picture.
GstFlowReturn DropDamaged(GstVideoDecoder* dec, DecoderState& s, GstVideoCodecFrame* frame, std::size_t length) {
  const guint32 number = frame->system_frame_number;
  gst_video_decoder_drop_frame(dec, frame);
  ++s.damaged;
  s.waitKey = true;
  GST_ELEMENT_WARNING(dec, STREAM, DECODE,
                      ("A damaged MPEG-4 picture was dropped; the pictures go on from the next key picture."),
                      ("frame %u of %zu bytes did not decode", number, length));
  return GST_FLOW_OK;
}

void PostDownstreamRefusal(GstVideoDecoder* dec, PictureSize size) {
  GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION,
                    ("Downstream does not take YUY2 pictures of %d x %d: stream not negotiated.", size.width,
                     size.height),
                    (nullptr));
}

// Opens the decoder at `size` and sets the source caps to match; false with
// an error posted when either fails.
bool OpenAt(GstVideoDecoder* dec, DecoderState& s, PictureSize size) {
  if (!s.decoder->Open(size.width, size.height, kPictureYuy2, 0)) {
    GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION,
                      ("The MPEG-4 decoder could not be opened at %d x %d: stream not negotiated.", size.width,
                       size.height),
                      (nullptr));
    s.open = false;
    return false;
  }
  s.size = size;
  GstVideoCodecState* out =
      gst_video_decoder_set_output_state(dec, GST_VIDEO_FORMAT_YUY2, guint(size.width), guint(size.height), s.input);
  gst_video_codec_state_unref(out);
  if (!gst_video_decoder_negotiate(dec)) {
    PostDownstreamRefusal(dec, size);
    s.open = false;
    return false;
  }
  s.open = true;
  return true;
}

// Makes the decoder ready for the current format: a new one when `fresh`
// (or after the input was unlinked), else the one there is; opened at once
// when the format carries the size. False with an error posted.
bool Prepare(GstVideoDecoder* dec, DecoderState& s, bool fresh) {
  if (fresh || s.releasePending.exchange(false)) ReleaseDecoder(s);
  s.open = false;
  if (!s.decoder) {
    s.decoder.reset(s.factory ? s.factory(1) : nullptr);
    if (!s.decoder) {
      GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, ("No MPEG-4 decoder could be made: stream not negotiated."),
                        (nullptr));
      return false;
    }
  }
  const GstStructure* caps = s.input ? gst_caps_get_structure(s.input->caps, 0) : nullptr;
  const SizeResult fromCaps = SizeFromCaps(caps);
  if (!fromCaps.refusal.empty()) {
    GST_ELEMENT_ERROR(dec, STREAM, FORMAT, ("%s", fromCaps.refusal.c_str()), ("caps %" GST_PTR_FORMAT, s.input->caps));
    return false;
  }
  // Without a size in the caps the first frame's sequence header gives it.
  return !fromCaps.size || OpenAt(dec, s, *fromCaps.size);
}

gboolean SetFormat(GstVideoDecoder* dec, GstVideoCodecState* input) {
  DecoderState& s = *Cast(dec)->state;
  const GstStructure* caps = gst_caps_get_structure(input->caps, 0);
  int fourcc = 0;
  if (!caps || !gst_structure_get_int(caps, "fourcc", &fourcc) || (fourcc != kFourccCmp4 && fourcc != kFourccImp4)) {
    GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, ("The stream is neither \"CMP4\" nor \"IMP4\": stream not negotiated."),
                      ("caps %" GST_PTR_FORMAT, input->caps));
    return FALSE;
  }
  s.DropInput();
  s.input = gst_video_codec_state_ref(input);
  // "CMP4" starts afresh with every format; "IMP4" keeps its decoder.
  return Prepare(dec, s, fourcc == kFourccCmp4);
}

// Decodes one frame into `out`; false when no picture came out.
bool DecodeInto(DecoderState& s, const GstMapInfo& in, GstVideoFrame& out) {
  const std::size_t row = std::size_t(s.size.width) * 2;
  const std::size_t bytes = row * std::size_t(s.size.height);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
  auto* dst = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
  if (in.size > UINT32_MAX) return false;
  if (std::size_t(stride) == row && out.map[0].size >= bytes) {
    return s.decoder->Decode(in.data, dst, std::uint32_t(in.size));
  }
  // Rows of another pitch (a downstream pool's): decode whole, then copy.
  s.scratch.resize(bytes);
  if (!s.decoder->Decode(in.data, s.scratch.data(), std::uint32_t(in.size))) return false;
  for (int y = 0; y < s.size.height; ++y)
    std::memcpy(dst + std::size_t(y) * std::size_t(stride), s.scratch.data() + std::size_t(y) * row, row);
  return true;
}

GstFlowReturn HandleFrame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
  DecoderState& s = *Cast(dec)->state;
  // Linked again with the same format: no decoder is kept across the
  // unlinking, so a new one is made.
  if ((s.releasePending || !s.decoder) && !Prepare(dec, s, true)) {
    gst_video_decoder_release_frame(dec, frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  GstMapInfo in;
  if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
    gst_video_decoder_release_frame(dec, frame);
    GST_ELEMENT_ERROR(dec, RESOURCE, READ, ("A compressed frame could not be read."), (nullptr));
    return GST_FLOW_ERROR;
  }
  // Pictures predicted from one that did not decode are left out, up to the
  // next key picture (told by the bitstream: a container's flags may lie).
  if (s.waitKey && !Mpeg4PictureIsIntra(in.data, in.size).value_or(false)) {
    GST_INFO_OBJECT(dec, "frame %u left out: it waits for a key picture", frame->system_frame_number);
    gst_buffer_unmap(frame->input_buffer, &in);
    gst_video_decoder_drop_frame(dec, frame);
    return GST_FLOW_OK;
  }
  if (!s.open) {
    const SizeResult fromStream = SizeFromStream(in.data, in.size);
    if (!fromStream.size && fromStream.missing) {
      // No sequence header here (a picture before the first key picture, or
      // a damaged one): a later key picture may still give the size.
      s.unknownSize = fromStream.refusal;
      const std::size_t length = in.size;
      gst_buffer_unmap(frame->input_buffer, &in);
      return DropDamaged(dec, s, frame, length);
    }
    if (!fromStream.size) {
      gst_buffer_unmap(frame->input_buffer, &in);
      gst_video_decoder_release_frame(dec, frame);
      GST_ELEMENT_ERROR(dec, STREAM, FORMAT, ("%s", fromStream.refusal.c_str()), (nullptr));
      return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!OpenAt(dec, s, *fromStream.size)) {
      gst_buffer_unmap(frame->input_buffer, &in);
      gst_video_decoder_release_frame(dec, frame);
      return GST_FLOW_NOT_NEGOTIATED;
    }
  }
  GstFlowReturn ret = gst_video_decoder_allocate_output_frame(dec, frame);
  if (ret != GST_FLOW_OK) {
    gst_buffer_unmap(frame->input_buffer, &in);
    gst_video_decoder_release_frame(dec, frame);
    if (ret == GST_FLOW_NOT_NEGOTIATED) PostDownstreamRefusal(dec, s.size);
    return ret;
  }
  GstVideoCodecState* outState = gst_video_decoder_get_output_state(dec);
  GstVideoFrame out;
  const bool mapped = outState && gst_video_frame_map(&out, &outState->info, frame->output_buffer, GST_MAP_WRITE);
  bool decoded = false;
  if (mapped) {
    decoded = GST_VIDEO_FRAME_WIDTH(&out) == s.size.width &&
              GST_VIDEO_FRAME_HEIGHT(&out) == s.size.height && DecodeInto(s, in, out);
    gst_video_frame_unmap(&out);
  }
  if (outState) gst_video_codec_state_unref(outState);
  const std::size_t length = in.size;
  gst_buffer_unmap(frame->input_buffer, &in);
  if (decoded) {
    ++s.decoded;
    s.waitKey = false;
    // Downstream sees the caps with the first picture, and may refuse them.
    ret = gst_video_decoder_finish_frame(dec, frame);
    if (ret == GST_FLOW_NOT_NEGOTIATED) PostDownstreamRefusal(dec, s.size);
    return ret;
  }
  return DropDamaged(dec, s, frame, length);
}

// The end of the stream: an error only when not one of its pictures decoded.
GstFlowReturn Finish(GstVideoDecoder* dec) {
  DecoderState& s = *Cast(dec)->state;
  if (s.decoded > 0 || s.damaged == 0) return GST_FLOW_OK;
  if (!s.unknownSize.empty() && !s.open) {
    GST_ELEMENT_ERROR(dec, STREAM, FORMAT, ("%s", s.unknownSize.c_str()), (nullptr));
  } else {
    GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("None of the stream's MPEG-4 pictures could be decoded."),
                      ("%" G_GUINT64_FORMAT " pictures did not decode", s.damaged));
  }
  return GST_FLOW_ERROR;
}

// Every size is taken from upstream (a top-down picture's height is
// negative); what the decoder cannot deliver is refused with its reason when
// the format is set. The base class would narrow the sizes to the source's.
GstCaps* SinkCaps(GstVideoDecoder* dec, GstCaps* filter) {
  GstCaps* caps = gst_pad_get_pad_template_caps(dec->sinkpad);
  if (!filter) return caps;
  GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(caps);
  return both;
}

gboolean Stop(GstVideoDecoder* dec) {
  DecoderState& s = *Cast(dec)->state;
  ReleaseDecoder(s);
  s.DropInput();
  s.waitKey = false;
  s.decoded = s.damaged = 0;
  s.unknownSize.clear();
  return TRUE;
}

// The input was unlinked: its decoder goes (at once unless a frame is being
// decoded, which must not wait on us: then before the next format).
void OnSinkUnlinked(GstPad*, GstPad*, gpointer self) {
  auto* dec = static_cast<GstVideoDecoder*>(self);
  DecoderState& s = *Cast(dec)->state;
  if (g_rec_mutex_trylock(&dec->stream_lock)) {
    ReleaseDecoder(s);
    g_rec_mutex_unlock(&dec->stream_lock);
  } else {
    s.releasePending = true;
  }
}

void Finalize(GObject* object) {
  delete reinterpret_cast<Self*>(object)->state;
  G_OBJECT_CLASS(gst_velmar_mpeg4_decoder_parent_class)->finalize(object);
}

}  // namespace

gboolean RegisterDecoderElement(GstPlugin* plugin) {
  return gst_element_register(plugin, kFactoryName, GST_RANK_PRIMARY, gst_velmar_mpeg4_decoder_get_type());
}

void SetDecoderFactory(GstElement* element, DecoderFactory factory) {
  g_return_if_fail(G_TYPE_CHECK_INSTANCE_TYPE(element, gst_velmar_mpeg4_decoder_get_type()));
  reinterpret_cast<Self*>(element)->state->factory = std::move(factory);
}

}  // namespace dvr::gstdec

static void gst_velmar_mpeg4_decoder_class_init(GstVelmarMpeg4DecoderClass* klass) {
  using namespace dvr::gstdec;
  GST_DEBUG_CATEGORY_INIT(gDebug, kFactoryName, 0, "MPEG-4 decoder of the DVR suite");
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &gSinkTemplate);
  gst_element_class_add_static_pad_template(element, &gSrcTemplate);
  gst_element_class_set_static_metadata(element, kLongName, "Codec/Decoder/Video",
                                        "Decodes the DVR suite's MPEG-4 video (\"CMP4\", \"IMP4\") to YUY2",
                                        "Velmar DVR suite");
  auto* dec = GST_VIDEO_DECODER_CLASS(klass);
  dec->stop = Stop;
  dec->set_format = SetFormat;
  dec->getcaps = SinkCaps;
  dec->handle_frame = HandleFrame;
  dec->finish = Finish;
}

static void gst_velmar_mpeg4_decoder_init(GstVelmarMpeg4Decoder* self) {
  self->state = new dvr::gstdec::DecoderState();
  auto* dec = GST_VIDEO_DECODER(self);
  gst_video_decoder_set_packetized(dec, TRUE);
  g_signal_connect(dec->sinkpad, "unlinked", G_CALLBACK(dvr::gstdec::OnSinkUnlinked), self);
}
