// Encoder library: one object per stream, MJPEG or MPEG-4 by kind, over
// libavcodec. Pictures arrive as UYVY (capture layout) or 32-bit BGRX and are
// converted once into the codec's planar format: BGRX for MPEG-4 by our own
// converter, everything else with libswscale. Planar 4:2:0 pictures (the
// export's stamped MPEG-4) are copied in as they are.
#include <cstring>
#include <new>

#include "av_handles.h"

extern "C" {
#include <libavutil/imgutils.h>
}
#include "encoder/bgrx_to_yuv420.h"
#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "log/codec_log.h"

namespace dvr {
namespace {

// Caps a BGRX picture at 4096 x 4096 x 4 bytes, 64 MiB, so strides and sizes stay well inside int.
constexpr int kMaxSide = 4096;

// One stream's encoder. Open builds the codec, each encode turns one picture into one packet and
// returns a token, and EndEncode takes that token back. Nothing here locks, so calls on one object
// must not overlap.
class Encoder final : public CVelmarEncoder {
 public:
  explicit Encoder(const CodecKindInfo& kind) : kind_(kind) {}

  // Builds everything in locals and moves it into the members only once nothing more can fail. The
  // old stream is closed first, so a failed Open leaves the object closed and encodes are refused.
  // The key-frame interval and the time stamps carry over from one Open to the next.
  bool Open(int width, int height, int quality, int format, int /*reserved*/) override {
    Close();
    // Both sides must be even because 4:2:0 halves them for chroma and the converter works on
    // pairs of rows.
    if (width < 16 || height < 16 || width > kMaxSide || height > kMaxSide || width % 2 || height % 2) {
      CodecLog("encoder kind %d: cannot open %dx%d", kind_.kind, width, height);
      return false;
    }
    // Format 0 is accepted and treated as UYVY further down.
    if (format != 0 && format != kPictureUyvy && format != kPictureBgrx) {
      CodecLog("encoder kind %d: input format %d unknown", kind_.kind, format);
      return false;
    }
    const bool mjpeg = kind_.family == CodecFamily::kMjpeg;
    const AVCodec* codec = avcodec_find_encoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    CodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!ctx || !frame || !packet) {
      CodecLog("encoder kind %d: no codec or memory", kind_.kind);
      return false;
    }
    const int q = QuantiserForQuality(quality);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 30};
    ctx->pix_fmt = mjpeg ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    ctx->color_range = mjpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // One thread and no B-frames keep the codec from holding pictures back; EncodeFrom counts on a
    // packet straight after each picture.
    ctx->thread_count = 1;
    ctx->max_b_frames = 0;
    // 600 lies above the largest interval SetOption takes, 300.
    ctx->gop_size = mjpeg ? 1 : 600;  // key frames are placed by Encode
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * q;
    // Equal limits pin every picture to the one quantiser, whatever its content.
    ctx->qmin = ctx->qmax = q;
    char err[AV_ERROR_MAX_STRING_SIZE];
    if (int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
      CodecLog("encoder kind %d: open failed: %s", kind_.kind, AvErrorText(rc, err));
      return false;
    }
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    frame->color_range = ctx->color_range;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
      CodecLog("encoder kind %d: no memory for %dx%d", kind_.kind, width, height);
      return false;
    }
    inputFormat_ = format == kPictureBgrx ? kPictureBgrx : kPictureUyvy;
    const AVPixelFormat src = inputFormat_ == kPictureBgrx ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_UYVY422;
    // Only BGRX into 4:2:0 takes our converter. BGRX into MJPEG's 4:2:2 and all UYVY still need
    // the scaler, so a null sws_ is normal exactly when this is true.
    ownConverter_ = inputFormat_ == kPictureBgrx && ctx->pix_fmt == AV_PIX_FMT_YUV420P;
    // RGB input is full range by nature; UYVY from the capture is video range.
    SwsPtr sws(ownConverter_ ? nullptr
                             : MakeScaler(nullptr, width, height, src, inputFormat_ == kPictureBgrx, width,
                                          height, ctx->pix_fmt, mjpeg));
    if (!sws && !ownConverter_) {
      CodecLog("encoder kind %d: no converter for %dx%d", kind_.kind, width, height);
      return false;
    }
    ctx_ = std::move(ctx);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    sws_ = std::move(sws);
    width_ = width;
    height_ = height;
    sinceKey_ = 0;
    // A fresh codec context has no earlier picture to predict from, so the first one is asked for
    // as a key frame.
    needKey_ = true;
    pending_ = 0;
    return true;
  }

  // The conversion is passed as a callable that runs only after the checks, so Convert never sees
  // a null input.
  int Encode(const std::uint8_t* input, std::uint8_t* output, std::size_t capacity, std::uint32_t* size,
             std::uint8_t* keyFrame, int forceKeyFrame) override {
    return EncodeFrom(input != nullptr, [&] { Convert(input); }, output, capacity, size, keyFrame, forceKeyFrame);
  }

  int EncodeYuv420(const Yuv420Picture& input, std::uint8_t* output, std::size_t capacity, std::uint32_t* size,
                   std::uint8_t* keyFrame, int forceKeyFrame) override {
    // MJPEG streams are 4:2:2 and have twice as many chroma rows as this input would fill. A
    // closed encoder passes this test and is refused in EncodeFrom instead.
    if (ctx_ && ctx_->pix_fmt != AV_PIX_FMT_YUV420P) {
      if (size) *size = 0;
      if (keyFrame) *keyFrame = 0;
      Fail("planar 4:2:0 pictures for a stream of another layout");
      return 0;
    }
    const bool given = input.y && input.u && input.v;
    return EncodeFrom(given, [&] { CopyYuv420(input); }, output, capacity, size, keyFrame, forceKeyFrame);
  }

  // Each token is good once: a second call finds 0 pending and fails. Encoding again first
  // replaces the pending token, after which the older one is refused.
  bool EndEncode(int value) override {
    if (value == 0 || value != pending_) {
      CodecLog("encoder kind %d: end of encode %d does not match %d", kind_.kind, value, pending_);
      return false;
    }
    pending_ = 0;
    return true;
  }

  // The destructor is private, so this is how a caller frees the object; it must not be touched
  // afterwards.
  void Release() override { delete this; }

  // Takes effect from the next picture; 1 makes every picture a key frame.
  bool SetOption(int value) override {
    if (value < 1 || value > 300) {
      CodecLog("encoder kind %d: key-frame interval %d refused", kind_.kind, value);
      return false;
    }
    interval_ = value;
    return true;
  }

 private:
  ~Encoder() override = default;

  void Close() {
    sws_.reset();
    packet_.reset();
    frame_.reset();
    ctx_.reset();
  }

  // Counts over the object's whole life: failures 1 to 5 are logged, then the 1000th, the 2000th
  // and so on.
  void Fail(const char* what) {
    if (CodecLogWorthy(++failures_)) CodecLog("encoder kind %d: %s", kind_.kind, what);
  }

  // Fills the encoder's picture through `fill` and encodes it.
  template <typename Fill>
  int EncodeFrom(bool given, Fill fill, std::uint8_t* output, std::size_t capacity, std::uint32_t* size,
                 std::uint8_t* keyFrame, int forceKeyFrame) {
    // Cleared before any check, so a caller that ignores the result still finds a size of zero
    // after a failure.
    if (size) *size = 0;
    if (keyFrame) *keyFrame = 0;
    if (!ctx_ || !given || !output || !size || !keyFrame) {
      Fail("encode without an open encoder or buffers");
      return 0;
    }
    // The codec may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(frame_.get()) < 0) {
      Fail("picture buffer not writable");
      return 0;
    }
    fill();
    // With an interval of 3, sinceKey_ is 0 after a key frame, then 1, then 2; the next picture
    // sees 2 + 1 >= 3 and becomes the key, so every third one is.
    const bool wantKey = needKey_ || forceKeyFrame || sinceKey_ + 1 >= interval_;
    frame_->pict_type = wantKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Advances even if the encode then fails, so time stamps keep rising and none is used twice.
    frame_->pts = pts_++;
    char err[AV_ERROR_MAX_STRING_SIZE];
    if (int rc = avcodec_send_frame(ctx_.get(), frame_.get()); rc < 0) {
      Fail(AvErrorText(rc, err));
      return 0;
    }
    if (int rc = avcodec_receive_packet(ctx_.get(), packet_.get()); rc < 0) {
      Fail(AvErrorText(rc, err));
      return 0;
    }
    // Read from the packet, not from wantKey, since the codec may choose a key frame by itself.
    const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    const std::size_t n = static_cast<std::size_t>(packet_->size);
    if (n > capacity || n > UINT32_MAX) {
      av_packet_unref(packet_.get());
      // The encoder's reference now holds a picture nobody stored; start the
      // next one afresh so that decoders never predict from it.
      needKey_ = true;
      CodecLog("encoder kind %d: picture of %zu bytes does not fit %zu", kind_.kind, n, capacity);
      return 0;
    }
    std::memcpy(output, packet_->data, n);
    av_packet_unref(packet_.get());
    *size = static_cast<std::uint32_t>(n);
    *keyFrame = key ? 1 : 0;
    // Cleared only once the picture has reached the caller, so a failed attempt leaves the request
    // standing for the next one.
    needKey_ = false;
    sinceKey_ = key ? 0 : sinceKey_ + 1;
    if (++token_ <= 0) token_ = 1;
    pending_ = token_;
    return pending_;
  }

  void Convert(const std::uint8_t* input) {
    const std::uint8_t* src[4] = {input, nullptr, nullptr, nullptr};
    int stride[4] = {width_ * 2, 0, 0, 0};
    if (inputFormat_ == kPictureBgrx) {
      stride[0] = width_ * 4;
      // For 352x240 the start moves to byte 239 x 1408 = 336512 and the stride becomes -1408,
      // which turns the picture upright without a copy.
      if (kind_.encoderBgrxBottomUp) {  // last row first
        src[0] = input + static_cast<std::size_t>(height_ - 1) * stride[0];
        stride[0] = -stride[0];
      }
    }
    if (ownConverter_) {
      const Yuv420Planes planes{frame_->data[0],     frame_->data[1],     frame_->data[2],
                                frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
      BgrxToYuv420(src[0], stride[0], width_, height_, planes);
      return;
    }
    sws_scale(sws_.get(), src, stride, 0, height_, frame_->data, frame_->linesize);
  }

  // The samples are not converted, so they must already be in the stream's video range. Strides on
  // the two sides may differ.
  void CopyYuv420(const Yuv420Picture& in) {
    const int cw = width_ / 2, ch = height_ / 2;
    av_image_copy_plane(frame_->data[0], frame_->linesize[0], in.y, in.yStride, width_, height_);
    av_image_copy_plane(frame_->data[1], frame_->linesize[1], in.u, in.uStride, cw, ch);
    av_image_copy_plane(frame_->data[2], frame_->linesize[2], in.v, in.vStride, cw, ch);
  }

  // Only a reference is kept, so the table entry must outlive the encoder.
  const CodecKindInfo& kind_;
  CodecContextPtr ctx_;
  FramePtr frame_;
  PacketPtr packet_;
  SwsPtr sws_;
  int width_ = 0, height_ = 0;
  int inputFormat_ = kPictureUyvy;
  bool ownConverter_ = false;
  int interval_ = kDefaultKeyInterval;
  int sinceKey_ = 0;  // pictures since the last key frame
  bool needKey_ = true;
  std::int64_t pts_ = 0;
  // The last token handed out, and the one EndEncode still waits for (0 when there is none).
  int token_ = 0, pending_ = 0;
  unsigned long failures_ = 0;
};

}  // namespace

}  // namespace dvr

// Null for an unknown kind or when memory runs out. The object comes back closed: call Open before
// encoding, and Release to free it.
extern "C" dvr::CVelmarEncoder* CreateEncoder(int kind) {
  const dvr::CodecKindInfo* info = dvr::FindCodecKind(kind);
  if (!info) {
    dvr::CodecLog("no encoder for kind %d", kind);
    return nullptr;
  }
  dvr::QuietFfmpegLog();
  return new (std::nothrow) dvr::Encoder(*info);
}
