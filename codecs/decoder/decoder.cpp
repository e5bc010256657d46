// Decoder library: one object per stream over libavcodec. Every picture is
// delivered at the opened size and format (scaled when the stream's size
// differs), so callers can rely on a full output buffer of a known size; or,
// on request, as planar 4:2:0 at that size (copied out, or lent to the
// caller without a copy).
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "av_handles.h"

extern "C" {
#include <libavutil/imgutils.h>
}
#include "codec/box_vol.h"
#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "decoder/yuv420_to_bgrx.h"
#include "decoder/yuv420_to_yuy2.h"
#include "log/codec_log.h"

namespace dvr {
namespace {

constexpr int kMaxSide = kDecoderMaxSide;
constexpr std::uint32_t kMaxInput = 64u << 20;  // far above any stored picture

// True when an MPEG-4 picture carries its own layer header (a VOL start code
// 00 00 01 2x before the first picture start code 00 00 01 B6).
bool HasVolHeader(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i + 3 < n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const std::uint8_t code = p[i + 3];
    if (code >= 0x20 && code <= 0x2F) return true;
    if (code == 0xB6) return false;
  }
  return false;
}

// True when a JPEG picture is complete: its end-of-image marker FF D9 sits at
// the end (the decoder would otherwise show a cut picture as if whole).
// Entropy-coded data stuffs every FF, so the marker cannot occur by chance.
bool HasJpegEnd(const std::uint8_t* p, std::size_t n) {
  const std::size_t from = n > 32 ? n - 32 : 0;
  for (std::size_t i = n; i-- > from + 1;)
    if (p[i - 1] == 0xFF && p[i] == 0xD9) return true;
  return false;
}

class Decoder final : public CVelmarDecoder {
 public:
  explicit Decoder(const CodecKindInfo& kind) : kind_(kind) {}

  bool Open(int width, int height, int format, int /*flag*/) override {
    open_ = false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        (format == kPictureYuy2 && width % 2)) {
      CodecLog("decoder kind %d: cannot open %dx%d", kind_.kind, width, height);
      return false;
    }
    if (format != kPictureBgrx && format != kPictureYuy2) {
      CodecLog("decoder kind %d: output format %d unknown", kind_.kind, format);
      return false;
    }
    // The codec context survives a re-open, so a stream goes on decoding at
    // the new output size.
    if (!ctx_ && !CreateContext()) return false;
    if (kind_.bareMpeg4Pictures) vol_ = BuildBoxVolHeader(width, height, kUsbBoxFrameRate);
    width_ = width;
    height_ = height;
    format_ = format;
    bpp_ = format == kPictureBgrx ? 4 : 2;
    sws_.reset();
    planarSws_.reset();
    open_ = true;
    return true;
  }

  bool Decode(const std::uint8_t* input, std::uint8_t* output, std::uint32_t length) override {
    if (!output) return Fail("decode without an open decoder, buffers or data");
    return DecodeInto(input, length, [&] { return Convert(output); });
  }

  bool DecodeYuv420(const std::uint8_t* input, std::uint32_t length, const Yuv420Picture& output) override {
    if (!output.y || !output.u || !output.v) return Fail("decode without an open decoder, buffers or data");
    return DecodeInto(input, length, [&] { return ConvertYuv420(output); });
  }

  bool DecodeYuv420View(const std::uint8_t* input, std::uint32_t length, Yuv420Sink& sink) override {
    return DecodeInto(input, length, [&] { return LendYuv420(sink); });
  }

  void Release() override { delete this; }

 private:
  ~Decoder() override = default;

  // Decodes one picture and hands it to `deliver`, which writes the caller's
  // output; the decoded picture is let go either way.
  template <typename Deliver>
  bool DecodeInto(const std::uint8_t* input, std::uint32_t length, Deliver deliver) {
    if (!open_ || !input || length == 0 || length > kMaxInput) {
      return Fail("decode without an open decoder, buffers or data");
    }
    if (kind_.family == CodecFamily::kMjpeg && !HasJpegEnd(input, length)) {
      return Fail("picture without its end (cut short)");
    }
    // The box never sends a layer header; a stream that has sent its own
    // (pictures re-encoded by our kind 2-3 encoder) keeps it for the P pictures.
    const bool ownVol = kind_.bareMpeg4Pictures && HasVolHeader(input, length);
    const bool addVol = kind_.bareMpeg4Pictures && !streamHasVol_ && !ownVol;
    // libavcodec may read past the end of its input by up to the padding
    // size, so the picture is copied into a zero-padded buffer; one of
    // libavcodec's counted buffers, which it takes a reference to instead of
    // copying the picture again. It is written again only once libavcodec has
    // let it go.
    const std::size_t head = addVol ? vol_.size() : 0;
    const std::size_t need = head + length + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!input_ || std::size_t(input_->size) < need || !av_buffer_is_writable(input_.get())) {
      input_.reset(av_buffer_alloc(need));
      if (!input_) return Fail("no memory for the picture");
    }
    std::uint8_t* data = input_->data;
    if (head) std::memcpy(data, vol_.data(), head);
    std::memcpy(data + head, input, length);
    std::memset(data + head + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = av_buffer_ref(input_.get());
    if (!packet_->buf) return Fail("no memory for the picture");
    packet_->data = data;
    packet_->size = static_cast<int>(head + length);
    char err[AV_ERROR_MAX_STRING_SIZE];
    int rc = avcodec_send_packet(ctx_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (rc < 0) return Fail(AvErrorText(rc, err));
    rc = avcodec_receive_frame(ctx_.get(), frame_.get());
    if (rc < 0) return Fail(AvErrorText(rc, err));
    const bool damaged = frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT);
    const bool ok = !damaged && deliver();
    av_frame_unref(frame_.get());
    if (!ok) return Fail(damaged ? "damaged picture" : "picture could not be converted");
    if (ownVol) streamHasVol_ = true;  // only a header that decoded counts
    return true;
  }

