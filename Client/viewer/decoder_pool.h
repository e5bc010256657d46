#pragma once
// One decoder per stream (server index x 16 + camera), kept in insertion
// order. A stream's decoder is made again when the stream's codec kind
// changes and opened again when its frame size changes. Used under the
// engine's drawing lock only.
#include <cstdint>
#include <deque>
#include <memory>

#include "codec/velmar_codec.h"

namespace dvr::client {

class CStreamDecoder {
 public:
  CStreamDecoder();
  void SetCodec(int kind) { wantedKind_ = kind; }
  void SetSize(int width, int height) {
    wantedWidth_ = width;
    wantedHeight_ = height;
  }
  // Decodes into `output` (wanted width x height x 4 bytes, row order by
  // kind); false when no picture came out.
  bool Decode(const uint8_t* data, uint8_t* output, uint32_t length);
  // Decodes lending the picture, planar 4:2:0 at the wanted size, to `sink`.
  bool DecodeView(const uint8_t* data, uint32_t length, Yuv420Sink& sink);
  int kind() const { return kind_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int remakes() const { return remakes_; }
  int opens() const { return opens_; }

 private:
  bool Ready();  // made for the wanted kind and opened at the wanted size

  DecoderHandle decoder_;
  int wantedKind_ = 0, kind_ = 0;
  int width_ = 352, height_ = 240;
  int wantedWidth_ = 352, wantedHeight_ = 240;
  int remakes_ = 0, opens_ = 0;
};

class CDecoderPool {
 public:
  int Find(uint32_t key) const;
  bool Has(uint32_t key) const { return Find(key) >= 0; }
  void Add(uint32_t key);
  void SetCodec(uint32_t key, int kind);
  void SetSize(uint32_t key, int width, int height);
  bool Decode(uint32_t key, const uint8_t* data, uint8_t* output, uint32_t length);
  bool DecodeView(uint32_t key, const uint8_t* data, uint32_t length, Yuv420Sink& sink);
  void Remove(uint32_t key);
  void RemoveAll() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  CStreamDecoder* Get(uint32_t key);
  const CStreamDecoder* Get(uint32_t key) const;

 private:
  struct Entry {
    std::unique_ptr<CStreamDecoder> decoder;
    uint32_t key;
  };
  std::deque<Entry> entries_;
};

}  // namespace dvr::client
