#pragma once
// The export's codec objects in the player's codec pool: every use takes the
// channel's slot under its lock, so objects are replaced only through the
// pool's slots (playback is paused while a backup dialog is open).
#include "avi_codecs.h"
#include "codec_pool.h"

namespace dvr::avi {

class PoolCodecSlots final : public AviCodecSlots {
 public:
  explicit PoolCodecSlots(search::CCodecPool& pool) : pool_(pool) {}
  void SetFrameKind(int channel, uint32_t kind) override;
  void Replace(int channel, DecoderHandle decoder, EncoderHandle encoder, uint32_t kind, int width, int height,
               bool opened) override;
  bool Decode(int channel, const uint8_t* in, uint32_t length, uint8_t* out) override;
  int Encode(int channel, const uint8_t* in, uint8_t* out, size_t capacity, uint32_t* size, uint8_t* key_frame,
             int force_key_frame) override;
  void EndEncode(int channel, int value) override;
  bool DecodeYuv420(int channel, const uint8_t* in, uint32_t length, const Yuv420Picture& out) override;
  int EncodeYuv420(int channel, const Yuv420Picture& in, uint8_t* out, size_t capacity, uint32_t* size,
                   uint8_t* key_frame, int force_key_frame) override;

 private:
  search::CCodecPool& pool_;
};

}  // namespace dvr::avi
