#pragma once
// Frames a running recorder has stored, read back from its box indexes (an
// entry is written with each frame): per camera, those with a time in a
// window, for setting a live figure against what the recorder recorded in
// the same seconds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/systemtime.h"
#include "drives/drive_map.h"
#include "store/box_list.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::bench {

inline int64_t StampMs(const SYSTEMTIME& t) { return UnixMsFromSystemTime(t); }
inline int64_t NowStampMs() { return StampMs(RealClock().LocalTime()); }

// Frames per camera stored with a time in [from, to) (Unix ms of local time);
// `*newest` is the latest time stored.
inline std::array<uint64_t, 16> RecordedBetween(int64_t from, int64_t to, int64_t* newest) {
  std::array<uint64_t, 16> n{};
  *newest = 0;
  DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  if (!ReadBoxList(paths, &list).ok()) return n;
  for (const BoxListEntry& box : list) {
    std::ifstream in(paths.Map(NamesOfBox(box).index), std::ios::binary);
    in.seekg(kBoxHeaderSize);
    IdxEntry e{};
    while (in.read(reinterpret_cast<char*>(&e), sizeof e) && e.recordLength != 0 && e.time.wYear != 0) {
      const int64_t ms = StampMs(e.time);
      *newest = std::max(*newest, ms);
      if (e.camera < 16 && ms >= from && ms < to) ++n[e.camera];
    }
  }
  return n;
}

// Waits (up to 20 s) until the indexes hold a frame from `to` on, then counts.
inline std::array<uint64_t, 16> Recorded(int64_t from, int64_t to) {
  int64_t newest = 0;
  std::array<uint64_t, 16> n{};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    n = RecordedBetween(from, to, &newest);
    if (newest >= to || std::chrono::steady_clock::now() >= end) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Waits (up to a minute) until the recorder has recorded for five seconds
// from now: its pre-record rings full, every camera at its rate.
inline bool Settled() {
  const int64_t from = NowStampMs() + 5000;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int64_t newest = 0;
  for (;;) {
    RecordedBetween(0, 0, &newest);
    if (newest >= from) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace dvr::bench