  bool CreateContext() {
    const bool mjpeg = kind_.family == CodecFamily::kMjpeg;
    const AVCodec* codec = avcodec_find_decoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    CodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!ctx || !frame || !packet) {
      CodecLog("decoder kind %d: no codec or memory", kind_.kind);
      return false;
    }
    ctx->thread_count = 1;  // one picture in, one picture out
    char err[AV_ERROR_MAX_STRING_SIZE];
    if (int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0) {
      CodecLog("decoder kind %d: open failed: %s", kind_.kind, AvErrorText(rc, err));
      return false;
    }
    ctx_ = std::move(ctx);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    return true;
  }

  bool Fail(const char* what) {
    if (CodecLogWorthy(++failures_)) CodecLog("decoder kind %d: %s", kind_.kind, what);
    return false;
  }

  // Converts the decoded picture straight into `output` at the opened size,
  // in the kind's row order (bottom-up rows are written through a negative
  // stride, so no second copy is made). The converter is made, and the
  // decoded picture checked, before anything is written: a failure leaves
  // `output` as it was.
  bool Convert(std::uint8_t* output) {
    const auto src = static_cast<AVPixelFormat>(frame_->format);
    if (frame_->width <= 0 || frame_->height <= 0 || src == AV_PIX_FMT_NONE) return false;
    const AVPixelFormat dst = format_ == kPictureBgrx ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUYV422;
    const bool srcFull = frame_->color_range == AVCOL_RANGE_JPEG;
    const int row = width_ * bpp_;
    const bool bottomUp = format_ == kPictureBgrx && kind_.decodedBgrxBottomUp;
    std::uint8_t* first = bottomUp ? output + std::size_t(row) * std::size_t(height_ - 1) : output;
    // MPEG-4 at the opened size, the playback's every frame: our own
    // converter where it is the faster.
    if (dst == AV_PIX_FMT_BGR0 && src == AV_PIX_FMT_YUV420P && !srcFull && frame_->width == width_ &&
        frame_->height == height_ && Yuv420ToBgrxFast()) {
      const Yuv420Source in{frame_->data[0],     frame_->data[1],     frame_->data[2],
                            frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
      Yuv420ToBgrx(in, width_, height_, first, bottomUp ? -row : row);
      return true;
    }
    // MPEG-4 at the opened size into YUY2, the players' element's every
    // frame: a straight repacking, no scaling pass.
    if (dst == AV_PIX_FMT_YUYV422 && src == AV_PIX_FMT_YUV420P && !srcFull && frame_->width == width_ &&
        frame_->height == height_) {
      const Yuv420Source in{frame_->data[0],     frame_->data[1],     frame_->data[2],
                            frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
      Yuv420ToYuy2(in, width_, height_, output, row);
      return true;
    }
    // libswscale's own cache never hits for BGR0 (it keeps BGRA inside), so
    // the converter is made again only when the decoded picture changes.
    const ScalerInput in{frame_->width, frame_->height, src, srcFull};
    if (!sws_ || !(in == scalerInput_)) {
      sws_.reset(MakeScaler(sws_.release(), in.width, in.height, src, srcFull, width_, height_, dst,
                            dst == AV_PIX_FMT_BGR0));
      scalerInput_ = in;
    }
    if (!sws_) return false;
    if (width_ % 16 == 0) {
      std::uint8_t* out[4] = {first, nullptr, nullptr, nullptr};
      int stride[4] = {bottomUp ? -row : row, 0, 0, 0};
      return sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, frame_->height, out, stride) == height_;
    }
    // libswscale's vector rows run up to 16 pixels past a row of another
    // width: over the next row, and past the end of the last. Rows go top-down
    // into a padded picture of our own (each overrun is written over by the
    // next row), then into `output` in the kind's order.
    padded_.resize(std::size_t(row) * std::size_t(height_) + 256);
    std::uint8_t* out[4] = {padded_.data(), nullptr, nullptr, nullptr};
    int stride[4] = {row, 0, 0, 0};
    if (sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, frame_->height, out, stride) != height_) return false;
    for (int y = 0; y < height_; ++y)
      std::memcpy(output + std::size_t(row) * std::size_t(bottomUp ? height_ - 1 - y : y),
                  padded_.data() + std::size_t(row) * std::size_t(y), std::size_t(row));
    return true;
  }

  // The decoded picture as planar 4:2:0 at the opened size: copied plane by
  // plane when it already is that (MPEG-4 at its own size), else converted.
  bool ConvertYuv420(const Yuv420Picture& output) {
    const auto src = static_cast<AVPixelFormat>(frame_->format);
    if (frame_->width <= 0 || frame_->height <= 0 || src == AV_PIX_FMT_NONE) return false;
    const bool srcFull = frame_->color_range == AVCOL_RANGE_JPEG;
    std::uint8_t* out[4] = {output.y, output.u, output.v, nullptr};
    int stride[4] = {output.yStride, output.uStride, output.vStride, 0};
    if (src == AV_PIX_FMT_YUV420P && !srcFull && frame_->width == width_ && frame_->height == height_) {
      const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
      av_image_copy_plane(out[0], stride[0], frame_->data[0], frame_->linesize[0], width_, height_);
      av_image_copy_plane(out[1], stride[1], frame_->data[1], frame_->linesize[1], cw, ch);
      av_image_copy_plane(out[2], stride[2], frame_->data[2], frame_->linesize[2], cw, ch);
      return true;
    }
    const ScalerInput in{frame_->width, frame_->height, src, srcFull};
    if (!planarSws_ || !(in == planarInput_)) {
      planarSws_.reset(MakeScaler(planarSws_.release(), in.width, in.height, src, srcFull, width_, height_,
                                  AV_PIX_FMT_YUV420P, false));
      planarInput_ = in;
    }
    return planarSws_ &&
           sws_scale(planarSws_.get(), frame_->data, frame_->linesize, 0, frame_->height, out, stride) == height_;
  }

  // The decoded picture lent as planar 4:2:0 at the opened size.
  bool LendYuv420(Yuv420Sink& sink) {
    const auto src = static_cast<AVPixelFormat>(frame_->format);
    if (src == AV_PIX_FMT_YUV420P && frame_->color_range != AVCOL_RANGE_JPEG && frame_->width == width_ &&
        frame_->height == height_) {
      return sink.Take({frame_->data[0], frame_->data[1], frame_->data[2], frame_->linesize[0], frame_->linesize[1],
                        frame_->linesize[2], width_, height_});
    }
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    const std::size_t luma = std::size_t(width_) * std::size_t(height_), chroma = std::size_t(cw) * std::size_t(ch);
    planes_.resize(luma + 2 * chroma + 256);  // libswscale's rows may run past a plane's end
    const Yuv420Picture own{planes_.data(), planes_.data() + luma, planes_.data() + luma + chroma, width_, cw, cw};
    return ConvertYuv420(own) &&
           sink.Take({own.y, own.u, own.v, own.yStride, own.uStride, own.vStride, width_, height_});
  }

  const CodecKindInfo& kind_;
  CodecContextPtr ctx_;
  FramePtr frame_;
  PacketPtr packet_;
  SwsPtr sws_;
  // What sws_ was made for; Open() drops it with the output size.
  struct ScalerInput {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool full = false;
    bool operator==(const ScalerInput&) const = default;
  } scalerInput_;
  SwsPtr planarSws_;  // the same for planar 4:2:0 output
  ScalerInput planarInput_;
  std::vector<std::uint8_t> vol_;
  BufferPtr input_;  // the padded picture handed to libavcodec
  std::vector<std::uint8_t> padded_;  // converted rows of widths libswscale overruns
  std::vector<std::uint8_t> planes_;  // a lent picture converted to the opened size
  bool open_ = false;
  bool streamHasVol_ = false;
  int width_ = 0, height_ = 0, format_ = kPictureBgrx, bpp_ = 4;
  unsigned long failures_ = 0;
};

}  // namespace
}  // namespace dvr

extern "C" dvr::CVelmarDecoder* CreateDecoder(int kind) {
  const dvr::CodecKindInfo* info = dvr::FindCodecKind(kind);
  if (!info) {
    dvr::CodecLog("no decoder for kind %d", kind);
    return nullptr;
  }
  dvr::QuietFfmpegLog();
  return new (std::nothrow) dvr::Decoder(*info);
}
