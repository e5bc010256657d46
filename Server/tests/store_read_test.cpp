// Reading the store for remote search: the index list, the playback steps
// over a record and the recorded sound that follows them, on a store the
// store's own writer made, and on hostile copies of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "recorded_sound.h"
#include "recorded_store.h"
#include "remote_playback.h"
#include "store/box_list.h"
#include "testing/temp_folder.h"
#include "wave/riff_wave_file.h"

namespace dvr::server::test {
namespace {

namespace fs = std::filesystem;
using namespace dvr::net;

// The store is written once; every test works on its own copy.
class StoreReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new fs::path(dvr::testing::NewTempFolder("server_store"));
    store_ = new RecordedStore(*pristine_);
    const Status st = store_->Write();
    ASSERT_TRUE(st.ok()) << st.message();
  }
  static void TearDownTestSuite() {
    fs::remove_all(*pristine_);
    delete store_;
    delete pristine_;
  }
  void SetUp() override {
    root_ = dvr::testing::NewTempFolder("server_store_copy");
    fs::copy(*pristine_, root_, fs::copy_options::recursive);
    paths_ = std::make_unique<DirectoryStorePaths>(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Here(const fs::path& pristine_file) const { return root_ / fs::relative(pristine_file, *pristine_); }
  const StoredRecord& Record(int r) const { return store_->records()[size_t(r)]; }

  struct Played {
    std::vector<NetHeader> frames;
    std::vector<SharedBytes> payloads;
    uint32_t end = 0;  // the end code, 0 when none came
    NetHeader endHeader;
    int steps = 0;
  };
  // Steps until the end (or `max_steps`).
  Played Play(CRemotePlayback& p, uint32_t mask, int max_steps = 1000) {
    Played out;
    bool requested[16] = {};
    for (int c = 0; c < 16; ++c) requested[c] = (mask >> c) & 1;
    while (out.steps < max_steps && out.end == 0) {
      ++out.steps;
      NetHeader h;
      SharedBytes payload;
      switch (p.Next(*paths_, requested, key_seen_, &h, &payload)) {
        case CRemotePlayback::Step::kFrame:
          out.frames.push_back(h);
          out.payloads.push_back(payload);
          break;
        case CRemotePlayback::Step::kEnded:
          EXPECT_EQ(h.command, NETCMD_RECORD);
          EXPECT_EQ(h.sub, NETCMD_FRAME);
          out.end = h.code;
          out.endHeader = h;
          break;
        case CRemotePlayback::Step::kNothing:
          break;
      }
    }
    return out;
  }
  // An index request, then playback of `record`.
  bool OpenRecord(CRemotePlayback& p, uint32_t record) {
    if (!p.LoadIndex(*paths_)) return false;
    std::memset(key_seen_, 0, sizeof key_seen_);
    return p.Open(*paths_, record);
  }

  static fs::path* pristine_;
  static RecordedStore* store_;
  fs::path root_;
  std::unique_ptr<DirectoryStorePaths> paths_;
  bool key_seen_[16] = {};
};
fs::path* StoreReadTest::pristine_ = nullptr;
RecordedStore* StoreReadTest::store_ = nullptr;

TEST_F(StoreReadTest, IndexListIsTheSummaryAsStored) {
  CRemotePlayback p;
  SharedBytes list = p.LoadIndex(*paths_);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, ReadAll(Here(store_->TotalIndexFile())));
  ASSERT_EQ(SummaryRecords(*list), 2u);
  EXPECT_EQ(SummaryEntryCount(*list, 0), uint32_t(Record(0).frames.size()));
}

TEST_F(StoreReadTest, PlaysTheRequestedCamerasEachFromAKeyFrameWithTheirEntries) {
  for (int record : {0, 1}) {
    CRemotePlayback p;
    ASSERT_TRUE(OpenRecord(p, uint32_t(record)));
    const Played played = Play(p, 0x7);
    EXPECT_EQ(played.end, PLAY_END);
    const auto expected = store_->Expected(record, 0x7);
    ASSERT_EQ(played.frames.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      const NetHeader& h = played.frames[k];
      const StoredFrame& f = *expected[k];
      EXPECT_EQ(h.command, NETCMD_RECORD);
      EXPECT_EQ(h.sub, NETCMD_FRAME);
      EXPECT_EQ(h.code, FRAME_DATA);
      EXPECT_EQ(h.mask, f.entry.camera);
      EXPECT_EQ(h.date, DateWord(f.entry.time));
      EXPECT_EQ(h.time, TimeWord(f.entry.time));
      EXPECT_EQ(h.msec, uint32_t(f.entry.time.wMilliseconds) << 16 | uint32_t(f.entry.events) << 8);
      EXPECT_EQ(h.format, FormatWord(2, true, f.kind, f.key));
      EXPECT_EQ(h.entry, f.index);
      EXPECT_EQ(h.recorded, 1u);
      EXPECT_EQ(h.length, f.data.size());
      EXPECT_EQ(*played.payloads[k], f.data);
    }
    EXPECT_EQ(p.time_key(), TimeKey(expected.back()->entry.time));
  }
}

TEST_F(StoreReadTest, SizeIndexOfTheCaptureSizes) {
  struct Case {
    int w, h;
    unsigned size;
    bool ntsc;
  } cases[] = {{704, 576, 0, false}, {704, 480, 0, true}, {704, 288, 1, false},
               {704, 240, 1, true},  {352, 288, 2, false}, {352, 240, 2, true}};
  for (const Case& c : cases) {
    const SizeIndex s = GetSizeIndex(c.w, c.h);
    EXPECT_EQ(s.size, c.size) << c.w << "x" << c.h;
    EXPECT_EQ(s.ntsc, c.ntsc) << c.w << "x" << c.h;
  }
}

// Where the position goes, step by step.
TEST_F(StoreReadTest, PositionRules) {
  const auto& frames = Record(0).frames;
  const uint32_t n = uint32_t(frames.size());
  uint32_t empty_entry = 0;  // camera 1's record of 129 bytes
  for (const auto& f : frames)
    if (f.data.empty()) empty_entry = f.index;
  // Camera 0 starts with frames that are no key frames.
  uint32_t first_key = 0;
  int first_key_step = 0;
  for (const auto& f : frames) {
    if (f.entry.camera != 0) continue;
    ++first_key_step;
    if (f.key) {
      first_key = f.index;
      break;
    }
  }
  ASSERT_GT(first_key_step, 1);
  struct Case {
    const char* what;
    uint32_t mask;
    std::function<void(CRemotePlayback&)> before;
    int steps;                 // steps taken
    int32_t position;          // position after them
    CRemotePlayback::Step last;  // what the last step gave
  } cases[] = {
      {"only unrequested cameras end at once", 1u << 5, {}, 1, int32_t(n) - 1, CRemotePlayback::Step::kEnded},
      {"a frame before the camera's first key frame is passed, the position moves on", 0x1, {}, 1, 1,
       CRemotePlayback::Step::kNothing},
      {"the camera's first key frame is the first sent", 0x1, {}, first_key_step, int32_t(first_key) + 1,
       CRemotePlayback::Step::kFrame},
      {"a record of 129 bytes is passed over", 0x2, [&](CRemotePlayback& p) { p.SetPosition(empty_entry); }, 1,
       int32_t(empty_entry) + 1, CRemotePlayback::Step::kNothing},
      {"a seek to 2^31 ends at the next step and goes back to 0", 0x7,
       [](CRemotePlayback& p) { p.SetPosition(0x80000000u); }, 1, 0, CRemotePlayback::Step::kEnded},
      {"a seek past the end ends at the next step on the last entry", 0x7,
       [&](CRemotePlayback& p) { p.SetPosition(n + 50); }, 1, int32_t(n) - 1, CRemotePlayback::Step::kEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRemotePlayback p;
    ASSERT_TRUE(OpenRecord(p, 0));
    if (c.before) c.before(p);
    bool requested[16] = {};
    for (int k = 0; k < 16; ++k) requested[k] = (c.mask >> k) & 1;
    CRemotePlayback::Step last = CRemotePlayback::Step::kNothing;
    for (int s = 0; s < c.steps; ++s) {
      NetHeader h;
      SharedBytes payload;
      last = p.Next(*paths_, requested, key_seen_, &h, &payload);
    }
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(p.position(), c.position);
  }
}

TEST_F(StoreReadTest, StartAfterTheEndLooksAtTheLastEntryAndEndsAgain) {
  CRemotePlayback p;
  ASSERT_TRUE(OpenRecord(p, 0));
  p.StartAt(0);
  EXPECT_EQ(Play(p, 0x7).end, PLAY_END_POS);
  const int32_t last = p.position();
  EXPECT_EQ(last, int32_t(Record(0).frames.size()) - 1);
  // The end is sent once; the next request clears the flag and PLAY_START goes on.
  EXPECT_EQ(Play(p, 0x7, 3).end, 0u);
  p.ClearEnded();
  std::memset(key_seen_, 0, sizeof key_seen_);
  const Played again = Play(p, 0x8);  // the last entry is camera 3's
  EXPECT_EQ(again.end, PLAY_END);
  EXPECT_LE(again.frames.size(), 1u);
  EXPECT_EQ(p.position(), last);
}

TEST_F(StoreReadTest, PlaysFromAnEntry) {
  CRemotePlayback p;
  ASSERT_TRUE(OpenRecord(p, 1));
  const uint32_t from = 30;
  p.StartAt(from);
  const Played played = Play(p, 0x7);
  EXPECT_EQ(played.end, PLAY_END_POS);
  const auto expected = store_->Expected(1, 0x7, from);
  ASSERT_EQ(played.frames.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(played.frames[k].entry, expected[k]->index);
}

TEST_F(StoreReadTest, PlaybackNeedsAnIndexListAndARecordInIt) {
  CRemotePlayback none;
  EXPECT_FALSE(none.Open(*paths_, 0));  // no index request before
  NetHeader h;
  SharedBytes payload;
  bool requested[16] = {true, true, true};
  EXPECT_EQ(none.Next(*paths_, requested, key_seen_, &h, &payload), CRemotePlayback::Step::kNothing);
  CRemotePlayback p;
  ASSERT_TRUE(p.LoadIndex(*paths_));
  EXPECT_FALSE(p.Open(*paths_, 2));
  EXPECT_FALSE(p.Open(*paths_, 0xFFFFFFFFu));
  EXPECT_EQ(p.Next(*paths_, requested, key_seen_, &h, &payload), CRemotePlayback::Step::kNothing);
}

// Hostile stores: nothing crashes (the sanitizers watch), playback skips or ends.
TEST_F(StoreReadTest, HostileStores) {
  const auto& frames = Record(0).frames;
  const uint64_t count_at = offsetof(BoxFileHeader, recordCount);
  auto entry_at = [](uint32_t k, size_t field) { return uint64_t{kBoxHeaderSize} + k * kIdxEntrySize + field; };
  struct Case {
    const char* what;
    std::function<void()> spoil;
    bool index_answered;
    size_t frames_played;  // of cameras 0-2
    uint32_t end;
  };
  const size_t all = store_->Expected(0, 0x7).size();
  size_t before_20 = 0;
  for (const StoredFrame* f : store_->Expected(0, 0x7)) before_20 += f->index < 20;
  const uint32_t huge = 0xFFFFFFFFu;
  const uint8_t camera200 = 200;
  Case cases[] = {
      {"a box list longer than a box list can be",
       [&] { fs::resize_file(Here(store_->BoxListFile()), kBoxListFileSize + 4); }, false, 0, 0},
      {"a box list that is no whole number of entries",
       [&] { fs::resize_file(Here(store_->BoxListFile()), 4 * 2 + 1); }, false, 0, 0},
      {"a summary count above 32,764",
       [&] {
         const uint32_t n = 40000;
         Patch(Here(store_->TotalIndexFile()), count_at, &n, 4);
       },
       true, all, PLAY_END},
      {"camera byte 200", [&] { Patch(Here(store_->IndexFile(0)), entry_at(5, 16), &camera200, 1); }, true,
       all - 1, PLAY_END},
      {"record length 0xFFFFFFFF", [&] { Patch(Here(store_->IndexFile(0)), entry_at(5, 24), &huge, 4); }, true,
       all - 1, PLAY_END},
      {"record offset past the data file", [&] { Patch(Here(store_->IndexFile(0)), entry_at(5, 28), &huge, 4); },
       true, all - 1, PLAY_END},
      {"an index cut after 20 entries",
       [&] { fs::resize_file(Here(store_->IndexFile(0)), kBoxHeaderSize + 20 * kIdxEntrySize + 7); }, true,
       before_20, PLAY_END},
      {"an index that is missing", [&] { fs::remove(Here(store_->IndexFile(0))); }, true, 0, PLAY_END},
      {"a data file that is missing", [&] { fs::remove(Here(store_->DataFile(0))); }, true, 0, PLAY_END},
      {"a box list entry on drive A:",
       [&] {
         const BoxListEntry e = MakeBoxListEntry('A', 0);
         Patch(Here(store_->BoxListFile()), 0, &e, 4);
       },
       true, 0, PLAY_END},
      {"a box list entry on a drive past Z:",
       [&] {
         const BoxListEntry e = (200u << 24) | 0;
         Patch(Here(store_->BoxListFile()), 0, &e, 4);
       },
       true, 0, PLAY_END},
  };
  ASSERT_EQ(frames[5].entry.camera, 1);  // a frame of a requested camera
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.spoil();
    CRemotePlayback p;
    ASSERT_EQ(p.LoadIndex(*paths_) != nullptr, c.index_answered);
    if (!c.index_answered) continue;
    std::memset(key_seen_, 0, sizeof key_seen_);
    ASSERT_TRUE(p.Open(*paths_, 0));
    EXPECT_LE(p.entry_count(), kMaxIndexEntries);
    const Played played = Play(p, 0x7);
    EXPECT_EQ(played.end, c.end);
    EXPECT_EQ(played.frames.size(), c.frames_played);
  }
}

// The data file is kept open from step to step: what the recorder writes
// into it meanwhile is read as it is now, and a file put in its place is
// opened again.
TEST_F(StoreReadTest, ADataFileWrittenOrReplacedWhilePlayedIsReadAsItIsNow) {
  struct Case {
    const char* what;
    bool replaced;
  } cases[] = {{"written in place", false}, {"replaced by another file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    CRemotePlayback p;
    ASSERT_TRUE(OpenRecord(p, 0));
    const Played first = Play(p, 0x7, 6);
    const auto expected = store_->Expected(0, 0x7);
    ASSERT_LT(first.frames.size(), expected.size());
    // The next frame to go out, its picture's bytes changed.
    const StoredFrame& next = *expected[first.frames.size()];
    std::vector<uint8_t> changed = next.data;
    for (uint8_t& b : changed) b = uint8_t(~b);
    const fs::path data = Here(store_->DataFile(0));
    const uint64_t at = uint64_t{next.entry.offset} + kFrameHeaderSize;
    if (c.replaced) {
      const fs::path other = data.string() + ".new";
      fs::copy_file(data, other);
      Patch(other, at, changed.data(), changed.size());
      fs::rename(other, data);
    } else {
      Patch(data, at, changed.data(), changed.size());
    }
    const Played rest = Play(p, 0x7);
    ASSERT_FALSE(rest.frames.empty());
    EXPECT_EQ(rest.frames[0].entry, next.index);
    EXPECT_EQ(*rest.payloads[0], changed);
    EXPECT_EQ(rest.end, PLAY_END);
  }
}

// The end of a record as the network carries it: word 4 the code, word 12
// NETSUB_RECORDED_OVER when the record was recorded over, every other word
// 0 (an ordinary end is what it always was).
NetHeader EndHeader(uint32_t code, bool recordedOver) {
  NetHeader h(NETCMD_RECORD);
  h.sub = NETCMD_FRAME;
  h.code = code;
  if (recordedOver) h.modifier = NETSUB_RECORDED_OVER;
  return h;
}
bool SameHeader(const NetHeader& a, const NetHeader& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The recorder reuses record 0's box (its ring came round): before the
// record is opened, while it is played, or after a seek before it plays on;
// or its files go while it is played. Nothing of the new recording goes out
// under the old record; the record ends, and its end says it was recorded
// over. Record 1 plays whole and ends as always.
TEST_F(StoreReadTest, ABoxRecordedOverEndsItsRecord) {
  SYSTEMTIME later{};
  later.wYear = 2024;
  later.wMonth = 5;
  later.wDay = 15;
  later.wHour = 9;
  const auto expected = store_->Expected(0, 0x7);
  const int32_t middle = int32_t(Record(0).frames.size() / 2);
  struct Case {
    const char* what;
    int playedBefore;  // steps before the reuse; -1: reused before the record is opened
    bool fromEntry;    // played from an entry (the live view's Play)
    int32_t seek;      // the position moved to after the reuse; -1: none
    bool removed;      // the box's files removed instead of reused
  } cases[] = {{"before the record opens", -1, false, -1, false},
               {"while it is played", 12, false, -1, false},
               {"while it is played from an entry", 12, true, -1, false},
               {"before a seek to its middle", 0, false, middle, false},
               {"its files removed while it is played", 12, false, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    CRemotePlayback p;
    ASSERT_TRUE(p.LoadIndex(*paths_));
    std::memset(key_seen_, 0, sizeof key_seen_);
    const auto reuse = [&] {
      if (c.removed) {
        fs::remove(Here(store_->DataFile(0)));
        fs::remove(Here(store_->IndexFile(0)));
        return;
      }
      const Status st = store_->ReuseOldestBox(root_, later, 40);
      ASSERT_TRUE(st.ok()) << st.message();
    };
    Played before;
    if (c.playedBefore < 0) {
      ASSERT_NO_FATAL_FAILURE(reuse());
      ASSERT_TRUE(p.Open(*paths_, 0));
    } else {
      ASSERT_TRUE(p.Open(*paths_, 0));
      if (c.fromEntry) p.StartAt(0);
      if (c.playedBefore > 0) {
        before = Play(p, 0x7, c.playedBefore);
        ASSERT_FALSE(before.frames.empty());
        ASSERT_EQ(before.end, 0u);
      }
      ASSERT_NO_FATAL_FAILURE(reuse());
    }
    if (c.seek >= 0) p.SetPosition(uint32_t(c.seek));
    const Played rest = Play(p, 0x7);
    EXPECT_TRUE(rest.frames.empty());
    EXPECT_TRUE(SameHeader(rest.endHeader, EndHeader(c.fromEntry ? PLAY_END_POS : PLAY_END, true)));
    EXPECT_TRUE(p.recorded_over());
    ASSERT_LE(before.frames.size(), expected.size());
    for (size_t k = 0; k < before.frames.size(); ++k) EXPECT_EQ(before.frames[k].entry, expected[k]->index);
    // Played again without a seek: the end again, nothing of the new recording.
    p.ClearEnded();
    const Played again = Play(p, 0x7);
    EXPECT_TRUE(again.frames.empty());
    EXPECT_TRUE(SameHeader(again.endHeader, EndHeader(PLAY_END, true)));

    CRemotePlayback other;
    ASSERT_TRUE(OpenRecord(other, 1));
    EXPECT_FALSE(other.recorded_over());
    const Played whole = Play(other, 0x7);
    EXPECT_EQ(whole.frames.size(), store_->Expected(1, 0x7).size());
    EXPECT_TRUE(SameHeader(whole.endHeader, EndHeader(PLAY_END, false)));
    if (c.removed) continue;
    // A list asked for now holds the new recording, which plays.
    CRemotePlayback fresh;
    ASSERT_TRUE(OpenRecord(fresh, 0));
    EXPECT_FALSE(fresh.recorded_over());
    const Played now = Play(fresh, 0x1);
    EXPECT_TRUE(SameHeader(now.endHeader, EndHeader(PLAY_END, false)));
    ASSERT_FALSE(now.frames.empty());
    EXPECT_EQ(now.frames.front().date, DateWord(later));
  }
}

// ---- recorded sound ----------------------------------------------------------

struct SoundMessage {
  NetHeader h;
  SharedBytes payload;
};

class SoundTest : public StoreReadTest {
 protected:
  // Plays record `record` of cameras `mask` with sound of the lowest camera
  // of `sound_mask`, one sound step after each frame step; `before_step`, when
  // given, is called with each frame step's number before it.
  std::vector<SoundMessage> PlayWithSound(int record, uint32_t mask, uint32_t sound_mask, uint32_t from = 0,
                                          const std::function<void(int)>& before_step = {}) {
    CRemotePlayback p;
    EXPECT_TRUE(OpenRecord(p, uint32_t(record)));
    p.SetPosition(from);
    CRecordedSound sound;
    std::vector<SoundMessage> out;
    const CRecordedSound::Send send = [&](const NetHeader& h, SharedBytes b) {
      out.push_back({h, std::move(b)});
      return true;
    };
    const uint32_t request[10] = {NETCMD_RECAUDIO, sound_mask, NETSUB_AUDIO_ENABLE, AUDIO_ON};
    bool requested[16] = {};
    for (int c = 0; c < 16; ++c) requested[c] = (mask >> c) & 1;
    for (int s = 0; s < 1000 && !p.ended(); ++s) {
      if (before_step) before_step(s);
      NetHeader h;
      SharedBytes payload;
      p.Next(*paths_, requested, key_seen_, &h, &payload);
      if (p.ended()) break;
      CRecordedSound::Input in;
      in.request = request;
      in.box = p.box();
      in.audio_files = p.box_head().audioFile;
      in.time_key = p.time_key();
      in.frame_time = p.last_frame_time();
      sound.Step(*paths_, in, send);
    }
    return out;
  }
};

// The seconds sent, joined, are the stored samples from the first entry sent.
void ExpectSeconds(const std::vector<SoundMessage>& got, const StoredSound& s, uint32_t first_offset) {
  std::vector<uint8_t> joined;
  std::vector<int64_t> stamps;
  size_t formats = 0;
  for (const auto& m : got) {
    if (m.h.sub == NETSUB_AUDIO_FORMAT) {
      ++formats;
      EXPECT_EQ(m.h.mask, uint32_t(s.camera));
      EXPECT_EQ(m.h.format, RateWord(*audio::RateIndexOf(s.rate), false));
    }
    if (m.h.sub != NETSUB_AUDIO_DATA) continue;
    EXPECT_EQ(m.h.format, RateWord(*audio::RateIndexOf(s.rate), true));
    ASSERT_EQ(m.payload->size(), s.rate);
    ASSERT_EQ(m.h.length, s.rate);
    joined.insert(joined.end(), m.payload->begin(), m.payload->end());
    SYSTEMTIME t{};
    t.wYear = uint16_t(m.h.date >> 16);
    t.wMonth = uint16_t((m.h.date >> 8) & 0xFF);
    t.wDay = uint16_t(m.h.date & 0xFF);
    t.wHour = uint16_t(m.h.time >> 24);
    t.wMinute = uint16_t((m.h.time >> 16) & 0xFF);
    t.wSecond = uint16_t((m.h.time >> 8) & 0xFF);
    t.wMilliseconds = uint16_t(m.h.msec >> 16);
    stamps.push_back(UnixMsFromSystemTime(t));
  }
  EXPECT_EQ(formats, 1u);
  ASSERT_GE(joined.size(), 2u * s.rate);
  ASSERT_LE(first_offset + joined.size(), s.samples.size());
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), s.samples.begin() + first_offset));
  for (size_t k = 1; k < stamps.size(); ++k) EXPECT_EQ(stamps[k] - stamps[k - 1], 1000) << k;
  // The first second began where the first entry sent began.
  for (const auto& e : s.entries) {
    if (e.offset != first_offset) continue;
    EXPECT_EQ(stamps.front(), UnixMsFromSystemTime(ToSystemTime(e.start)));
  }
}

TEST_F(SoundTest, SecondsFollowTheFramesAtBothRates) {
  for (int camera : {1, 2}) {
    SCOPED_TRACE(camera);
    const auto got = PlayWithSound(0, 0x7, 1u << camera);
    // Steps before the first frame sent find no sound.
    size_t k = 0;
    while (k < got.size() && got[k].h.sub == NETSUB_AUDIO_END) ++k;
    ASSERT_LT(k, got.size());
    EXPECT_EQ(got[k].h.sub, NETSUB_AUDIO_FORMAT);
    ExpectSeconds(got, Record(0).sounds.at(camera), 0);
  }
}

TEST_F(SoundTest, FromAnEntryTheSoundStartsAtTheEntryOfThatTime) {
  // Entry 24 is at 1.5 s and the first frame sent from there at 1.52 s: the
  // audio entry holding that time (1.3 s to 1.8 s) is the first sent.
  const auto got = PlayWithSound(0, 0x7, 0x2, 24);
  const StoredSound& s = Record(0).sounds.at(1);
  ExpectSeconds(got, s, s.entries[3].offset);
}

TEST_F(SoundTest, NoSoundGivesTheEndAtEveryStep) {
  for (uint32_t sound_mask : {0u, 1u << 3, 1u << 16}) {
    const auto got = PlayWithSound(0, 0x7, sound_mask);
    ASSERT_FALSE(got.empty());
    for (const auto& m : got) EXPECT_EQ(m.h.sub, NETSUB_AUDIO_END);
  }
}

TEST_F(SoundTest, HostileSoundFilesAreSkipped) {
  const StoredSound& s = Record(0).sounds.at(1);
  struct Case {
    const char* what;
    std::function<void()> spoil;
    bool any_second;
  } cases[] = {
      {"an index with a huge count",
       [&] {
         const uint32_t n = 0x7FFFFFFF;
         Patch(Here(s.index_file), 4, &n, 4);
       },
       true},
      {"an entry longer than the read buffer",
       [&] {
         const uint32_t n = kRecordedReadBytes + 1;
         Patch(Here(s.index_file), sizeof(audio::AudioIdxHeader) + 4, &n, 4);
       },
       true},
      {"an entry past the sound data",
       [&] {
         const uint32_t off = uint32_t(s.samples.size());
         Patch(Here(s.index_file), sizeof(audio::AudioIdxHeader) + 26 * 2, &off, 4);
       },
       true},
      {"an index cut inside its head", [&] { fs::resize_file(Here(s.index_file), 20); }, false},
      {"a sound file that is missing", [&] { fs::remove(Here(s.sound_file)); }, false},
      {"a sound file at another rate",
       [&] {
         const uint32_t rate = 16000;
         Patch(Here(s.sound_file), 24, &rate, 4);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.spoil();
    const auto got = PlayWithSound(0, 0x7, 0x2);
    bool any = false;
    for (const auto& m : got) {
      any = any || m.h.sub == NETSUB_AUDIO_DATA;
      if (m.payload) {
        EXPECT_EQ(m.payload->size(), s.rate);
      }
    }
    EXPECT_EQ(any, c.any_second);
  }
}

// The recorder may still be writing the sound of a played box: an audio
// index and a sound file that grew since the last step are read again.
TEST_F(SoundTest, SoundTheRecorderWritesWhilePlayedIsSent) {
  const StoredSound& s = Record(0).sounds.at(1);
  const fs::path index = Here(s.index_file), sound = Here(s.sound_file);
  const std::vector<uint8_t> whole_index = ReadAll(index), whole_sound = ReadAll(sound);
  // What the recorder had written by the first step: two blocks of sound.
  fs::resize_file(index, sizeof(audio::AudioIdxHeader) + 2 * sizeof(audio::AudioIdxEntry));
  fs::resize_file(sound, CRiffWaveFile::kPcmDataOffset + s.entries[1].offset + s.entries[1].length);
  const auto got = PlayWithSound(0, 0x7, 0x2, 0, [&](int step) {
    if (step != 4) return;
    Patch(index, 0, whole_index.data(), whole_index.size());
    Patch(sound, 0, whole_sound.data(), whole_sound.size());
  });
  ExpectSeconds(got, s, 0);
}

}  // namespace
}  // namespace dvr::server::test
