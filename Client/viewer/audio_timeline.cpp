/*
 * Keeps received one-second sound blocks in two halves and hands them back one at a time. Store
 * checks a block's header fields and appends it to the half being written, moving to the other
 * half when there is no room; the readers change halves once they have passed the last entry of a
 * full one. CheckStart looks at the block due, TakeBlock and NextBlock copy it into the current
 * block, and NextBlock also sets the clock that CompareVideo measures pictures against. An entry's
 * block and record share one index.
 */
#include "viewer/audio_timeline.h"

#include <algorithm>
#include <cstring>

#include "viewer/frame_queue.h"

namespace dvr::client {

using namespace net;

// The end is exclusive: for a block from 10:00:00.000 to 10:00:01.000, a picture stamped
// 10:00:01.000 gives 2, so it belongs to a block starting there.
int CompareStampToBlock(int64_t start, int64_t end, int64_t picture) {
  if (start == 0 || end == 0) return 3;
  if (picture == 0) return 4;
  if (picture < start) return 1;
  if (picture >= end) return 2;
  return 0;
}

CAudioTimeline::CAudioTimeline(uint8_t* store0, uint8_t* store1) {
  halves_[0].store = store0;
  halves_[1].store = store1;
}

CAudioTimeline::Stored CAudioTimeline::Store(uint32_t sub, const NetHeader& h, const uint8_t* payload, size_t size) {
  const auto camera = static_cast<uint8_t>(h.mask & 0xFF);
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, h.length));
  // The header packs the stamp into bytes: date 0x07E80305 is 2024-03-05 and time 0x0D1E0F00 is
  // 13:30:15.
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(h.date >> 16);
  t.wMonth = static_cast<uint16_t>((h.date >> 8) & 0xFF);
  t.wDay = static_cast<uint16_t>(h.date & 0xFF);
  t.wHour = static_cast<uint16_t>(h.time >> 24);
  t.wMinute = static_cast<uint16_t>((h.time >> 16) & 0xFF);
  t.wSecond = static_cast<uint16_t>((h.time >> 8) & 0xFF);
  t.wMilliseconds = static_cast<uint16_t>(h.msec >> 16);
  const auto aux = static_cast<uint8_t>((h.msec >> 8) & 0xFF);
  const auto format = static_cast<uint8_t>(h.format >> 24);
  const auto rate = static_cast<uint8_t>((h.format >> 16) & 0xFF);
  if (camera >= 16 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour >= 24 ||
      t.wMinute >= 60 || t.wSecond >= 60 || t.wMilliseconds >= 1000 || rate >= 4 || h.length >= 0x16000)
    return Stored::kDropped;
  // A block is one second at its own rate: a longer one would not fit the
  // current block or a playback block.
  if (sub == NETSUB_AUDIO_DATA && length > kAudioRates[rate]) return Stored::kDropped;

  Half* w = &halves_[size_t(write_)];
  uint32_t n = w->count;
  if (sub == NETSUB_AUDIO_END) {
    // An end mark never changes halves and takes up no sample bytes; a second one in a row is
    // dropped, so one end makes one entry.
    if (n >= kEntries || (n >= 1 && w->records[n - 1].sub == NETSUB_AUDIO_END)) return Stored::kDropped;
    w->records[n] = {camera, aux, format, rate, w->writeOffset, length, NETSUB_AUDIO_END, {}, {}};
    w->count = w->secondCount = n + 1;
    return Stored::kEndMark;
  }
  if (sub != NETSUB_AUDIO_DATA) return Stored::kDropped;
  // Going through milliseconds carries the added second over minute, day and year ends.
  const SYSTEMTIME end = SystemTimeFromUnixMs(UnixMsFromSystemTime(t) + 1000);
  // The sum is 64-bit so that it cannot wrap. At offset 15,700,000 a block of 44,100 bytes would
  // end at 15,744,100, past the store's 15,728,640, so it goes to offset 0 of the other half.
  if (uint64_t{w->writeOffset} + length >= kStoreBytes || n >= kEntries) {
    w->full = 1;
    write_ = 1 - write_;
    w = &halves_[size_t(write_)];
    w->writeOffset = 0;
    w->count = w->secondCount = 0;
    w->full = 0;
    n = 0;
  }
  FrameInfo& b = w->blocks[n];
  b = FrameInfo{};
  b.camera = camera;
  b.aux = aux;
  b.key = format;
  b.offset = w->writeOffset;
  b.length = length;
  b.stamp = t;
  b.secondStamp = end;
  w->records[n] = {camera, aux, format, rate, w->writeOffset, length, NETSUB_AUDIO_DATA, t, end};
  if (w->store && length) std::memcpy(w->store + w->writeOffset, payload, length);
  // The writer came round behind the reader: the view starts over.
  if (n != 0 && n < w->readIndex) return Stored::kRestart;
  w->count = w->secondCount = n + 1;
  w->writeOffset += length;
  return Stored::kStored;
}

