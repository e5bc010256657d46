#pragma once
// The player's decoding state: per camera the codec kind and size of the
// last frame read, the key-frame-needed flag, the decoder upkeep through the
// codec pool, key-frame look-ups, and the group cache of backward play and
// of the jump to the last pictures.
//
// A group is the run of a camera's frames from a key frame (or from the
// frame after a change of kind or size) up to a wanted frame. It is decoded
// from its oldest frame forward and the newest 16 pictures are cached, so
// backward play steps through them without decoding again; a frame further
// than 16 back from its key frame is decoded from that key frame anew.
//
// Not thread-safe: the playback engine calls it under its playback lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "box_index.h"
#include "codec_pool.h"
#include "frame_source.h"
#include "pane_layout.h"
#include "playback_view.h"

namespace dvr::search {

inline constexpr int kGroupSlots = 16;
inline constexpr int64_t kNoGroup = -1;

// The list being played, as the player reads it.
struct PlayContext {
  const CPlayList& list;
  const CBoxIndex& index;
  BoxListEntry box;
  uint64_t generation;  // changes whenever the list or the box does
};

// A decoded picture of width x height: 32-bit B G R X pixels, rows as the
// kind delivers them; or, from the MPEG-4 kinds, the decoder's own planar
// 4:2:0 picture, kept without a copy and turned into 32-bit pixels (rows
// top-down) only when they are first asked for: a playback faster than the
// screen decodes every frame, and converts only the ones a view draws.
class DecodedPicture final : public PanePixels {
 public:
  DecodedPicture() = default;
  DecodedPicture(const DecodedPicture& other) { *this = other; }
  DecodedPicture& operator=(const DecodedPicture& other);
  DecodedPicture(DecodedPicture&& other) noexcept { *this = std::move(other); }
  DecodedPicture& operator=(DecodedPicture&& other) noexcept;
  ~DecodedPicture() = default;

  int width = 0, height = 0;
  bool topDown = false;
  uint32_t kind = 0;

  // The 32-bit pixels (width x height x 4 bytes), made from the planes the
  // first time; null while the picture is empty. Safe from any thread while
  // nothing changes the picture.
  const uint8_t* Bgrx() const override;
  bool empty() const { return width <= 0 || height <= 0; }

  // For a decoder writing 32-bit pixels: room for them (as it was when it
  // is the right size already), then Take...() once the decoder filled it.
  bool HasBgrxRoom(int w, int h) const { return pixels_.size == BgrxBytes(w, h); }
  uint8_t* BgrxRoom(int w, int h);
  void TakeBgrx(int w, int h, bool rowsTopDown, uint32_t decodedKind);
  // The decoder's planar picture of w x h, kept.
  void TakePlanes(std::shared_ptr<const Yuv420View> planes, uint32_t decodedKind);

 private:
  static size_t BgrxBytes(int w, int h) { return size_t(w) * size_t(h) * 4; }

  // Bytes that a decoder or the converter writes whole: not cleared when
  // made.
  struct Bytes {
    Bytes() = default;
    Bytes(Bytes&& other) noexcept : data(std::move(other.data)), size(std::exchange(other.size, 0)) {}
    Bytes& operator=(Bytes&& other) noexcept {
      data = std::move(other.data);
      size = std::exchange(other.size, 0);
      return *this;
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    void Resize(size_t n) {
      if (n == size) return;
      data = n ? std::make_unique_for_overwrite<uint8_t[]>(n) : nullptr;
      size = n;
    }
    void CopyFrom(const Bytes& other) {
      Resize(other.size);
      if (size) std::memcpy(data.get(), other.data.get(), size);
    }
  };

  mutable Bytes pixels_;  // made from planes_ when there are planes
  std::shared_ptr<const Yuv420View> planes_;
  mutable std::atomic<bool> converted_{false};  // pixels_ made from planes_
  mutable std::mutex convert_;
};

// The picture with its rows top-down (copied, turned over when needed).
void UprightCopy(const DecodedPicture& picture, std::vector<uint8_t>* out);

class CPlaybackCodec {
 public:
  CPlaybackCodec(CCodecPool& pool, FrameSource& source);

