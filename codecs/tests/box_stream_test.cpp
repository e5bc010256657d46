// The USB capture box's pictures carry no layer header. A standard MPEG-4
// stream at the box's time resolution, stripped of everything before each
// picture start code, stands in for the box and must decode through kind 2.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "test_pictures.h"

namespace dvr {
namespace {

using test::Bytes;

// Encodes `count` pictures with libavcodec directly, as the box would send them.
std::vector<Bytes> BarePictures(int w, int h, int count, bool boxFill) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = w;
  ctx->height = h;
  ctx->time_base = AVRational{1001, kUsbBoxTimeResolution};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = 10;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 4;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = w;
  frame->height = h;
  av_frame_get_buffer(frame, 0);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  AVPacket* pkt = av_packet_alloc();
  std::vector<Bytes> out;
  for (int t = 0; t < count; ++t) {
    const Bytes src = test::MakeUyvy(w, h, t);
    const std::uint8_t* in[4] = {src.data()};
    int stride[4] = {w * 2};
    av_frame_make_writable(frame);
    sws_scale(sws, in, stride, 0, h, frame->data, frame->linesize);
    frame->pts = t;
    EXPECT_EQ(avcodec_send_frame(ctx, frame), 0);
    EXPECT_EQ(avcodec_receive_packet(ctx, pkt), 0);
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

TEST(BoxStream, BarePicturesDecodeThroughTheBoxKind) {
  for (bool boxFill : {false, true}) {
    const int w = 352, h = 240;
    const auto pictures = BarePictures(w, h, 14, boxFill);
    DecoderHandle dec(CreateDecoder(2));
    ASSERT_TRUE(dec->Open(w, h, kPictureBgrx, 1));
    Bytes out(w * h * 4);
    // A damaged picture that looks like it brings its own layer header must
    // not stop the decoder from supplying the box's.
    const Bytes fakeVol = {0, 0, 1, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0xB6, 0xFF};
    EXPECT_FALSE(dec->Decode(fakeVol.data(), out.data(), fakeVol.size()));
    for (int t = 0; t < 14; ++t) {
      ASSERT_GE(pictures[t].size(), 4u);
      ASSERT_EQ(pictures[t][3], 0xB6);  // really bare
      ASSERT_TRUE(dec->Decode(pictures[t].data(), out.data(), pictures[t].size())) << t << " fill " << boxFill;
      // Kind 2 rows come top-down.
      EXPECT_GT(test::PsnrBgrx(out, test::UyvyToBgrx(test::MakeUyvy(w, h, t), w, h)), 30.0) << t;
    }
  }
}

TEST(BoxStream, BarePicturesNeedTheSuppliedHeader) {
  // The same pictures through the plain MPEG-4 kind have no layer to decode with.
  const auto pictures = BarePictures(176, 144, 1, false);
  DecoderHandle dec(CreateDecoder(1));
  ASSERT_TRUE(dec->Open(176, 144, kPictureBgrx, 1));
  Bytes out(176 * 144 * 4, 0x11);
  EXPECT_FALSE(dec->Decode(pictures[0].data(), out.data(), pictures[0].size()));
}

}  // namespace
}  // namespace dvr