void CAudioTimeline::Clear() {
  write_ = read_ = 0;
  for (Half& h : halves_) {
    h.writeOffset = h.count = h.secondCount = h.readIndex = h.secondReadIndex = h.full = 0;
    // Zero stamps are what TakeBlock and NextBlock read as nothing there; resetting the indexes
    // alone would let old entries play again.
    std::fill(h.blocks.begin(), h.blocks.end(), FrameInfo{});
    std::fill(h.records.begin(), h.records.end(), AudioBlockRecord{});
  }
}

CAudioTimeline::Half& CAudioTimeline::ReadHalf() {
  Half& r = halves_[size_t(read_)];
  // A half that is read out but not marked full may still grow, so the reader waits on it instead
  // of changing over.
  if (r.full == 1 && r.readIndex >= r.count) {
    read_ = 1 - read_;
    halves_[size_t(read_)].readIndex = 0;
  }
  return halves_[size_t(read_)];
}

CAudioTimeline::Check CAudioTimeline::CheckStart(bool live, bool queueEmpty, bool lan, int64_t picture,
                                                bool deviceIdle, bool usable) {
  Check c;
  Half& r = ReadHalf();
  if (!live && queueEmpty) return c;
  if (r.readIndex >= kEntries) return c;
  const AudioBlockRecord& rec = r.records[r.readIndex];
  if (!lan) return c;
  const FrameInfo& b = r.blocks[r.readIndex];
  // The check itself consumes an end mark, whatever the device is doing, so the next call sees the
  // entry after it.
  if (rec.sub == NETSUB_AUDIO_END) {
    c.stopSound = true;
    ++r.readIndex;
    return c;
  }
  // Live sound has no picture to wait for, so it counts as inside its block.
  const int cmp = live ? 0 : CompareStampToBlock(StampNumber(b.stamp), StampNumber(b.secondStamp), picture);
  if (cmp == 1) return c;
  // One overdue block is skipped per call, and only while the device is idle; three late blocks
  // take three calls.
  if (cmp == 2 && deviceIdle) {
    ++r.readIndex;
    return c;
  }
  if (rec.sub == NETSUB_AUDIO_DATA && cmp == 0 && deviceIdle && usable) {
    c.result = 1;
    c.camera = rec.camera;
    c.rateIndex = rec.rateIndex;
  }
  return c;
}

void CAudioTimeline::TakeCurrent(const Half& h, uint32_t n) {
  const FrameInfo& entry = h.blocks[n];
  currentEntry_ = entry;
  currentRate_ = h.records[n].rateIndex;
  const uint32_t length = entry.length, offset = entry.offset;
  currentLength_ = std::min<uint32_t>(length, kCurrentBlockBytes);
  // An entry without a store, or reaching past its end, leaves a length of 0, so the bytes of the
  // previous block are not taken for this one.
  if (h.store && uint64_t{offset} + currentLength_ <= kStoreBytes)
    std::memcpy(current_.data(), h.store + offset, currentLength_);
  else
    currentLength_ = 0;
}

bool CAudioTimeline::TakeBlock() {
  Half& r = ReadHalf();
  if (r.readIndex >= kEntries) return false;
  const FrameInfo& b = r.blocks[r.readIndex];
  if (StampNumber(b.stamp) == 0 || StampNumber(b.secondStamp) == 0) return false;
  TakeCurrent(r, r.readIndex);
  ++r.readIndex;
  return true;
}

int CAudioTimeline::NextBlock() {
  Half* r = &halves_[size_t(read_)];
  if (r->readIndex >= r->count && r->full == 1) {
    r->writeOffset = r->full = r->count = 0;
    std::fill(r->blocks.begin(), r->blocks.end(), FrameInfo{});
    read_ = 1 - read_;
    r = &halves_[size_t(read_)];
    r->readIndex = 0;
  }
  Half* r2 = &halves_[size_t(secondRead_)];
  if (r2->secondReadIndex >= r2->secondCount) {
    r2->secondCount = 0;
    std::fill(r2->records.begin(), r2->records.end(), AudioBlockRecord{});
    secondRead_ = 1 - secondRead_;
    r2 = &halves_[size_t(secondRead_)];
    r2->secondReadIndex = 0;
  }
  if (r->readIndex >= kEntries) return 2;
  const FrameInfo& b = r->blocks[r->readIndex];
  // A slot without a stamp leaves readIndex where it is, so the next call tries the same slot, and
  // the clock keeps its last values.
  if (StampNumber(b.stamp) == 0) return 2;
  clockStart_ = StampNumber(b.stamp);
  clockEnd_ = StampNumber(b.secondStamp);
  TakeCurrent(*r, r->readIndex);
  ++r->readIndex;
  ++r2->secondReadIndex;
  return 1;
}

int CAudioTimeline::CompareVideo(int64_t picture) const {
  if (clockStart_ == 0 || clockEnd_ == 0) return 0;
  if (picture < clockStart_) return 1;
  // The end counts as inside here, unlike in CompareStampToBlock.
  if (picture <= clockEnd_) return 2;
  return 3;
}

}  // namespace dvr::client
