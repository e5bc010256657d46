/*
 * Forwards the export's codec calls to the codec pool, one channel at a time. Except for Encode,
 * which the pool handles itself, each method takes the channel's slot, does nothing without one,
 * and keeps it until it returns, so a codec can't be swapped in mid-use.
 */
#include "pool_codec_slots.h"

namespace dvr::avi {

void PoolCodecSlots::SetFrameKind(int channel, uint32_t kind) {
  if (auto slot = pool_.Slot(channel)) slot->frameKind = kind;
}

void PoolCodecSlots::Replace(int channel, DecoderHandle decoder, EncoderHandle encoder, uint32_t kind, int width,
                             int height, bool opened) {
  auto slot = pool_.Slot(channel);
  if (!slot) return;
  // Both objects change under one hold of the slot, so no other user of it meets the new decoder
  // beside the old encoder.
  slot->ReplaceDecoder(std::move(decoder), kind, width, height, opened);
  slot->ReplaceEncoder(std::move(encoder));
}

bool PoolCodecSlots::Decode(int channel, const uint8_t* in, uint32_t length, uint8_t* out) {
  auto slot = pool_.Slot(channel);
  return slot && slot->Decode(in, length, out);
}

int PoolCodecSlots::Encode(int channel, const uint8_t* in, uint8_t* out, size_t capacity, uint32_t* size,
                           uint8_t* key_frame, int force_key_frame) {
  return pool_.Encode(channel, in, out, capacity, size, key_frame, force_key_frame);
}

void PoolCodecSlots::EndEncode(int channel, int value) {
  auto slot = pool_.Slot(channel);
  if (slot && slot->encoder() && value) slot->encoder()->EndEncode(value);
}

bool PoolCodecSlots::DecodeYuv420(int channel, const uint8_t* in, uint32_t length, const Yuv420Picture& out) {
  auto slot = pool_.Slot(channel);
  return slot && slot->ready() && slot->decoder()->DecodeYuv420(in, length, out);
}

int PoolCodecSlots::EncodeYuv420(int channel, const Yuv420Picture& in, uint8_t* out, size_t capacity, uint32_t* size,
                                 uint8_t* key_frame, int force_key_frame) {
  auto slot = pool_.Slot(channel);
  // The outputs are cleared so that a caller reading them after a 0 result finds an empty picture.
  if (!slot || !slot->encoder()) {
    *size = 0;
    *key_frame = 0;
    return 0;
  }
  return slot->encoder()->EncodeYuv420(in, out, capacity, size, key_frame, force_key_frame);
}

}  // namespace dvr::avi
