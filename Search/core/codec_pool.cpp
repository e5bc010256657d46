/*
 * Keeps one encoder and one decoder per channel and lends them out under that channel's lock. The
 * pool starts each slot at a fixed size; after that Follow fits the decoder to a frame's kind and
 * size, and the decode calls refuse until the last open has succeeded. Follow therefore has to run
 * before a frame is decoded, and the output buffer must match the size it was given.
 */
#include "codec_pool.h"

#include <cstdio>

namespace dvr::search {

namespace {

constexpr int kPoolQuality = 20;

}  // namespace

void CCodecSlot::Say(const std::string& what) const {
  const std::string line = "codec channel " + std::to_string(channel_) + ": " + what;
  if (log_ && *log_) (*log_)(line);
  else std::fprintf(stderr, "Search: %s\n", line.c_str());
}

// The slot keeps a pointer to the sink, not a copy, so the sink must outlive it; the pool declares
// log_ before its channels, which are thus destroyed first.
void CCodecSlot::Start(int channel, const LogSink& log) {
  channel_ = channel;
  log_ = &log;
  encoder_.reset(CreateEncoder(0));
  if (!encoder_) Say("no encoder of kind 0");
  else if (!encoder_->Open(kPoolStartWidth, kPoolStartHeight, kPoolQuality, kPictureUyvy, 1))
    Say("the encoder did not open");
  decoder_.reset(CreateDecoder(0));
  kind_ = 0;
  width_ = kPoolStartWidth;
  height_ = kPoolStartHeight;
  open_ = decoder_ && decoder_->Open(width_, height_, kPictureBgrx, 1);
  if (!decoder_) Say("no decoder of kind 0");
  else if (!open_) Say("the decoder did not open at 352 x 240");
}

unsigned CCodecSlot::Follow(uint32_t kind, int width, int height) {
  unsigned change = kSlotSame;
  if (kind != kind_) {
    decoder_.reset(CreateDecoder(static_cast<int>(kind & 0xFF)));
    // The new kind and size are recorded even if creation or opening fails. The next frame of that
    // kind and size then counts as unchanged, so a failure is neither retried nor logged for each
    // frame.
    kind_ = kind;
    width_ = width;
    height_ = height;
    open_ = decoder_ && decoder_->Open(width, height, kPictureBgrx, 1);
    if (!decoder_) Say("no decoder of kind " + std::to_string(kind) + "; its frames are not shown");
    else if (!open_) Say("the decoder of kind " + std::to_string(kind) + " did not open at " + std::to_string(width) +
                         " x " + std::to_string(height));
    return kSlotRecreated;
  }
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    change = kSlotReopened;
    if (decoder_) {
      open_ = decoder_->Open(width, height, kPictureBgrx, 1);
      if (!open_) Say("the decoder did not open again at " + std::to_string(width) + " x " + std::to_string(height));
    }
  }
  return change;
}

bool CCodecSlot::Decode(const uint8_t* in, uint32_t length, uint8_t* out) {
  if (!ready()) return false;
  return decoder_->Decode(in, out, length);
}

bool CCodecSlot::DecodeYuv420Kept(const uint8_t* in, uint32_t length, std::shared_ptr<const Yuv420View>* out) {
  if (!ready()) return false;
  return decoder_->DecodeYuv420Kept(in, length, out);
}

// Recording what the new decoder was made for lets the next Follow compare against it and rebuild
// only on a real difference.
void CCodecSlot::ReplaceDecoder(DecoderHandle decoder, uint32_t kind, int width, int height, bool opened) {
  decoder_ = std::move(decoder);
  kind_ = kind;
  width_ = width;
  height_ = height;
  open_ = decoder_ && opened;
}

void CCodecSlot::ReplaceEncoder(EncoderHandle encoder) { encoder_ = std::move(encoder); }

void CCodecSlot::Release() {
  encoder_.reset();
  decoder_.reset();
  open_ = false;
}

// The channel count is clamped to the array: 20 becomes 16 and -1 becomes 0.
CCodecPool::CCodecPool(int channels, LogSink log)
    : channels_(channels < 0 ? 0 : channels > kPoolChannels ? kPoolChannels : channels), log_(std::move(log)) {
  for (int c = 0; c < channels_; ++c) channel_[size_t(c)].slot.Start(c, log_);
}

CCodecPool::~CCodecPool() { ReleaseAll(); }

CCodecPool::Access CCodecPool::Slot(int channel) {
  if (channel < 0 || channel >= channels_) return {};
  Channel& c = channel_[size_t(channel)];
  // The mutex is not recursive: a thread that still holds an access must not ask for the same
  // channel again, through Decode, Encode or ReleaseAll either.
  return Access(c.mu, &c.slot);
}

bool CCodecPool::Decode(int channel, const uint8_t* in, uint8_t* out, uint32_t length) {
  Access a = Slot(channel);
  return a && a->Decode(in, length, out);
}

int CCodecPool::Encode(int channel, const uint8_t* input, uint8_t* output, size_t capacity, uint32_t* size,
                       uint8_t* key_frame, int force_key_frame) {
  Access a = Slot(channel);
  if (!a || !a->encoder()) return 0;
  return a->encoder()->Encode(input, output, capacity, size, key_frame, force_key_frame);
}

// Waits for each slot's lock in turn, so a decode in progress finishes before its objects go.
void CCodecPool::ReleaseAll() {
  for (int c = 0; c < channels_; ++c) {
    Access a = Slot(c);
    a->Release();
  }
}

}  // namespace dvr::search
