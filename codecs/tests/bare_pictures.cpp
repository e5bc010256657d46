/*
 * Encodes a run of UYVY pictures as MPEG-4 with libavcodec and cuts each packet down to its
 * picture start code and what follows. One encoder context serves the whole run, so a picture that
 * is not intra needs the ones before it decoded first. The start code stays in place because the
 * intra check reads the bits right behind it.
 */
#include "bare_pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "codec/codec_kinds.h"

namespace dvr::test {

std::vector<Bytes> BarePictures(int w, int h, int count, bool boxFill, int gop, UyvySource source) {
  if (!source) source = [w, h](int t) { return MakeUyvy(w, h, t); };
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) return {};
  ctx->width = w;
  ctx->height = h;
  // The denominator becomes the stream's time resolution, which sets the width of the time field
  // in each picture header; a decoder given another resolution would misread the pictures.
  ctx->time_base = AVRational{1001, kUsbBoxTimeResolution};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = gop;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 4;
  std::vector<Bytes> out;
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = w;
  frame->height = h;
  av_frame_get_buffer(frame, 0);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  AVPacket* pkt = av_packet_alloc();
  for (int t = 0; t < count; ++t) {
    const Bytes src = source(t);
    const std::uint8_t* in[4] = {src.data()};
    int stride[4] = {w * 2};
    av_frame_make_writable(frame);
    sws_scale(sws, in, stride, 0, h, frame->data, frame->linesize);
    frame->pts = t;
    if (avcodec_send_frame(ctx, frame) != 0 || avcodec_receive_packet(ctx, pkt) != 0) {
      // One failure empties the whole result, so a caller never gets a shortened run.
      out.clear();
      break;
    }
    Bytes p(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
    std::size_t vop = 0;  // drop VOS, VO, VOL, GOV and user data
    while (vop + 4 <= p.size() && !(p[vop] == 0 && p[vop + 1] == 0 && p[vop + 2] == 1 && p[vop + 3] == 0xB6)) ++vop;
    p.erase(p.begin(), p.begin() + vop);
    if (boxFill && !p.empty()) {
      // The box ends a picture with zero bits and a single one bit, and adds
      // nothing when aligned, where the standard stuffs '0' and ones.
      std::uint8_t& last = p.back();
      int ones = 0;
      while (ones < 8 && (last >> ones) & 1) ++ones;
      // 0x7F is a whole byte of stuffing and goes. Otherwise the closing ones and the zero before
      // them are cleared and the last bit set: 0xB7 has three ones, the mask clears four bits to
      // 0xB0, and the result is 0xB1.
      if (last == 0x7F) p.pop_back();
      else last = static_cast<std::uint8_t>((last & ~((2u << ones) - 1)) | 1u);
    }
    out.push_back(std::move(p));
  }
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

// Needs the start code at the very front. A next byte of 0x10 gives 0, intra; 0x50 gives 1,
// predicted.
bool IsIntraPicture(const Bytes& picture) {
  // vop_coding_type: the two bits after the start code; 0 is intra.
  return picture.size() > 4 && picture[3] == 0xB6 && (picture[4] >> 6) == 0;
}

}  // namespace dvr::test
