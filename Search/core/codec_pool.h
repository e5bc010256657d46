#pragma once
// One encoder and one decoder of the codec libraries per channel, for the
// search program's playback and its AVI export. A slot keeps its decoder
// together with the kind it was made for and the size it is open at, so
// that whoever replaces the slot's objects (the AVI export) leaves the
// player a decoder it knows, and the player follows each frame's kind and
// size with one re-creation per change of kind and one re-open per change of
// size.
//
// Threads: a slot is only reached through Slot(), which holds the slot's
// lock for as long as the returned access lives. Playback takes it while it
// holds its playback lock (order: playback lock, then slot lock); the AVI
// export takes the slot lock alone, while playback is paused.
//
// A channel whose factory or Open failed decodes nothing and says so once in
// the log; channels outside 0..count-1 (count at most 16) are refused.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "codec/velmar_codec.h"

namespace dvr::search {

inline constexpr int kPoolChannels = 16;
// The size every channel is opened at before its first frame.
inline constexpr int kPoolStartWidth = 352, kPoolStartHeight = 240;

using LogSink = std::function<void(const std::string&)>;

// What CCodecSlot::Follow changed.
enum SlotChange : unsigned {
  kSlotSame = 0,
  kSlotReopened = 1u << 0,   // opened again at a new size
  kSlotRecreated = 1u << 1,  // made anew for a new kind
};

class CCodecSlot {
 public:
  CCodecSlot() = default;
  CCodecSlot(const CCodecSlot&) = delete;
  CCodecSlot& operator=(const CCodecSlot&) = delete;

  // Null when the factory gave none.
  CVelmarDecoder* decoder() const { return decoder_.get(); }
  CVelmarEncoder* encoder() const { return encoder_.get(); }
  // The kind the decoder was made for and the size it is open at.
  uint32_t kind() const { return kind_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // True when the decoder exists and its last Open succeeded.
  bool ready() const { return decoder_ && open_; }

  // The kind of the last frame read through this channel (the AVI export
  // writes it for every frame it reads; the player for every header).
  uint32_t frameKind = 0;

  // Makes the decoder fit frames of `kind` at width x height: a change of
  // kind makes a new decoder (opened at that size), a change of size alone
  // opens the decoder again. Failures are logged once; the channel then
  // decodes nothing until the next change.
  unsigned Follow(uint32_t kind, int width, int height);
  // Decodes one picture into `out`, which holds width() x height() x 4
  // bytes. False when nothing came out (no ready decoder, or the decoder
  // refused the data); `out` is then as it was.
  bool Decode(const uint8_t* in, uint32_t length, uint8_t* out);
  // The same keeping the decoder's planar 4:2:0 picture at width() x
  // height() (CVelmarDecoder::DecodeYuv420Kept).
  bool DecodeYuv420Kept(const uint8_t* in, uint32_t length, std::shared_ptr<const Yuv420View>* out);

  // Replacements by the AVI export: the slot takes the objects; `kind`,
  // width and height are what the new decoder was made for and opened at.
  void ReplaceDecoder(DecoderHandle decoder, uint32_t kind, int width, int height, bool opened = true);
  void ReplaceEncoder(EncoderHandle encoder);
  // Releases both objects (each exactly once).
  void Release();

 private:
  friend class CCodecPool;
  void Start(int channel, const LogSink& log);
  void Say(const std::string& what) const;

  EncoderHandle encoder_;
  DecoderHandle decoder_;
  uint32_t kind_ = 0;
  int width_ = kPoolStartWidth, height_ = kPoolStartHeight;
  bool open_ = false;
  int channel_ = 0;
  const LogSink* log_ = nullptr;
};

class CCodecPool {
 public:
  // Creates and opens, for each channel, a kind 0 encoder (352 x 240,
  // quality 20) and a kind 0 decoder (352 x 240, 32-bit pictures).
  explicit CCodecPool(int channels = kPoolChannels, LogSink log = {});
  ~CCodecPool();
  CCodecPool(const CCodecPool&) = delete;
  CCodecPool& operator=(const CCodecPool&) = delete;

  int channels() const { return channels_; }

  // A slot under its lock.
  class Access {
   public:
    Access() = default;
    explicit operator bool() const { return slot_ != nullptr; }
    CCodecSlot* operator->() const { return slot_; }
    CCodecSlot& operator*() const { return *slot_; }

   private:
    friend class CCodecPool;
    Access(std::mutex& mu, CCodecSlot* slot) : lock_(mu), slot_(slot) {}
    std::unique_lock<std::mutex> lock_;
    CCodecSlot* slot_ = nullptr;
  };
  // The slot of `channel`; an empty access for a channel outside the pool.
  Access Slot(int channel);

  // The channel's decoder's Decode; false for a refused channel.
  bool Decode(int channel, const uint8_t* in, uint8_t* out, uint32_t length);
  // The channel's encoder's Encode; 0 for a refused channel or no encoder.
  int Encode(int channel, const uint8_t* input, uint8_t* output, size_t capacity, uint32_t* size,
             uint8_t* key_frame, int force_key_frame);

  // Releases every encoder and decoder once; later calls find nothing left.
  void ReleaseAll();

 private:
  struct Channel {
    std::mutex mu;
    CCodecSlot slot;
  };
  int channels_;
  LogSink log_;
  std::array<Channel, kPoolChannels> channel_;
};

}  // namespace dvr::search
