#pragma once
// Owning handles for the FFmpeg objects the codec libraries hold.
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace dvr {

struct AvFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwsContext* s) const { sws_freeContext(s); }
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvFree>;
using FramePtr = std::unique_ptr<AVFrame, AvFree>;
using PacketPtr = std::unique_ptr<AVPacket, AvFree>;
using SwsPtr = std::unique_ptr<SwsContext, AvFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, AvFree>;

// A converter between two picture layouts. The old full-range ("J") formats
// are named by their plain format plus a full-range flag, which keeps the
// range explicit and libswscale quiet.
inline SwsContext* MakeScaler(SwsContext* old, int srcW, int srcH, AVPixelFormat src, bool srcFull,
                              int dstW, int dstH, AVPixelFormat dst, bool dstFull) {
  auto plain = [](AVPixelFormat f, bool& full) {
    switch (f) {
      case AV_PIX_FMT_YUVJ420P: full = true; return AV_PIX_FMT_YUV420P;
      case AV_PIX_FMT_YUVJ422P: full = true; return AV_PIX_FMT_YUV422P;
      case AV_PIX_FMT_YUVJ444P: full = true; return AV_PIX_FMT_YUV444P;
      case AV_PIX_FMT_YUVJ440P: full = true; return AV_PIX_FMT_YUV440P;
      default: return f;
    }
  };
  src = plain(src, srcFull);
  dst = plain(dst, dstFull);
  SwsContext* s = sws_getCachedContext(old, srcW, srcH, src, dstW, dstH, dst, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
  if (!s) return nullptr;
  int* inv = nullptr;
  int* table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(s, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                               &saturation) >= 0 &&
      (srcRange != int(srcFull) || dstRange != int(dstFull))) {
    sws_setColorspaceDetails(s, inv, srcFull, table, dstFull, brightness, contrast, saturation);
  }
  return s;
}

// FFmpeg's own notes (concealment details and the like) would flood stderr on
// a damaged stream; failures are reported through CodecLog instead.
inline void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Text of an FFmpeg error code.
inline const char* AvErrorText(int err, char (&buf)[AV_ERROR_MAX_STRING_SIZE]) {
  av_strerror(err, buf, sizeof buf);
  return buf;
}

}  // namespace dvr
