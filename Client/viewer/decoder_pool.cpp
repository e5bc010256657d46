/*
 * Decodes camera frames through a decoder looked up by stream key. SetCodec and SetSize merely
 * note what is wanted; the work waits for the next Decode or DecodeView, where Ready compares
 * wanted with current values and remakes or reopens the codec first. Setting a key that was not
 * added changes nothing, and decoding one returns false.
 */
#include "viewer/decoder_pool.h"

#include <algorithm>

namespace dvr::client {

// Kind 0 at 352 x 240 equals the wanted defaults, so a stream of that kind and size decodes
// without Ready counting a remake or an open.
CStreamDecoder::CStreamDecoder() : decoder_(CreateDecoder(0)) {
  if (decoder_) decoder_->Open(width_, height_, kPictureBgrx, 1);
}

bool CStreamDecoder::Ready() {
  if (wantedKind_ != kind_) {
    // A kind the codecs do not know leaves no decoder until the kind changes.
    decoder_.reset(CreateDecoder(static_cast<uint8_t>(wantedKind_)));
    kind_ = wantedKind_;
    ++remakes_;
    // A new object is opened at the stream's size below.
    width_ = height_ = -1;
  }
  if (!decoder_) return false;
  if (width_ != wantedWidth_ || height_ != wantedHeight_) {
    width_ = wantedWidth_;
    height_ = wantedHeight_;
    // Going from 352 x 240 to 704 x 480 together with a new known kind counts one remake and one
    // open, not two.
    ++opens_;
    if (!decoder_->Open(width_, height_, kPictureBgrx, 1)) return false;
  }
  return true;
}

bool CStreamDecoder::Decode(const uint8_t* data, uint8_t* output, uint32_t length) {
  return Ready() && decoder_->Decode(data, output, length);
}

bool CStreamDecoder::DecodeView(const uint8_t* data, uint32_t length, Yuv420Sink& sink) {
  return Ready() && decoder_->DecodeYuv420View(data, length, sink);
}

int CDecoderPool::Find(uint32_t key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return static_cast<int>(i);
  return -1;
}

CStreamDecoder* CDecoderPool::Get(uint32_t key) {
  const int i = Find(key);
  return i < 0 ? nullptr : entries_[static_cast<size_t>(i)].decoder.get();
}

const CStreamDecoder* CDecoderPool::Get(uint32_t key) const {
  const int i = Find(key);
  return i < 0 ? nullptr : entries_[static_cast<size_t>(i)].decoder.get();
}

// Duplicates are not looked for: with a key added twice, Find reaches the first entry, while
// Remove erases both.
void CDecoderPool::Add(uint32_t key) { entries_.push_back({std::make_unique<CStreamDecoder>(), key}); }

void CDecoderPool::SetCodec(uint32_t key, int kind) {
  if (CStreamDecoder* d = Get(key)) d->SetCodec(kind);
}

void CDecoderPool::SetSize(uint32_t key, int width, int height) {
  if (CStreamDecoder* d = Get(key)) d->SetSize(width, height);
}

bool CDecoderPool::Decode(uint32_t key, const uint8_t* data, uint8_t* output, uint32_t length) {
  CStreamDecoder* d = Get(key);
  return d && d->Decode(data, output, length);
}

bool CDecoderPool::DecodeView(uint32_t key, const uint8_t* data, uint32_t length, Yuv420Sink& sink) {
  CStreamDecoder* d = Get(key);
  return d && d->DecodeView(data, length, sink);
}

void CDecoderPool::Remove(uint32_t key) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; }),
                 entries_.end());
}

}  // namespace dvr::client
