/*
 * Reads recorded frames through the play list and index, decodes them and keeps the newest
 * pictures of one group for display. ReadGroup walks back from a frame to a point where decoding
 * can start, sets up the camera's decoder, then decodes forward into the group that Cached looks
 * up. Record reads report through Took, which drops the file and the group once the box is found
 * reused or cut short; after that File gives no file while recordedOver is set. A DecodedPicture
 * holds either finished pixels or planes that Bgrx converts on first use.
 */
#include "playback_codec.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_kinds.h"
#include "codec/yuv420_pixels.h"

namespace dvr::search {

DecodedPicture& DecodedPicture::operator=(const DecodedPicture& other) {
  if (this == &other) return *this;
  // Bgrx is const yet may be filling the other picture's pixels on another thread; the lock keeps
  // this copy from taking them half made.
  std::lock_guard g(other.convert_);
  width = other.width;
  height = other.height;
  topDown = other.topDown;
  kind = other.kind;
  planes_ = other.planes_;
  const bool converted = other.converted_.load(std::memory_order_relaxed);
  // Pixels not yet made from the planes are not worth copying.
  if (!planes_ || converted) pixels_.CopyFrom(other.pixels_);
  converted_.store(planes_ && converted, std::memory_order_relaxed);
  return *this;
}

// No lock is taken here, so neither picture may be in use by another thread during the move.
DecodedPicture& DecodedPicture::operator=(DecodedPicture&& other) noexcept {
  width = other.width;
  height = other.height;
  topDown = other.topDown;
  kind = other.kind;
  planes_ = std::move(other.planes_);
  pixels_ = std::move(other.pixels_);
  converted_.store(other.converted_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  return *this;
}

const uint8_t* DecodedPicture::Bgrx() const {
  if (empty()) return nullptr;
  // The acquire pairs with the release store below: whoever sees the flag set also sees the
  // finished pixels, without taking the lock.
  if (!planes_ || converted_.load(std::memory_order_acquire)) return pixels_.data.get();
  std::lock_guard g(convert_);
  // Another thread may have converted while this one waited for the lock, so the flag is tested
  // again.
  if (!converted_.load(std::memory_order_relaxed)) {
    pixels_.Resize(BgrxBytes(width, height));
    Yuv420ViewToBgrx(*planes_, pixels_.data.get(), std::ptrdiff_t(width) * 4);
    converted_.store(true, std::memory_order_release);
  }
  return pixels_.data.get();
}

// This makes room only; the size, kind and row order still describe the old picture until TakeBgrx
// is called after a successful decode.
uint8_t* DecodedPicture::BgrxRoom(int w, int h) {
  pixels_.Resize(BgrxBytes(w, h));
  return pixels_.data.get();
}

void DecodedPicture::TakeBgrx(int w, int h, bool rowsTopDown, uint32_t decodedKind) {
  width = w;
  height = h;
  topDown = rowsTopDown;
  kind = decodedKind;
  planes_.reset();
}

void DecodedPicture::TakePlanes(std::shared_ptr<const Yuv420View> planes, uint32_t decodedKind) {
  width = planes->width;
  height = planes->height;
  topDown = true;
  kind = decodedKind;
  planes_ = std::move(planes);
  // Pixels left from an earlier picture stay in the buffer, and clearing the flag makes Bgrx
  // convert the new planes over them.
  converted_.store(false, std::memory_order_relaxed);
}

void UprightCopy(const DecodedPicture& picture, std::vector<uint8_t>* out) {
  const size_t row = size_t(picture.width) * 4;
  out->resize(row * size_t(picture.height));
  const uint8_t* pixels = picture.Bgrx();
  if (!pixels) return;
  if (picture.topDown) {
    std::memcpy(out->data(), pixels, out->size());
    return;
  }
  // The rows are stored bottom first, so output row 0 of a 288 line picture comes from stored row
  // 287.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(out->data() + row * size_t(y), pixels + row * size_t(picture.height - 1 - y), row);
}

CPlaybackCodec::CPlaybackCodec(CCodecPool& pool, FrameSource& source) : pool_(pool), source_(source) {
  sizes_.fill({kPoolStartWidth, kPoolStartHeight});
  group_.entry.fill(kNoGroup);
}

FrameFile* CPlaybackCodec::File(const PlayContext& ctx) {
  if (recordedOver) return nullptr;
  // A failed open leaves file_ null, so the next call tries again even for the same box and
  // generation. The pointer returned belongs to file_ and ends with it.
  if (file_ && fileBox_ == ctx.box && fileGeneration_ == ctx.generation) return file_.get();
  ++opens_;
  file_ = source_.Open(ctx.box);
  fileBox_ = ctx.box;
  fileGeneration_ = ctx.generation;
  return file_.get();
}

bool CPlaybackCodec::Took(RecordRead r) {
  // A box recorded over, or a data file that lost the record: nothing more
  // of the row is read, and the window says its pictures are gone.
  if (r == RecordRead::kRecordedOver || r == RecordRead::kGone) {
    recordedOver = true;
    // This destroys the file that callers still point to, so after a failed Took they must test
    // recordedOver before going on with their loop.
    file_.reset();
    group_ = Group{};
  }
  return r == RecordRead::kRead;
}

void CPlaybackCodec::TakeHead(int camera, const FrameHeader& head) {
  kinds_[size_t(camera)] = head.codecKind;
  titles_[size_t(camera)] = FrameTitle(head);
}

unsigned CPlaybackCodec::UpdateDecoder(int camera) {
  CCodecPool::Access slot = pool_.Slot(camera);
  if (!slot) return kSlotSame;
  const PixSize want = sizes_[size_t(camera)];
  // The sizes are compared before Follow is handed the new one, so that sizeChanged reports a real
  // difference.
  const bool resized = slot->width() != want.w || slot->height() != want.h;
  const unsigned change = slot->Follow(kinds_[size_t(camera)], want.w, want.h);
  slot->frameKind = kinds_[size_t(camera)];
  if (resized) sizeChanged = true;
  if (change & kSlotRecreated) ++recreated_[size_t(camera)];
  if (change & kSlotReopened) ++reopened_[size_t(camera)];
  return change;
}

bool CPlaybackCodec::Decode(int camera, const std::vector<uint8_t>& data, DecodedPicture* out) {
  CCodecPool::Access slot = pool_.Slot(camera);
  if (!slot || !slot->ready() || data.empty()) return false;
  const CodecKindInfo* kind = FindCodecKind(int(slot->kind()));
  const uint32_t length = uint32_t(data.size());
  // The MPEG-4 kinds keep the decoder's planar picture: its 32-bit pixels
  // are made only if it is drawn.
  if (kind && kind->family == CodecFamily::kMpeg4) {
    std::shared_ptr<const Yuv420View> planes;
    if (!slot->DecodeYuv420Kept(data.data(), length, &planes)) return false;
    out->TakePlanes(std::move(planes), slot->kind());
    return true;
  }
  const int width = slot->width(), height = slot->height();
  // Into `out` itself when it has the room (the decoder leaves its output as
  // it was on failure), else into a picture swapped in on success.
  DecodedPicture* into = out->HasBgrxRoom(width, height) ? out : &scratch_;
  if (!slot->Decode(data.data(), length, into->BgrxRoom(width, height))) return false;
  // Rows count as top down only for a known kind that is not marked bottom up; an unknown kind is
  // taken as bottom up.
  into->TakeBgrx(width, height, kind && !kind->decodedBgrxBottomUp, slot->kind());
  // The old buffer of `out` moves into scratch_, where a later decode can use it again.
  if (into != out) std::swap(*out, scratch_);
  return true;
}

int CPlaybackCodec::IsKeyFrame(const PlayContext& ctx, uint32_t at) {
  if (at >= ctx.list.count()) return 0;
  const PlayListEntry& p = ctx.list[at];
  if (p.index >= ctx.index.count() || p.camera >= kStoreCameras) return 0;
  const IdxEntry& e = ctx.index.entry(p.index);
  if (!FrameEntryValid(e)) return 0;
  FrameFile* file = File(ctx);
  FrameHeader head;
  if (!file || !Took(ReadFrameHead(*file, p.index, e, &head))) return 0;
  // A frame that is no key frame still updates the camera's kind and title, since its head was
  // read.
  TakeHead(p.camera, head);
  if (head.keyFrame == 0) return 0;
  keyNeeded[p.camera] = 0;
  return 1;
}

// Searches forward and reads heads only, up to and including the list's last index. The result is
// a position in the play list, not a record number in the index.
int64_t CPlaybackCodec::SeekKeyFrame(const PlayContext& ctx, uint32_t at, int camera) {
  const uint32_t end = std::min(ctx.list.lastIndex() + 1, ctx.list.count());
  if (at >= end) return kNoGroup;
  FrameFile* file = File(ctx);
  if (!file) return kNoGroup;
  for (uint32_t i = at; i < end; ++i) {
    const PlayListEntry& p = ctx.list[i];
    if (p.camera != camera || p.index >= ctx.index.count()) continue;
    const IdxEntry& e = ctx.index.entry(p.index);
    FrameHeader head;
    if (!FrameEntryValid(e)) continue;
    if (!Took(ReadFrameHead(*file, p.index, e, &head))) {
      if (recordedOver) return kNoGroup;
      continue;
    }
    TakeHead(camera, head);
    if (head.keyFrame != 0) return i;
  }
  return kNoGroup;
}

int64_t CPlaybackCodec::ReadGroup(const PlayContext& ctx, uint32_t at, int camera) {
  if (camera < 0 || camera >= kStoreCameras || at >= ctx.list.count()) return kNoGroup;
  FrameFile* file = File(ctx);
  if (!file) return kNoGroup;
  // Back from `at` to a key frame, or to the frame after a change of kind or size.
  std::vector<uint32_t> members;  // newest first
  uint32_t kind = 0;
  int width = 0, height = 0;
  bool key = false, changed = false;
  for (int64_t i = at; i >= 0 && !key && !changed; --i) {
    const PlayListEntry& p = ctx.list[uint32_t(i)];
    if (p.camera != camera || p.index >= ctx.index.count()) continue;
    const IdxEntry& e = ctx.index.entry(p.index);
    FrameHeader head;
    if (!FrameEntryValid(e)) continue;
    if (!Took(ReadFrameHead(*file, p.index, e, &head))) {
      if (recordedOver) return kNoGroup;
      continue;
    }
    // The newest frame sets the kind and size the whole group must share, and its title is the one
    // kept.
    if (members.empty()) {
      TakeHead(camera, head);
      kind = head.codecKind;
      width = e.width;
      height = e.height;
    } else if (head.codecKind != kind || e.width != width || e.height != height) {
      // The differing frame is not added, so the group starts at the one after it, the first of
      // the new kind or size.
      changed = true;
      break;
    }
    members.push_back(uint32_t(i));
    key = head.keyFrame != 0;
  }
  // Coming to the start of the list with neither a key frame nor a change leaves no point to start
  // decoding from.
  if (members.empty() || (!key && !changed)) return kNoGroup;
  kinds_[size_t(camera)] = kind;
  sizes_[size_t(camera)] = {width, height};
  UpdateDecoder(camera);
  if (key) keyNeeded[size_t(camera)] = 0;

  Group g;
  g.generation = ctx.generation;
  g.box = ctx.box;
  g.camera = camera;
  g.anchor = members.back();
  g.anchorKey = key;
  g.entry.fill(kNoGroup);
  bool any = false;
  // Members are stored newest first but decoded oldest first, as later frames build on earlier
  // ones. With one camera, `at` 20 and a key frame at 11, decoding runs from k = 9 down to k = 0,
  // and slot 0 ends up with frame 20. Frames too old for a slot are still decoded, into scratch_,
  // to bring the decoder forward.
  for (size_t k = members.size(); k-- > 0;) {
    const uint32_t record = ctx.list[members[k]].index;
    FrameHeader head;
    if (!Took(ReadFrameRecord(*file, record, ctx.index.entry(record), &head, &data_))) {
      if (recordedOver) return kNoGroup;  // the group went with the file
      continue;
    }
    DecodedPicture* slot = k < kGroupSlots ? &g.picture[k] : &scratch_;
    // Keep the picture of a reused slot from the last group until this one decodes.
    if (k < kGroupSlots) std::swap(*slot, group_.picture[k]);
    // After a failed decode the slot may hold a picture of the last group; its entry stays
    // kNoGroup, so Cached does not hand it out.
    if (!Decode(camera, data_, slot) || k >= kGroupSlots) continue;
    g.entry[k] = members[k];
    any = true;
  }
  group_ = std::move(g);
  // The result is the oldest member, where decoding began, and not `at`; a single decoded slot is
  // enough for it.
  return any ? group_.anchor : kNoGroup;
}

const DecodedPicture* CPlaybackCodec::Cached(const PlayContext& ctx, uint32_t at, int camera) const {
  // Equal list positions mean the same frame only within one generation and box, so these are
  // compared first. The pointer returned is into group_ and holds until the group is replaced or
  // dropped.
  if (group_.camera != camera || group_.generation != ctx.generation || group_.box != ctx.box) return nullptr;
  for (size_t k = 0; k < kGroupSlots; ++k)
    if (group_.entry[k] == int64_t{at}) return &group_.picture[k];
  return nullptr;
}

}  // namespace dvr::search
