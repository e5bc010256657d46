#pragma once
// The codec interface every program uses: an encoder and a decoder object per
// stream, made by kind (see codec_kinds.h) and used only through these
// operations. The objects come from the Encoder and Decoder libraries in
// codecs/; link `Encoder` for CreateEncoder and `Decoder` for CreateDecoder.
//
// Calling order: create, SetOption and Open (encoder), then any number of
// Encode/EndEncode pairs or Decode calls, then Release. An open object may be
// opened again with new values and goes on at those.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dvr {

// Raw picture layouts named by Open's format argument.
enum CodecPictureFormat : int {
  kPictureYuy2 = 0,  // decoder output: packed 4:2:2 Y0 U Y1 V, rows top-down
  kPictureUyvy = 1,  // encoder input: packed 4:2:2 U Y0 V Y1 (the capture layout), top-down
  kPictureBgrx = 3,  // 32-bit pixels B G R X; row order per kind (codec_kinds.h)
};

// A planar 4:2:0 picture in video range (BT.601), rows top-down, in buffers
// the caller owns: luma width x height, each chroma plane half that each way.
// The export's stamped path hands pictures from decoder to encoder in it, so
// that nothing is turned into 32-bit pixels and back.
struct Yuv420Picture {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  int yStride = 0, uStride = 0, vStride = 0;
};

// A decoded picture lent to a sink for the length of one call, in the same
// layout as Yuv420Picture, read-only.
struct Yuv420View {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  int yStride = 0, uStride = 0, vStride = 0;
  int width = 0, height = 0;
};

class Yuv420Sink {
 public:
  // Uses the picture before returning; false when it could not.
  virtual bool Take(const Yuv420View& picture) = 0;

 protected:
  ~Yuv420Sink() = default;
};

class CVelmarEncoder {
 public:
  // width, height: picture size (even, 16..4096). quality: 0-30, higher is
  // better; it selects one fixed quantiser (QuantiserForQuality). format: the
  // input layout, kPictureUyvy (also 0, the network server's low mode) or
  // kPictureBgrx. reserved: callers pass 1. False on failure (logged).
  virtual bool Open(int width, int height, int quality, int format, int reserved) = 0;

  // Encodes one picture of width x height (2 bytes a pixel for UYVY, 4 for
  // BGRX) into output, which holds outputCapacity bytes. On success *size is
  // the length written, *keyFrame is 1 for a picture that decodes by itself and
  // 0 otherwise, and the result is a non-zero value for EndEncode. A picture
  // that does not fit, or any failure, gives *size 0, *keyFrame 0 and result 0;
  // nothing is ever written past outputCapacity. forceKeyFrame non-zero asks
  // for a key frame. The first picture after Open is always a key frame.
  virtual int Encode(const std::uint8_t* input, std::uint8_t* output, std::size_t outputCapacity,
                     std::uint32_t* size, std::uint8_t* keyFrame, int forceKeyFrame) = 0;

  // Encode for a planar 4:2:0 picture of the opened size, whatever format
  // Open named. Only encoders whose stream is 4:2:0 (the MPEG-4 kinds) take
  // it; others, and objects without it, give 0 as for a failure.
  virtual int EncodeYuv420(const Yuv420Picture& /*input*/, std::uint8_t* /*output*/,
                           std::size_t /*outputCapacity*/, std::uint32_t* size, std::uint8_t* keyFrame,
                           int /*forceKeyFrame*/) {
    if (size) *size = 0;
    if (keyFrame) *keyFrame = 0;
    return 0;
  }

  // Ends the encode that returned `value`, after the caller has used the
  // output. False (logged) when value is not the pending encode's.
  virtual bool EndEncode(int value) = 0;

  // Destroys the object.
  virtual void Release() = 0;

  // Sets the key-frame interval: every `value`-th picture is a key frame
  // (callers pass 15, which also keeps a playback group within the player's
  // 16-picture cache). Without it the interval is kDefaultKeyInterval.
  // Takes effect at the next Open, or at once on an open encoder. Values
  // outside 1..300 are refused (false, logged).
  virtual bool SetOption(int value) = 0;

