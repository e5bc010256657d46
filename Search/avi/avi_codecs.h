#pragma once
// The codec objects the export uses for each camera channel. In the search
// program they are the player's (its codec pool), replaced only through the
// pool's slots while playback is paused (PoolCodecSlots); a converter
// without a player keeps objects of its own (OwnCodecSlots).
#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/velmar_codec.h"

namespace dvr::avi {

inline constexpr int kChannels = 16;

class AviCodecSlots {
 public:
  virtual ~AviCodecSlots() = default;
  // The kind of the channel's last frame read.
  virtual void SetFrameKind(int channel, uint32_t kind) = 0;
  // Hands the channel new objects: a decoder made for `kind` and opened at
  // width x height, and an encoder.
  // `opened` says whether the decoder's Open succeeded.
  virtual void Replace(int channel, DecoderHandle decoder, EncoderHandle encoder, uint32_t kind, int width,
                       int height, bool opened) = 0;
  virtual bool Decode(int channel, const uint8_t* in, uint32_t length, uint8_t* out) = 0;
  // The encoder's Encode: a value for EndEncode, or 0 when nothing came out.
  virtual int Encode(int channel, const uint8_t* in, uint8_t* out, size_t capacity, uint32_t* size,
                     uint8_t* key_frame, int force_key_frame) = 0;
  virtual void EndEncode(int channel, int value) = 0;
  // The same for planar 4:2:0 pictures at the opened size (MPEG-4 kinds).
  virtual bool DecodeYuv420(int channel, const uint8_t* in, uint32_t length, const Yuv420Picture& out) = 0;
  virtual int EncodeYuv420(int channel, const Yuv420Picture& in, uint8_t* out, size_t capacity, uint32_t* size,
                           uint8_t* key_frame, int force_key_frame) = 0;
};

// Objects of the converter's own.
class OwnCodecSlots final : public AviCodecSlots {
 public:
  void SetFrameKind(int channel, uint32_t kind) override { kinds_[size_t(channel & 15)] = kind; }
  void Replace(int channel, DecoderHandle decoder, EncoderHandle encoder, uint32_t, int, int, bool opened) override {
    if (!opened) decoder.reset();
    decoders_[size_t(channel & 15)] = std::move(decoder);
    encoders_[size_t(channel & 15)] = std::move(encoder);
  }
  bool Decode(int channel, const uint8_t* in, uint32_t length, uint8_t* out) override {
    CVelmarDecoder* d = decoders_[size_t(channel & 15)].get();
    return d && d->Decode(in, out, length);
  }
  int Encode(int channel, const uint8_t* in, uint8_t* out, size_t capacity, uint32_t* size, uint8_t* key_frame,
             int force_key_frame) override {
    CVelmarEncoder* e = encoders_[size_t(channel & 15)].get();
    if (!e) {
      *size = 0;
      return 0;
    }
    return e->Encode(in, out, capacity, size, key_frame, force_key_frame);
  }
  void EndEncode(int channel, int value) override {
    if (CVelmarEncoder* e = encoders_[size_t(channel & 15)].get(); e && value) e->EndEncode(value);
  }
  bool DecodeYuv420(int channel, const uint8_t* in, uint32_t length, const Yuv420Picture& out) override {
    CVelmarDecoder* d = decoders_[size_t(channel & 15)].get();
    return d && d->DecodeYuv420(in, length, out);
  }
  int EncodeYuv420(int channel, const Yuv420Picture& in, uint8_t* out, size_t capacity, uint32_t* size,
                   uint8_t* key_frame, int force_key_frame) override {
    CVelmarEncoder* e = encoders_[size_t(channel & 15)].get();
    if (!e) {
      *size = 0;
      return 0;
    }
    return e->EncodeYuv420(in, out, capacity, size, key_frame, force_key_frame);
  }
  uint32_t kind(int channel) const { return kinds_[size_t(channel & 15)]; }

 private:
  std::array<uint32_t, kChannels> kinds_{};
  std::array<DecoderHandle, kChannels> decoders_;
  std::array<EncoderHandle, kChannels> encoders_;
};

}  // namespace dvr::avi