  // Codec kind of the camera's last frame header read.
  uint32_t frameKind(int camera) const { return kinds_[size_t(camera & 15)]; }
  void SetFrameKind(int camera, uint32_t kind) { kinds_[size_t(camera & 15)] = kind; }
  void SetFrameSize(int camera, int width, int height) { sizes_[size_t(camera & 15)] = {width, height}; }
  // The title of the camera's last frame header read (bounded).
  const std::string& title(int camera) const { return titles_[size_t(camera & 15)]; }
  void SetTitle(int camera, std::string title) { titles_[size_t(camera & 15)] = std::move(title); }

  std::array<uint8_t, kStoreCameras> keyNeeded{};  // per camera: show nothing before a key frame
  bool resync = true;       // the next play seeks the camera's next key frame
  bool sizeChanged = false; // a decoder was opened at a new size (a layout change for the display)
  // A read found the box recorded over since its index was read: nothing
  // more is read (File() gives none) until the player's owner has let the
  // box go and cleared this.
  bool recordedOver = false;

  // Makes the camera's decoder fit its last frame's kind and size.
  unsigned UpdateDecoder(int camera);
  // Decodes one frame of the camera into `out` (resized to the opened size).
  // False when nothing came out; `out` then keeps what it held.
  bool Decode(int camera, const std::vector<uint8_t>& data, DecodedPicture* out);

  // 1 when entry `at` is a key frame (its head alone is read; the camera's
  // key-frame-needed flag is cleared), 0 when not or unreadable.
  int IsKeyFrame(const PlayContext& ctx, uint32_t at);
  // The first key frame of `camera` from `at` up to the last index (within
  // the list), or -1.
  int64_t SeekKeyFrame(const PlayContext& ctx, uint32_t at, int camera);

  // Reads and decodes the group of `camera` that ends at entry `at` (an
  // entry of that camera). Returns its oldest entry, or kNoGroup when no key
  // frame lies before `at`, the file cannot be opened or nothing decoded.
  // A group starting at entry 0 is a group.
  int64_t ReadGroup(const PlayContext& ctx, uint32_t at, int camera);
  // The cached picture of entry `at` of `camera`, or null.
  const DecodedPicture* Cached(const PlayContext& ctx, uint32_t at, int camera) const;
  // The oldest entry of the last group read (kNoGroup when none).
  int64_t anchor() const { return group_.anchor; }
  // Whether the oldest entry of the last group is a key frame.
  bool anchorIsKey() const { return group_.anchorKey; }
  void DropGroup() { group_ = Group{}; }

  // The data file of the context's box, kept open while one list of one
  // box is played (a single descriptor, not one open per frame); opened
  // again for another list or box, or after CloseFile. Null when it cannot
  // be opened, or while the box is known to be recorded over.
  FrameFile* File(const PlayContext& ctx);
  // Lets the file go (a new list, or a read that failed: the file may have
  // been replaced since it was opened).
  void CloseFile() { file_.reset(); }
  // Whether a record read through File() may be used; a record found
  // recorded over sets recordedOver and lets the file and the group go.
  bool Took(RecordRead r);

  // Opens of data files, and per camera the decoders made anew and opened
  // again at a new size (tests and benchmarks read them).
  uint64_t opens() const { return opens_; }
  int recreations(int camera) const { return recreated_[size_t(camera & 15)]; }
  int reopens(int camera) const { return reopened_[size_t(camera & 15)]; }

 private:
  struct Group {
    uint64_t generation = 0;
    BoxListEntry box = 0;
    int camera = -1;
    int64_t anchor = kNoGroup;
    bool anchorKey = false;
    std::array<int64_t, kGroupSlots> entry{};  // slot 0 the newest; -1 empty
    std::array<DecodedPicture, kGroupSlots> picture;
  };

  CCodecPool& pool_;
  FrameSource& source_;
  void TakeHead(int camera, const FrameHeader& head);

  std::array<uint32_t, kStoreCameras> kinds_{};
  std::array<std::string, kStoreCameras> titles_;
  std::array<PixSize, kStoreCameras> sizes_;
  DecodedPicture scratch_;
  Group group_;
  std::vector<uint8_t> data_;
  std::unique_ptr<FrameFile> file_;
  BoxListEntry fileBox_ = 0;
  uint64_t fileGeneration_ = 0;
  uint64_t opens_ = 0;
  std::array<int, kStoreCameras> recreated_{}, reopened_{};
};

}  // namespace dvr::search