 protected:
  CVelmarEncoder() = default;
  CVelmarEncoder(const CVelmarEncoder&) = default;
  CVelmarEncoder& operator=(const CVelmarEncoder&) = default;
  virtual ~CVelmarEncoder() = default;
};

class CVelmarDecoder {
 public:
  // width, height: the size every decoded picture is delivered at, whatever
  // the stream says (a stream of another size is scaled). format:
  // kPictureBgrx (width x height x 4 bytes) or kPictureYuy2 (x 2 bytes).
  // flag: accepted and not used (row order follows the kind). False on
  // failure (logged); the object then decodes nothing until opened again.
  virtual bool Open(int width, int height, int format, int flag) = 0;

  // Decodes one compressed picture of inputLength bytes into output, which
  // must hold the opened picture. False (logged) when no picture came out;
  // output is then left as it was. Any input is safe to pass.
  virtual bool Decode(const std::uint8_t* input, std::uint8_t* output, std::uint32_t inputLength) = 0;

  // Decode delivering the picture as planar 4:2:0 at the opened size, rows
  // top-down for every kind, whatever format Open named. False when no
  // picture came out (objects without it always say false); `output` is
  // then as it was.
  virtual bool DecodeYuv420(const std::uint8_t* /*input*/, std::uint32_t /*inputLength*/,
                            const Yuv420Picture& /*output*/) {
    return false;
  }

  // Decode lending the picture, planar 4:2:0 at the opened size, to `sink`:
  // the decoder's own planes where the picture already is that (MPEG-4 at
  // its own size), so nothing is copied; else converted into planes the
  // decoder keeps. False when no picture came out or the sink said false
  // (objects without it always say false).
  virtual bool DecodeYuv420View(const std::uint8_t* /*input*/, std::uint32_t /*inputLength*/,
                                Yuv420Sink& /*sink*/) {
    return false;
  }

  // Decode keeping the picture, planar 4:2:0 at the opened size, in `*out`
  // for as long as the caller holds it (from any thread): the decoder's own
  // planes where the picture already is that (MPEG-4 at its own size), so
  // nothing is copied, and the decoder goes on in planes of its own; else
  // converted into planes made for it. False when no picture came out
  // (objects without it always say false); `*out` is then as it was.
  virtual bool DecodeYuv420Kept(const std::uint8_t* /*input*/, std::uint32_t /*inputLength*/,
                                std::shared_ptr<const Yuv420View>* /*out*/) {
    return false;
  }

  // Destroys the object.
  virtual void Release() = 0;

 protected:
  CVelmarDecoder() = default;
  CVelmarDecoder(const CVelmarDecoder&) = default;
  CVelmarDecoder& operator=(const CVelmarDecoder&) = default;
  virtual ~CVelmarDecoder() = default;
};

// Largest picture side a decoder opens at.
inline constexpr int kDecoderMaxSide = 4096;

// Key-frame interval of an encoder whose SetOption was never called: about
// one second of pictures.
inline constexpr int kDefaultKeyInterval = 30;

// Quantiser (2..31) that quality 0-30 selects; values outside 0-30 are clamped.
constexpr int QuantiserForQuality(int quality) {
  const int q = 31 - (quality < 0 ? 0 : quality > 30 ? 30 : quality);
  return q < 2 ? 2 : q;
}

}  // namespace dvr

// The factories. Unknown kinds give nullptr (logged).
extern "C" dvr::CVelmarEncoder* CreateEncoder(int kind);
extern "C" dvr::CVelmarDecoder* CreateDecoder(int kind);

namespace dvr {

// Owning handles that call Release.
struct CodecRelease {
  void operator()(CVelmarEncoder* e) const { if (e) e->Release(); }
  void operator()(CVelmarDecoder* d) const { if (d) d->Release(); }
};
using EncoderHandle = std::unique_ptr<CVelmarEncoder, CodecRelease>;
using DecoderHandle = std::unique_ptr<CVelmarDecoder, CodecRelease>;

}  // namespace dvr
