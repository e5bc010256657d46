// Remote search: the record list's rows and chain, the slider, the
// buffering and pacing tables, and the engine playing records of a server
// played by the test through its frame wait and playout threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "codec/velmar_codec.h"
#include "engine_rig.h"
#include "process/spawn.h"
#include "viewer/backup_viewer.h"
#include "viewer/remote_playout.h"
#include <signal.h>
#include "picture.h"
#include "testing/tool_output.h"
#include "wave/wave_sound.h"
#include "testing/temp_folder.h"

namespace dvr::client::test {
namespace {

using namespace net;

SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = uint16_t(y);
  t.wMonth = uint16_t(mo);
  t.wDay = uint16_t(d);
  t.wHour = uint16_t(h);
  t.wMinute = uint16_t(mi);
  t.wSecond = uint16_t(s);
  t.wMilliseconds = uint16_t(ms);
  return t;
}

BoxCatalogRecord Record(const SYSTEMTIME& start, const SYSTEMTIME& end, uint32_t frames, uint32_t cameras) {
  BoxCatalogRecord r{};
  r.head.magic = kIndexMagic;
  r.head.recordCount = frames;
  r.head.lastEntry.time = end;
  r.firstEntry.time = start;
  for (int c = 0; c < 16; ++c) r.head.audioFile[c] = (cameras >> c) & 1;
  return r;
}

std::vector<uint8_t> Payload(const std::vector<BoxCatalogRecord>& records) {
  std::vector<uint8_t> b(records.size() * sizeof(BoxCatalogRecord));
  std::memcpy(b.data(), records.data(), b.size());
  return b;
}

// --- The record list ----------------------------------------------------------------------

TEST(RecordList, RowsOldestFirstWithTheirTexts) {
  CRecordList list;
  std::vector<BoxCatalogRecord> records = {
      Record(At(2026, 3, 14, 10, 5, 9), At(2026, 3, 14, 11, 0, 0), 500, 0x5),
      Record(At(2025, 12, 31, 23, 59, 58), At(2026, 1, 1, 0, 0, 3), 7, 0x8000),
      Record(At(0, 0, 0, 0, 0, 0), At(0, 0, 0, 0, 0, 0), 9, 0),            // unused
      Record(At(2026, 3, 14, 9, 0, 0), At(2026, 3, 14, 9, 1, 0), 0, 1),      // being recorded
      Record(At(2026, 13, 1, 0, 0, 0), At(2026, 3, 14, 9, 1, 0), 4, 1),      // month out of range
      Record(At(2026, 3, 14, 8, 0, 0), At(2026, 3, 14, 8, 77, 0), 4, 1),     // end out of range
      Record(At(2026, 3, 14, 10, 5, 9), At(2026, 3, 14, 12, 0, 0), 600, 1),  // same start as record 0
  };
  std::vector<uint8_t> payload = Payload(records);
  payload.resize(payload.size() + 100);  // a short tail is not a record
  list.Store(payload);
  ASSERT_EQ(list.count(), records.size());
  const auto rows = list.Fill("10.0.0.7", 3);
  ASSERT_EQ(rows->size(), 3u);
  const RecordRow first = rows->Row(0);
  EXPECT_EQ(first.startDate, "2025.12.31");
  EXPECT_EQ(first.endDate, "2026. 1. 1");
  EXPECT_EQ(first.startTime, "23:59:58");
  EXPECT_EQ(first.endTime, " 0: 0:03");
  EXPECT_EQ(first.frames, "    7");
  EXPECT_EQ(first.cameras, "X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,O");
  EXPECT_EQ(first.server, "10.0.0.7");
  EXPECT_EQ(first.serverIndex, 3);
  EXPECT_EQ(first.position, 0);
  EXPECT_EQ(rows->Row(1).startTime, "10: 5:09");
  EXPECT_EQ(rows->Row(1).cameras, "O,X,O,X,X,X,X,X,X,X,X,X,X,X,X,X");
  // Positions count every record with a start time: the ones with a bad end
  // or being recorded (no frames) are passed over but keep their places.
  EXPECT_EQ(rows->Row(1).position, 3);
  EXPECT_EQ(rows->Row(2).position, 4);
  // Two records of one start time: both rows play the first of them.
  EXPECT_EQ(*list.RecordOfRow(0), 1u);
  EXPECT_EQ(*list.RecordOfRow(1), 0u);
  EXPECT_EQ(*list.RecordOfRow(2), 0u);
  EXPECT_EQ(*list.FrameCountOfRow(2), 500u);
  EXPECT_FALSE(list.RecordOfRow(3));
  EXPECT_FALSE(list.RecordOfRow(-1));

  list.Store(Payload({Record(At(0, 0, 0, 0, 0, 0), At(0, 0, 0, 0, 0, 0), 5, 1)}));
  EXPECT_TRUE(list.Fill("h", 0)->empty());
  // The rows shown keep the records they were made of.
  EXPECT_EQ(rows->Row(2).frames, "  500");
}

// A million records, their start times each shared by two records, some
// unused and some without frames: every row in order, each playing the
// first record of its start time, as a count over the times finds them.
TEST(RecordList, AMillionRecords) {
  constexpr uint32_t kRecords = 1000000, kTimes = kRecords / 2;
  const int64_t base = UnixMsFromSystemTime(At(2026, 1, 1, 0, 0, 0));
  const auto unused = [](uint32_t i) { return i % 97 == 0; };
  const auto empty = [](uint32_t i) { return i % 89 == 0; };
  const auto timeOf = [](uint32_t i) { return uint32_t(uint64_t(i) * 7919 % kTimes); };
  std::vector<uint8_t> payload(size_t(kRecords) * sizeof(BoxCatalogRecord));
  std::vector<uint32_t> firstOf(kTimes, UINT32_MAX), countOf(kTimes, 0);
  for (uint32_t i = 0; i < kRecords; ++i) {
    const SYSTEMTIME start = SystemTimeFromUnixMs(base + int64_t(timeOf(i)) * 1000);
    const BoxCatalogRecord r = unused(i) ? Record(At(0, 0, 0, 0, 0, 0), At(0, 0, 0, 0, 0, 0), 5, 1)
                                         : Record(start, start, empty(i) ? 0 : i % 1000 + 1, i & 0xFFFF);
    std::memcpy(payload.data() + size_t(i) * sizeof r, &r, sizeof r);
    if (unused(i)) continue;
    firstOf[timeOf(i)] = std::min(firstOf[timeOf(i)], i);
    ++countOf[timeOf(i)];
  }
  std::vector<uint32_t> expected;
  for (uint32_t t = 0; t < kTimes; ++t)
    for (uint32_t n = 0; n < countOf[t]; ++n)
      if (!empty(firstOf[t])) expected.push_back(firstOf[t]);

  CRecordList list;
  list.Store(std::move(payload));
  ASSERT_EQ(list.count(), kRecords);
  const auto rows = list.Fill("h", 0);
  ASSERT_EQ(rows->size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r)
    if (rows->RecordOf(r) != expected[r]) FAIL() << "row " << r << " plays " << rows->RecordOf(r);
  const RecordRow last = rows->Row(rows->size() - 1);
  const SYSTEMTIME end = SystemTimeFromUnixMs(base + int64_t(kTimes - 1) * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%2d:%02d", end.wHour, end.wMinute, end.wSecond);
  EXPECT_EQ(last.startTime, text);
  EXPECT_EQ(*list.FrameCountOfRow(int(rows->size() - 1)), expected.back() % 1000 + 1);
}

TEST(RecordList, RowsOfSeveralServersAndTheirOrdinals) {
  CRecordList a, b;
  a.Store(Payload({Record(At(2026, 3, 14, 9, 0, 0), At(2026, 3, 14, 9, 1, 0), 5, 1),
                   Record(At(2026, 3, 14, 8, 0, 0), At(2026, 3, 14, 8, 1, 0), 5, 1)}));
  b.Store(Payload({Record(At(2026, 3, 14, 7, 0, 0), At(2026, 3, 14, 7, 1, 0), 5, 1),
                   Record(At(2026, 3, 14, 6, 0, 0), At(2026, 3, 14, 6, 1, 0), 5, 1),
                   Record(At(2026, 3, 14, 5, 0, 0), At(2026, 3, 14, 5, 1, 0), 5, 1)}));
  CListedRows shown;
  shown.Add(a.Fill("a", 0));
  shown.Add(b.Fill("b", 1));
  shown.Add(a.Fill("a", 0));  // the first server's list once more
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown.Row(2).server, "b");
  EXPECT_EQ(shown.Row(2).startTime, " 5: 0:00");
  EXPECT_EQ(shown.Row(6).startTime, " 9: 0:00");
  struct Case {
    size_t row;
    int server, ordinal;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {4, 1, 2}, {5, 0, 2}, {6, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const auto pick = shown.Locate(c.row);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->server, c.server);
    EXPECT_EQ(pick->ordinal, c.ordinal);
  }
  EXPECT_FALSE(shown.Locate(7));
  EXPECT_EQ(shown.Row(7).serverIndex, -1);
  shown.Clear();
  EXPECT_EQ(shown.size(), 0u);
}

TEST(RecordList, SliderReleased) {
  struct Case {
    uint32_t position, stored, frames;
    bool sends;
    uint32_t seek, slider;
  } cases[] = {
      {500, 0, 500, true, 470, 470},  // at the end of 500 frames: 30 back
      {20, 0, 20, true, 20, 20},      // a short record: the end itself
      {31, 5, 31, true, 1, 1},
      {30, 5, 30, true, 30, 30},
      {120, 0, 500, true, 120, 120},
      {120, 120, 500, false, 0, 0},   // where it already was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const auto s = SliderReleased(c.position, c.stored, c.frames);
    ASSERT_EQ(s.has_value(), c.sends);
    if (!s) continue;
    EXPECT_EQ(s->seek, c.seek);
    EXPECT_EQ(s->slider, c.slider);
  }
}

TEST(RecordList, HeadingsByLanguage) {
  EXPECT_EQ(RecordListHeadings(0)[4], "End  Time");
  EXPECT_EQ(RecordListHeadings(5)[1], "Дата начала ");
  EXPECT_EQ(RecordListHeadings(5)[6], "Ауди ");
  EXPECT_EQ(RecordListHeadings(1)[6], "음성");
  for (int lang : {0, 1, 2, 3, 5, 9}) {
    ASSERT_EQ(RecordListHeadings(lang).size(), 8u);
    EXPECT_EQ(RecordListHeadings(lang)[7], "iArray");
  }
}

// --- Buffering and pacing ------------------------------------------------------------------

TEST(Buffering, SpansPanesAndDialUp) {
  struct Case {
    const char* what;
    int span;  // seconds between head and tail
    bool onePane;
    uint32_t kind;
    size_t queued;
    bool running;
    bool start;
    uint64_t progress, total;
  } cases[] = {
      {"LAN, 14 s", 14, true, 1, 50, false, false, 14, 15},
      {"LAN, 15 s", 15, true, 1, 50, false, true, 15, 15},
      {"LAN, 15 s, playing", 15, true, 1, 50, true, false, 15, 15},
      {"four panes, 1 s", 1, false, 1, 5, false, true, 1, 1},
      {"four panes, 0 s", 0, false, 1, 5, false, false, 0, 1},
      {"ISDN, 19 frames", 30, true, 2, 19, false, false, 19, 20},
      {"PSTN, 20 frames", 0, true, 3, 20, false, true, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBuffering b;
    BufferingInput in;
    in.recorded = 1;
    (void)b.Decide(in);  // the first recorded frame
    in.queueEmpty = false;
    in.front = At(2026, 3, 14, 10, 0, 0);
    in.back = At(2026, 3, 14, 10, 0, c.span);
    in.queueSize = c.queued;
    in.onePane = c.onePane;
    in.connKind = c.kind;
    in.playoutRunning = c.running;
    const BufferingResult r = b.Decide(in);
    EXPECT_EQ(r.start, c.start);
    // Once the playout runs, the box follows the play instead.
    EXPECT_EQ(r.showProgress, !c.running);
    EXPECT_EQ(r.progress, c.progress);
    EXPECT_EQ(r.total, c.total);
    EXPECT_FALSE(r.clearQueue);
  }
}

TEST(Buffering, AnOlderFrameOrAChangedFlagEmptiesTheQueue) {
  CBuffering b;
  BufferingInput in;
  in.recorded = 1;
  EXPECT_TRUE(b.Decide(in).clearQueue);  // the flag changed
  in.queueEmpty = false;
  in.front = At(2026, 3, 14, 10, 0, 50);
  in.back = At(2026, 3, 14, 10, 0, 40);
  EXPECT_TRUE(b.Decide(in).clearQueue);
  in.back = At(2026, 3, 14, 10, 0, 51);
  EXPECT_FALSE(b.Decide(in).clearQueue);
}

// The frame wait thread starts with its event set: it looks at the queue as
// it is when the wait starts, before StartFrameWait returns. A key frame
// queued after that starts nothing until the frame event is set again
// (enough is buffered), however late the thread gets to run.
TEST(FrameWait, LooksAtTheQueueAsItIsWhenItStarts) {
  std::atomic<int> looks{0};
  std::atomic<bool> keyQueued{false};
  CPlayoutThreads threads({[&] {
                             ++looks;
                             return keyQueued.load();
                           },
                           [] { return int32_t{5}; }});
  threads.StartFrameWait();
  EXPECT_EQ(looks.load(), 1);
  keyQueued = true;
  EXPECT_FALSE(threads.playoutExists());
  threads.SignalFrame();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!threads.playoutExists() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(threads.playoutExists());
  EXPECT_EQ(looks.load(), 2);
  threads.StopFrameWait();
}

TEST(Pacing, DelaysWithoutAndWithTheAudioClock) {
  const auto second = [](int s, int n) {
    std::vector<SYSTEMTIME> q(size_t(n), At(2026, 3, 14, 10, 0, s));
    q.push_back(At(2026, 3, 14, 10, 0, s + 1));
    return q;
  };
  {
    // Without sound: half the frame interval; 10 frames a second: 50 ms.
    CPlayoutPacing p;
    DelayInput in;
    in.current = At(2026, 3, 14, 10, 0, 5);
    in.queued = second(5, 9);
    EXPECT_EQ(p.Compute(in), 50);
    EXPECT_EQ(p.count(), 10u);
    in.queued.clear();  // the same second: the count stays
    EXPECT_EQ(p.Compute(in), 50);
    in.liveNoSync = true;
    EXPECT_EQ(p.Compute(in), 1);
  }
  struct Case {
    const char* what;
    int frames;  // in the second
    int clock;
    int64_t elapsed;
    int32_t before;  // the delay of the call before
    int32_t expect;
  } cases[] = {
      {"no clock, 300 ms interval", 2, 0, 0, 0, 20},   // 3 frames counted: 333 ms
      {"no clock, 10 frames", 9, 0, 40, 0, 60},        // 100 - 40
      {"no clock, late", 9, 0, 150, 0, 50},            // half the interval
      {"inside the block", 9, 2, 30, 0, 70},
      {"before the block", 9, 1, 0, 40, 40 - 3},       // step 6: 40 - 3
      {"before, at the floor", 9, 1, 0, 10, 9},        // 10 - 3 = 7 -> 9
      {"after the block", 9, 3, 0, 40, 46},            // + step
      {"after, far behind", 9, 3, 0, 160, 100},        // back to the interval
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPlayoutPacing p;
    DelayInput in;
    in.current = At(2026, 3, 14, 10, 0, 5);
    in.queued = second(5, c.frames);
    in.audioTimerRunning = true;
    in.soundPlaying = true;
    // A first call sets the delay the case starts from.
    in.clock = 2;
    in.nowMs = 1000;
    (void)p.Compute(in);
    in.queued.clear();
    if (c.before) {
      // Inside the block with the elapsed time that leaves `before`.
      in.nowMs += p.interval() - c.before;
      ASSERT_EQ(p.Compute(in), c.before);
    }
    in.clock = c.clock;
    in.nowMs += c.elapsed;
    EXPECT_EQ(p.Compute(in), c.expect);
  }
  EXPECT_EQ(CompareStampToClock(5, 0, 10), 0);
  EXPECT_EQ(CompareStampToClock(5, 6, 10), 1);
  EXPECT_EQ(CompareStampToClock(10, 6, 10), 2);
  EXPECT_EQ(CompareStampToClock(11, 6, 10), 3);
}

// The queue is full at either bound and has room again at half of both;
// past twice a bound the oldest live frames go, but never the last one, and
// never a recorded frame.
TEST(FrameQueue, BoundsByFramesAndBytes) {
  const auto frame = [](size_t bytes, uint32_t entry, bool live = true) {
    auto f = std::make_unique<FrameItem>();
    f->data.resize(bytes);
    f->data.shrink_to_fit();
    f->info.recordIndex = entry;
    f->live = live;
    return f;
  };
  const auto front = [](const CFrameQueue& q) {
    FrameInfo f;
    return q.Front(&f) ? f.recordIndex : UINT32_MAX;
  };
  struct Case {
    const char* what;
    size_t bytes, fullAt, lastKept;  // frames queued when full, and when the oldest first goes
  } cases[] = {
      {"small frames", 10, kQueueFrameBound, 2 * kQueueFrameBound},
      {"large frames", kQueueByteBound / 32, 32, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFrameQueue q;
    uint32_t n = 0;
    for (; n + 1 < c.fullAt; ++n) ASSERT_EQ(q.Push(frame(c.bytes, n)), 0u);
    EXPECT_FALSE(q.Full());
    EXPECT_FALSE(q.HasRoom());
    EXPECT_EQ(q.Push(frame(c.bytes, n++)), 0u);
    EXPECT_TRUE(q.Full());
    while (n < c.lastKept) ASSERT_EQ(q.Push(frame(c.bytes, n++)), 0u);
    EXPECT_EQ(q.Push(frame(c.bytes, n++)), 1u);
    EXPECT_EQ(q.Size(), c.lastKept);
    EXPECT_EQ(q.Bytes(), c.lastKept * c.bytes);
    EXPECT_EQ(front(q), 1u);
    while (q.Size() > c.fullAt / 2) q.PopFront();
    EXPECT_TRUE(q.HasRoom());
    EXPECT_FALSE(q.Full());
    q.RemoveAllButBack();
    EXPECT_EQ(q.Bytes(), c.bytes);
    EXPECT_EQ(front(q), n - 1);
  }
  // A frame larger than twice the bound stays, alone.
  CFrameQueue q;
  q.Push(frame(10, 0));
  EXPECT_EQ(q.Push(frame(2 * kQueueByteBound + 1, 1)), 1u);
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(front(q), 1u);
  EXPECT_TRUE(q.Full());
  q.RemoveAll();
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_TRUE(q.HasRoom());

  // Recorded frames past twice the bound all stay, in order; a live frame
  // among them is what goes.
  constexpr uint32_t kPast = 2 * kQueueFrameBound + 10;
  for (uint32_t n = 0; n < kPast; ++n) ASSERT_EQ(q.Push(frame(10, n, false)), 0u) << n;
  EXPECT_EQ(q.Push(frame(10, kPast)), 0u);  // live, but the item queued
  EXPECT_EQ(q.Push(frame(10, kPast + 1, false)), 1u);
  EXPECT_EQ(q.Size(), size_t(kPast + 1));
  for (uint32_t n = 0; n <= kPast + 1; ++n) {
    if (n == kPast) continue;
    ASSERT_EQ(front(q), n);
    q.PopFront();
  }
  EXPECT_TRUE(q.IsEmpty());
}

TEST(Buffering, SpansAreDifferencesOfDigits) {
  CBuffering b;
  BufferingInput in;
  in.recorded = 1;
  (void)b.Decide(in);
  in.queueEmpty = false;
  in.front = At(2026, 3, 14, 10, 0, 59);
  in.back = At(2026, 3, 14, 10, 1, 0);  // one second later, 41 apart as numbers
  EXPECT_TRUE(b.Decide(in).start);
  EXPECT_EQ(b.span(), 41);
}

// --- The engine against a server played by the test --------------------------------------------

// Recorded frames of the simulated cameras as a server sends them.
class RecordedFrames {
 public:
  std::vector<uint8_t> Encode(int camera, int64_t counter, bool* key) {
    EncoderHandle& enc = enc_[camera];
    if (!enc) {
      enc.reset(CreateEncoder(1));
      enc->SetOption(15);
      enc->Open(352, 240, 20, kPictureUyvy, 1);
    }
    std::vector<uint8_t> pic(352 * 240 * 2);
    sim::PictureRow row;
    row.camera = camera + 1;
    row.frame = counter;
    sim::DrawCameraPicture(row, 352, 240, pic.data());
    std::vector<uint8_t> out(256 * 1024);
    uint32_t size = 0;
    uint8_t k = 0;
    const int v = enc->Encode(pic.data(), out.data(), out.size(), &size, &k, 0);
    enc->EndEncode(v);
    out.resize(size);
    *key = k != 0;
    return out;
  }

 private:
  std::map<int, EncoderHandle> enc_;
};

NetHeader RecordedHeader(int camera, bool key, uint32_t entry, const SYSTEMTIME& t) {
  NetHeader h(NETCMD_RECORD);
  h.sub = NETCMD_FRAME;
  h.mask = uint32_t(camera);
  h.code = FRAME_DATA;
  h.SetTime(t, true);
  h.format = FormatWord(2, true, 1, key);
  h.entry = entry;
  h.recorded = 1;
  return h;
}

class RemoteSearch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogIn(server)); }

  // Connects to `s`, which accepts the login and names itself "Site", until
  // live video is asked for.
  void LogIn(FakeServer& s) {
    ASSERT_TRUE(rig.Connect(s));
    NetHeader ack(NETCMD_LOGIN);
    ack.sub = NET_ACK;
    s.SendImage(ack);
    ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_NAMES) > 0; }, {&s}));
    ServerNameInfo names;
    std::strcpy(names.server_name, "Site");
    s.SendImage(NetHeader(NETCMD_NAMES), &names, sizeof names);
    ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_LIVE) > 0; }, {&s}));
  }

  // The index list of two two-second records, 10:00 and 9:00, shown as two rows.
  void SendTwoRecordList() {
    NetHeader list(NETCMD_RECORD);
    list.sub = NETSUB_INDEX;
    const std::vector<uint8_t> records =
        Payload({Record(At(2026, 3, 14, 10, 0, 0), At(2026, 3, 14, 10, 0, 2), 16, 3),
                 Record(At(2026, 3, 14, 9, 0, 0), At(2026, 3, 14, 9, 0, 2), 16, 3)});
    server.SendImage(list, records.data(), uint32_t(records.size()));
    ASSERT_TRUE(rig.Until([&] { return rig.view.rows.size() == 2; }, {&server}));
  }

  // The playback requests the server got, from the `from`-th message on.
  std::vector<NetHeader> Requests(size_t from = 0) {
    std::vector<NetHeader> out;
    for (size_t i = from; i < server.fromViewer.size(); ++i)
      if (server.fromViewer[i].header.command == NETCMD_RECORD && server.fromViewer[i].header.sub == NETCMD_FRAME)
        out.push_back(server.fromViewer[i].header);
    return out;
  }
  bool WaitRequest(uint32_t code, uint32_t record, size_t from) {
    return rig.Until([&] {
      for (const NetHeader& h : Requests(from))
        if (h.code == code && h.time == record) return true;
      return false;
    }, {&server});
  }

  // One record's frames: cameras 0 and 1, 4 a second for `seconds`, the
  // first of each camera a key frame; then the end.
  std::vector<std::pair<int, uint32_t>> SendRecord(int64_t base, int seconds, bool end = true) {
    std::vector<std::pair<int, uint32_t>> sent;
    uint32_t entry = 0;
    RecordedFrames frames;  // each record's streams start at a key frame
    for (int f = 0; f < seconds * 4; ++f) {
      for (int c = 0; c < 2; ++c, ++entry) {
        bool key = false;
        const std::vector<uint8_t> data = frames.Encode(c, base + f, &key);
        const SYSTEMTIME t = At(2026, 3, 14, 10, 0, f / 4, (f % 4) * 250 + c * 10);
        NetHeader h = RecordedHeader(c, key, entry, t);
        server.SendImage(h, data.data(), uint32_t(data.size()));
        sent.emplace_back(c, entry);
      }
    }
    if (end) {
      NetHeader h(NETCMD_RECORD);
      h.sub = NETCMD_FRAME;
      h.code = PLAY_END;
      server.SendImage(h);
    }
    return sent;
  }

  // Enters the search, lists one record from 10:00:00 and plays it from its start.
  void ListAndPlayOneRecord(const SYSTEMTIME& end, uint32_t frames) {
    rig.engine.EnterRemoteSearch();
    rig.model.allServers = 0;
    NetHeader list(NETCMD_RECORD);
    list.sub = NETSUB_INDEX;
    const std::vector<uint8_t> records = Payload({Record(At(2026, 3, 14, 10, 0, 0), end, frames, 3)});
    server.SendImage(list, records.data(), uint32_t(records.size()));
    ASSERT_TRUE(rig.Until([&] { return rig.view.rows.size() == 1; }, {&server}));
    rig.engine.StartRemotePlayback(0, false, 0);
    rig.engine.OnPlay();
  }

  // Recorded frames 0..total-1, cameras 0 and 1 in turn (no frame repeats
  // the one before it), none decoded (a size outside the table), frame n
  // stamped shape(n).second seconds after 10:00 and shape(n).bytes long (256
  // KB unless said); then the record's end. Handed to the connection as it
  // takes them; true once all are.
  struct Shape {
    int second = 0;
    size_t bytes = 256 * 1024;
  };
  bool FeedFrames(int total, const std::function<Shape(int)>& shape) {
    const int64_t start = UnixMsFromSystemTime(At(2026, 3, 14, 10, 0, 0));
    while (fed_ < total && server.queuedImage() < (512u << 10)) {
      const Shape f = shape(fed_);
      if (feedFrame_.size() < f.bytes) feedFrame_.resize(f.bytes, 0x5A);
      NetHeader h = RecordedHeader(fed_ % 2, true, uint32_t(fed_), SystemTimeFromUnixMs(start + f.second * 1000));
      h.format = FormatWord(3, true, 1, true);
      h.length = uint32_t(f.bytes);
      server.QueueImage(reinterpret_cast<const uint8_t*>(&h), sizeof h);
      server.QueueImage(feedFrame_.data(), f.bytes);
      if (++fed_ < total) continue;
      NetHeader end(NETCMD_RECORD);
      end.sub = NETCMD_FRAME;
      end.code = PLAY_END;
      server.QueueImage(reinterpret_cast<const uint8_t*>(&end), sizeof end);
    }
    return fed_ == total && server.queuedImage() == 0;
  }
  // The cameras and index entries of the frames fed, in order.
  std::vector<std::pair<int, uint32_t>> Fed() const {
    std::vector<std::pair<int, uint32_t>> all;
    for (int n = 0; n < fed_; ++n) all.emplace_back(n % 2, uint32_t(n));
    return all;
  }

  EngineRig rig;
  FakeServer server;

 private:
  std::vector<uint8_t> feedFrame_;
  int fed_ = 0;
};

TEST_F(RemoteSearch, ListPlayChainAndBackToLive) {
  CViewerEngine& e = rig.engine;
  // The live panes: cameras 3 and 5 swapped, to be found again at the end.
  rig.model.panes[3].Set(0, 5);
  rig.model.panes[5].Set(0, 3);
  const auto livePanes = rig.model.panes;

  e.EnterRemoteSearch();
  rig.model.allServers = 0;
  ASSERT_TRUE(rig.Until([&] { return server.CountFromViewer(NETCMD_RECORD) > 0; }, {&server}));
  EXPECT_EQ(server.fromViewer.back().header.sub, NETSUB_INDEX);
  EXPECT_TRUE(e.frameWaitRunning());
  ASSERT_NO_FATAL_FAILURE(SendTwoRecordList());
  EXPECT_EQ(rig.view.panels.back(), 2);
  EXPECT_EQ(rig.view.rows.Row(0).startTime, " 9: 0:00");

  // The oldest row: paused at frame 0 of record 1.
  size_t mark = server.fromViewer.size();
  e.StartRemotePlayback(0, false, 0);
  ASSERT_TRUE(WaitRequest(PLAY_SEEK, 1, mark));
  EXPECT_EQ(Requests(mark).back().date, 0u);
  EXPECT_EQ(rig.view.panels.back(), 1);
  EXPECT_EQ(rig.view.ranges.back(), 16u);
  for (int p = 0; p < 16; ++p) EXPECT_TRUE(rig.model.panes[size_t(p)].Matches(0, p)) << p;

  mark = server.fromViewer.size();
  e.OnPlay();
  EXPECT_TRUE(e.playing());
  ASSERT_TRUE(WaitRequest(PLAY_START, 1, mark));
  // A record shorter than the buffering threshold plays once its end came.
  const auto first = SendRecord(0, 2);
  mark = server.fromViewer.size();
  ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() >= int(first.size()); }, {&server}, 30000));
  // At its end the next row follows: seek 0 of record 0, then start.
  ASSERT_TRUE(WaitRequest(PLAY_START, 0, mark));
  const std::vector<NetHeader> chain = Requests(mark);
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0].code, PLAY_SEEK);
  EXPECT_EQ(chain[0].time, 0u);
  EXPECT_EQ(e.currentRow(), 1);
  const auto second = SendRecord(100, 2);
  mark = server.fromViewer.size();
  ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() >= int(first.size() + second.size()); }, {&server},
                        30000));
  // The last row ends the playback and brings back the list, without the
  // progress box.
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
  ASSERT_TRUE(rig.Until([&] { return rig.view.panels.back() == 2; }, {&server}));
  EXPECT_FALSE(rig.view.percents.empty());
  EXPECT_FALSE(rig.view.progressShown);

  // Every frame was played once, in the order sent.
  std::vector<std::pair<int, uint32_t>> all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(e.DrawnRecords(), all);
  EXPECT_FALSE(rig.view.sliders.empty());
  EXPECT_FALSE(rig.view.pictures.empty());

  e.OnMonitoring();
  EXPECT_FALSE(e.frameWaitRunning());
  EXPECT_FALSE(e.playoutRunning());
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(rig.model.panes[size_t(p)].server(), livePanes[size_t(p)].server()) << p;
    EXPECT_EQ(rig.model.panes[size_t(p)].camera(), livePanes[size_t(p)].camera()) << p;
  }
  ASSERT_TRUE(rig.Until([&] { return server.fromViewer.back().header.command == NETCMD_LIVE; }, {&server}));
}

TEST_F(RemoteSearch, StopSeekAndViewList) {
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 11, 0, 0), 500));
  // Sixteen seconds of frames: the playout starts before any end.
  (void)SendRecord(0, 16);
  ASSERT_TRUE(rig.Until([&] { return e.playoutRunning() && e.recordedFramesPlayed() > 4; }, {&server}, 30000));
  EXPECT_TRUE(rig.view.progressShown);
  size_t mark = server.fromViewer.size();
  e.OnPlay();  // stop
  EXPECT_FALSE(e.playing());
  EXPECT_FALSE(e.playoutRunning());
  EXPECT_FALSE(e.frameWaitRunning());
  // The progress box goes with the play, also what the playout posted before.
  ASSERT_TRUE(rig.Until([&] { return rig.loop.pending() == 0; }, {&server}));
  EXPECT_FALSE(rig.view.progressShown);
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
  // The slider let go at the end of 500 frames seeks 470 and stands there.
  mark = server.fromViewer.size();
  e.OnSliderReleased(500);
  ASSERT_TRUE(WaitRequest(PLAY_SEEK, 0, mark));
  EXPECT_EQ(Requests(mark).back().date, 470u);
  EXPECT_EQ(rig.view.sliders.back(), 470u);
  mark = server.fromViewer.size();
  e.OnSliderReleased(500);  // where it was: nothing
  rig.Until([] { return false; }, {&server}, 200);
  EXPECT_TRUE(Requests(mark).empty());
  // VIEW LIST: stop, the list again, live panes and live requests.
  mark = server.fromViewer.size();
  e.OnViewList();
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
  EXPECT_EQ(rig.view.panels.back(), 2);
  EXPECT_EQ(rig.model.imageRequest[0], kImageLive);
  EXPECT_EQ(rig.view.sends, 1);  // the live panes' requests
}

// A layout or page change in remote search sends the play-mode request. A
// record chosen and stopped must not start playing from it with nobody
// taking its frames (Play would go on from wherever the server got to): the
// server is asked to stand at the slider, with the new page's cameras, as
// often as the request goes out again. Once playing, the play-mode request
// goes out as it is, from the slider.
TEST_F(RemoteSearch, LayoutChangesWhileStoppedKeepTheServerAtTheSlider) {
  CViewerEngine& e = rig.engine;
  WindowView window(e);
  rig.model.SetView(&window);
  rig.model.Server(0)->pictureWanted.fill(0);  // no channel picture awaited: the page filter acts
  e.EnterRemoteSearch();
  rig.model.allServers = 0;
  ASSERT_NO_FATAL_FAILURE(SendTwoRecordList());
  size_t mark = server.fromViewer.size();
  e.StartRemotePlayback(0, false, 0);  // record 1, stopped at 0
  ASSERT_TRUE(WaitRequest(PLAY_SEEK, 1, mark));

  const auto playModes = [&](size_t from) {
    return std::count_if(server.fromViewer.begin() + std::ptrdiff_t(from), server.fromViewer.end(),
                         [](const auto& m) { return m.header.command == NETCMD_PLAYMODE; });
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    uint32_t position, cameras;  // of the seek that follows
  } steps[] = {
      {"one pane", [&] { rig.model.OnSplitButton(0); }, 0, 0x1},
      {"channel 6", [&] { rig.model.OnChannelButton(6); }, 0, 0x20},
      {"the same request again", [&] { e.SendCommands(); }, 0, 0x20},
      {"slider at 7, then sixteen panes", [&] {
         e.OnSliderReleased(7);
         rig.model.OnSplitButton(3);
       }, 7, 0xFFFF},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    mark = server.fromViewer.size();
    s.act();
    ASSERT_TRUE(rig.Until([&] {
      const auto r = Requests(mark);
      return !r.empty() && r.back().code == PLAY_SEEK && r.back().date == s.position;
    }, {&server}));
    const NetHeader seek = Requests(mark).back();
    EXPECT_EQ(seek.time, 1u);
    EXPECT_EQ(seek.mask, s.cameras);
    EXPECT_EQ(playModes(mark), 0);
  }
  EXPECT_FALSE(e.playing());

  e.OnPlay();
  mark = server.fromViewer.size();
  rig.model.OnSplitButton(1);
  ASSERT_TRUE(rig.Until([&] { return playModes(mark) > 0; }, {&server}));
  const auto it = std::find_if(server.fromViewer.begin() + std::ptrdiff_t(mark), server.fromViewer.end(),
                               [](const auto& m) { return m.header.command == NETCMD_PLAYMODE; });
  EXPECT_EQ(it->header.sub, NETSUB_PLAYSTART);
  EXPECT_EQ(it->header.date, 7u);
  EXPECT_EQ(it->header.time, 1u);
  rig.model.SetView(&rig.view);
}

// Stopped after the server's end had come, then played again: the record
// plays to its own end, even when its frames come slower than it plays.
TEST_F(RemoteSearch, AStopForgetsTheEndThatCameBefore) {
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 10, 0, 20), 160));
  // The whole record and its end arrive long before they are played.
  (void)SendRecord(0, 16);
  ASSERT_TRUE(rig.Until([&] { return e.playbackEnded(); }, {&server}, 30000));
  size_t mark = server.fromViewer.size();
  e.OnPlay();  // stop
  ASSERT_EQ(rig.view.panels.back(), 1);  // still playing when stopped
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
  mark = server.fromViewer.size();
  const size_t panels = rig.view.panels.size();
  e.OnPlay();  // from the start again
  const int before = e.recordedFramesPlayed();
  // Sixteen seconds, all played; then the last four and the end.
  const auto first = SendRecord(0, 16, false);
  ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() >= before + int(first.size()); }, {&server}, 30000));
  const auto last = SendRecord(1000, 4);
  ASSERT_TRUE(rig.Until([&] {
    return e.recordedFramesPlayed() >= before + int(first.size() + last.size()) && rig.view.panels.back() == 2;
  }, {&server}, 30000));
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
  // The list came back once, at the record's own end.
  EXPECT_EQ(std::count(rig.view.panels.begin() + long(panels), rig.view.panels.end(), 2), 1);
  int stops = 0;
  for (const NetHeader& h : Requests(mark)) stops += h.code == PLAY_STOP;
  EXPECT_EQ(stops, 1);
}

// The record ran out and the playout's notice of it is still on its way to
// the user-interface thread when the user presses Stop: the notice, come
// late, starts no next row.
TEST_F(RemoteSearch, AStopBeforeTheEndNoticeRunsStartsNoNextRow) {
  CViewerEngine& e = rig.engine;
  e.EnterRemoteSearch();
  rig.model.allServers = 0;
  ASSERT_NO_FATAL_FAILURE(SendTwoRecordList());
  e.StartRemotePlayback(0, false, 0);  // the oldest row: record 1
  size_t mark = server.fromViewer.size();
  e.OnPlay();
  ASSERT_TRUE(WaitRequest(PLAY_START, 1, mark));

  rig.loop.Hold(true);
  const auto sent = SendRecord(0, 2);
  // One slider step a frame played, then the end notice.
  ASSERT_TRUE(rig.Until([&] { return rig.loop.pending() == sent.size() + 1 && !e.playbackEnded(); }, {&server},
                        30000));
  mark = server.fromViewer.size();
  e.OnPlay();  // stop
  ASSERT_TRUE(WaitRequest(PLAY_STOP, 1, mark));
  rig.loop.Hold(false);
  ASSERT_TRUE(rig.Until([&] { return rig.loop.pending() == 0; }, {&server}));

  EXPECT_EQ(e.currentRow(), 0);
  EXPECT_FALSE(e.playing());
  EXPECT_FALSE(e.frameWaitRunning());
  EXPECT_EQ(rig.view.panels.back(), 1);
  for (const NetHeader& h : Requests(mark)) EXPECT_EQ(h.time, 1u) << "a request for the next row, code " << h.code;
}

// The server ends a record, played from its start or from where the slider
// was let go, with or without frames of it played. An end that says the
// record's box was recorded over (the recorder's ring reused it), and an end
// before any frame of a record played from its start (its box holds nothing
// of it any more), are said and the list shows again at once: neither the
// rest of what is queued nor the next row plays. Any other end is acted on
// even with nothing queued and no playout running: the next row follows.
TEST_F(RemoteSearch, AnEndIsActedOnAsItSays) {
  struct Case {
    const char* what;
    int seek;           // where the slider was let go first; -1: not moved
    bool frames;        // frames of the record came and play
    bool recordedOver;  // the end says so
    bool gone;          // said to be gone; else the next row follows
  } cases[] = {{"nothing came of it from its start", -1, false, false, true},
               {"played from its end", 16, false, false, false},
               {"recorded over while it plays", -1, true, true, true},
               {"recorded over after a seek", 8, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CViewerEngine& e = rig.engine;
    e.EnterRemoteSearch();
    rig.model.allServers = 0;
    ASSERT_NO_FATAL_FAILURE(SendTwoRecordList());
    e.StartRemotePlayback(0, false, 0);  // the oldest row: record 1
    if (c.seek >= 0) e.OnSliderReleased(uint32_t(c.seek));
    size_t mark = server.fromViewer.size();
    const size_t messages = rig.view.messages.size();
    const int played = e.recordedFramesPlayed();
    e.OnPlay();
    ASSERT_TRUE(WaitRequest(PLAY_START, 1, mark));
    std::vector<std::pair<int, uint32_t>> sent;
    if (c.frames) {
      // Sixteen seconds of frames, some of them played.
      sent = SendRecord(0, 16, false);
      ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() > played + 4; }, {&server}, 30000));
    }
    mark = server.fromViewer.size();
    NetHeader end(NETCMD_RECORD);
    end.sub = NETCMD_FRAME;
    end.code = PLAY_END;
    if (c.recordedOver) end.modifier = NETSUB_RECORDED_OVER;
    server.SendImage(end);
    if (!c.gone) {
      // The next row, from its start.
      ASSERT_TRUE(WaitRequest(PLAY_START, 0, mark));
      EXPECT_EQ(e.currentRow(), 1);
      EXPECT_TRUE(e.playing());
      EXPECT_EQ(rig.view.panels.back(), 1);
      EXPECT_EQ(rig.view.messages.size(), messages);
      e.OnMonitoring();
      continue;
    }
    ASSERT_TRUE(rig.Until([&] { return rig.view.messages.size() > messages; }, {&server}));
    EXPECT_EQ(rig.view.messages.back(), std::make_pair(std::string("Image Not Found."), std::string("PolyClient")));
    ASSERT_TRUE(WaitRequest(PLAY_STOP, 1, mark));
    EXPECT_EQ(rig.view.panels.back(), 2);
    EXPECT_EQ(e.currentRow(), 0);
    EXPECT_FALSE(e.playing());
    EXPECT_FALSE(e.frameWaitRunning());
    EXPECT_FALSE(e.playoutRunning());
    EXPECT_FALSE(rig.view.progressShown);
    // No next row was asked for, and nothing more of the record played.
    const int playedAtTheEnd = e.recordedFramesPlayed();
    rig.Until([] { return false; }, {&server}, 300);
    for (const NetHeader& h : Requests(mark)) EXPECT_NE(h.code, PLAY_START);
    EXPECT_EQ(e.recordedFramesPlayed(), playedAtTheEnd);
    if (c.frames) {
      EXPECT_LT(playedAtTheEnd - played, int(sent.size()));
    } else {
      EXPECT_EQ(playedAtTheEnd, played);
    }
    e.OnMonitoring();
  }
}

// A layout change while a record plays restarts its play from the last
// frame drawn (the play-mode request), and the server ends the restarted
// play with PLAY_END_POS: once the frames of the restart are drawn, that end
// moves on to the next row, or at the last row brings back the list, as any
// end does. An end of the play before the change, told before it or coming
// after it, moves nothing on; an end said recorded over still says the
// record is gone.
TEST_F(RemoteSearch, AnEndAfterALayoutChangeWhilePlayingIsTheRecordsEnd) {
  struct Case {
    const char* what;
    int row;
    bool endBefore;     // the first play's end came before the change
    bool endAfter;      // ... came after the change was asked for
    bool recordedOver;  // the restarted play's end says so
  } cases[] = {{"the next row follows", 0, false, false, false},
               {"the last row brings back the list", 1, false, false, false},
               {"the first play's end came before the change", 0, true, false, false},
               {"the first play's end comes after the change", 0, false, true, false},
               {"recorded over", 0, false, false, true}};
  CViewerEngine& e = rig.engine;
  WindowView window(e);
  rig.model.SetView(&window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.model.OnSplitButton(1);  // four panes: a second of frames starts the playout
    e.EnterRemoteSearch();
    rig.model.allServers = 0;
    ASSERT_NO_FATAL_FAILURE(SendTwoRecordList());
    e.StartRemotePlayback(c.row, false, 0);
    const uint32_t record = c.row == 0 ? 1 : 0;  // the oldest row is record 1
    size_t mark = server.fromViewer.size();
    const size_t messages = rig.view.messages.size();
    e.OnPlay();
    ASSERT_TRUE(WaitRequest(PLAY_START, record, mark));
    int played = e.recordedFramesPlayed();
    // What the end notice posts waits: the change comes before it is acted on.
    if (c.endBefore) rig.loop.Hold(true);
    const auto first = SendRecord(0, 2, c.endBefore);
    ASSERT_TRUE(rig.Until([&] {
      if (!c.endBefore) return e.recordedFramesPlayed() > played + 4;
      return e.recordedFramesPlayed() == played + int(first.size()) && rig.loop.unread() == 0 && server.unsent() == 0;
    }, {&server}, 30000));

    mark = server.fromViewer.size();
    rig.model.OnSplitButton(3);  // sixteen panes
    ASSERT_TRUE(rig.Until([&] {
      for (size_t i = mark; i < server.fromViewer.size(); ++i)
        if (server.fromViewer[i].header.command == NETCMD_PLAYMODE) return true;
      return false;
    }, {&server}));
    EXPECT_EQ(server.fromViewer.back().header.sub, NETSUB_PLAYSTART);
    NetHeader end(NETCMD_RECORD);
    end.sub = NETCMD_FRAME;
    end.code = PLAY_END;
    if (c.endAfter) server.SendImage(end);
    rig.loop.Hold(false);
    // The restarted play's frames, in two parts: the first drawn before the
    // second comes, and the queue empty for a while in between.
    played = e.recordedFramesPlayed();
    const auto again = SendRecord(100, 2, false);
    ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() == played + int(again.size()); }, {&server}, 30000));
    rig.Until([] { return false; }, {&server}, 300);  // the playout's chance to act on an end
    EXPECT_TRUE(Requests(mark).empty()) << "the record moved on before its end";
    const auto rest = SendRecord(200, 2, false);
    end.code = PLAY_END_POS;
    if (c.recordedOver) end.modifier = NETSUB_RECORDED_OVER;
    server.SendImage(end);

    if (c.recordedOver) {
      ASSERT_TRUE(rig.Until([&] { return rig.view.messages.size() > messages; }, {&server}));
      EXPECT_EQ(rig.view.messages.back(), std::make_pair(std::string("Image Not Found."), std::string("PolyClient")));
      ASSERT_TRUE(WaitRequest(PLAY_STOP, record, mark));
      EXPECT_EQ(rig.view.panels.back(), 2);
      EXPECT_EQ(e.currentRow(), c.row);
    } else if (c.row == 0) {
      ASSERT_TRUE(WaitRequest(PLAY_START, 0, mark));  // the next row, record 0
      EXPECT_EQ(e.currentRow(), 1);
      EXPECT_TRUE(e.playing());
      EXPECT_EQ(e.recordedFramesPlayed(), played + int(again.size() + rest.size()));
      // Played from its start, the next row ends with PLAY_END, and the list
      // comes back.
      played = e.recordedFramesPlayed();
      mark = server.fromViewer.size();
      const auto next = SendRecord(300, 1);
      ASSERT_TRUE(WaitRequest(PLAY_STOP, 0, mark));
      ASSERT_TRUE(rig.Until([&] { return rig.view.panels.back() == 2; }, {&server}));
      EXPECT_EQ(e.recordedFramesPlayed(), played + int(next.size()));
    } else {
      ASSERT_TRUE(WaitRequest(PLAY_STOP, record, mark));
      ASSERT_TRUE(rig.Until([&] { return rig.view.panels.back() == 2; }, {&server}));
      EXPECT_EQ(e.currentRow(), 2);
    }
    if (c.row == 1) {
      // Acted on once the whole restart was drawn.
      EXPECT_EQ(e.recordedFramesPlayed(), played + int(again.size() + rest.size()));
    }
    if (!c.recordedOver) {
      EXPECT_EQ(rig.view.messages.size(), messages);
    }
    e.OnMonitoring();
  }
  rig.model.SetView(&rig.view);
}

// The event log's recording lines tell what the recorder does now: a
// camera recording on schedule says so in its live frames. Played records
// (whose frames carry no such state) move nothing, nor does going back to
// live view while the schedule goes on; a new connection starts afresh.
TEST_F(RemoteSearch, ScheduleRecordingFollowsLiveFramesAndEachConnection) {
  CViewerEngine& e = rig.engine;
  rig.log.viewText = 1;
  RecordedFrames live;
  int64_t counter = 0;
  const auto sendLive = [&](FakeServer& s, uint32_t kind, int count) {
    const int before = e.framesDrawn();
    for (int n = 0; n < count; ++n) {
      bool key = false;
      const std::vector<uint8_t> data = live.Encode(0, 1000 + counter, &key);
      NetHeader h(NETCMD_FRAME);
      h.code = FRAME_DATA;
      h.SetTime(At(2026, 3, 14, 12, 0, int(counter % 60)), false);
      h.format = FormatWord(2, true, 1, key);
      h.state = kind;
      ++counter;
      s.SendImage(h, data.data(), uint32_t(data.size()));
    }
    return rig.Until([&] { return e.framesDrawn() >= before + count; }, {&s});
  };
  const auto lines = [&](const char* what) {
    return std::count_if(rig.view.logLines.begin(), rig.view.logLines.end(),
                         [&](const std::string& l) { return l.find(what) != std::string::npos; });
  };
  ASSERT_TRUE(sendLive(server, 1, 3));
  EXPECT_EQ(lines("Schedule Recording Start"), 1);

  // A record played to its end, then live view again: still recording.
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 10, 0, 2), 16));
  const auto sent = SendRecord(0, 2);
  ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() >= int(sent.size()) && rig.view.panels.back() == 2; },
                        {&server}, 30000));
  e.OnMonitoring();
  ASSERT_TRUE(sendLive(server, 1, 3));
  EXPECT_EQ(lines("Schedule Recording Start"), 1);
  EXPECT_EQ(lines("Schedule Recording End"), 0);
  ASSERT_TRUE(sendLive(server, 0, 1));
  EXPECT_EQ(lines("Schedule Recording End"), 1);
  ASSERT_TRUE(sendLive(server, 1, 1));
  EXPECT_EQ(lines("Schedule Recording Start"), 2);

  // The server goes while recording; connected again, its recording is
  // told anew.
  server.CloseImage();
  server.CloseAudio();
  ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(0); }, {&server}));
  FakeServer again;
  ASSERT_NO_FATAL_FAILURE(LogIn(again));
  live = RecordedFrames{};  // the new connection's stream starts at a key frame
  ASSERT_TRUE(sendLive(again, 1, 2));
  EXPECT_EQ(lines("Schedule Recording Start"), 3);
  EXPECT_EQ(lines("Schedule Recording End"), 1);
}

TEST_F(RemoteSearch, MarksChangedWhilePlayingAreReadByThePlayoutSafely) {
  // The user marks and unmarks a pane by right clicks while the playout
  // thread records what it plays (ThreadSanitizer watches the marks).
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 10, 0, 8), 64));
  const int before = e.recordedFramesPlayed();
  const auto sent = SendRecord(0, 8);
  const PaneRect r = rig.model.panes[0].rect();
  ASSERT_FALSE(r.Empty());
  int clicks = 0;
  while (e.recordedFramesPlayed() < before + int(sent.size())) {
    rig.model.HitTestPane((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ++clicks;
    const int played = e.recordedFramesPlayed();
    ASSERT_TRUE(rig.Until([&] { return e.recordedFramesPlayed() > played; }, {&server}, 30000));
  }
  EXPECT_EQ(rig.model.paneRecord[0], clicks % 2);
}

// The threads of this process.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A server that sends recorded frames all of one time, more than the queue
// holds many times over: the reading waits for the playout (the queue never
// holds more than its bounds), the playout starts
// although the frames' times span nothing, and every frame is played.
TEST_F(RemoteSearch, FramesOfOneTimeKeepTheQueueBoundedAndStillPlay) {
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 11, 0, 0), 500));
  constexpr int kFrames = 600;
  size_t mostFrames = 0, mostBytes = 0;
  const auto more = [&] {
    const bool all = FeedFrames(kFrames, [](int) { return Shape{}; });
    mostFrames = std::max(mostFrames, e.queue().Size());
    mostBytes = std::max(mostBytes, e.queue().Bytes());
    return all;
  };
  // Played to the record's end: the list comes back.
  ASSERT_TRUE(rig.Until([&] { return more() && rig.view.panels.back() == 2; }, {&server}, 120000))
      << e.recordedFramesPlayed() << " played";
  EXPECT_LE(mostFrames, kQueueFrameBound);
  EXPECT_LE(mostBytes, kQueueByteBound + (1u << 20));
  EXPECT_EQ(e.recordedFramesPlayed(), kFrames);
  EXPECT_EQ(e.DrawnRecords(), Fed());
  // The buffering showed full once the queue was, though the frames' times
  // spanned nothing; then the box followed the play, to the record's end.
  const auto& shown = rig.view.percents;
  const auto played = std::find_if(shown.begin(), shown.end(), [](const auto& p) { return p.second == 500; });
  ASSERT_NE(played, shown.begin());
  EXPECT_EQ(*(played - 1), std::make_pair(uint64_t(15), uint64_t(15)));  // one pane: 15 seconds
  EXPECT_TRUE(std::is_sorted(played, shown.end()));
  EXPECT_EQ(shown.back(), std::make_pair(uint64_t(500), uint64_t(500)));
}

// Recorded frames of a byte each, all of one time, handed to the connection
// before the viewer reads it, and read while the playout cannot take any
// (it waits for the drawing lock): a read brings more of them than the queue
// holds twice over. Those past the queue's bound wait aside; none is
// dropped, and every one plays, in order.
TEST_F(RemoteSearch, AReadOfMoreFramesThanTheQueueHoldsDropsNone) {
  CViewerEngine& e = rig.engine;
  constexpr int kFrames = int(kQueueFrameBound) * 4;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 11, 0, 0), kFrames));
  const auto shape = [](int) { return Shape{0, 1}; };
  // The server sends until the connection takes no more.
  size_t before = SIZE_MAX;
  while (!FeedFrames(kFrames, shape) && server.queuedImage() != before) {
    before = server.queuedImage();
    for (int i = 0; i < 20; ++i) server.Poll();
  }
  ASSERT_GT(rig.loop.unread() + server.unsent(), 2 * kQueueFrameBound * (sizeof(NetHeader) + 1));
  size_t most = 0;
  {
    std::lock_guard<std::mutex> playoutWaits(e.drawLock());
    rig.loop.Hold(true);  // nothing posted runs meanwhile: it may take the lock
    ASSERT_TRUE(rig.Until([&] {
      most = std::max(most, e.queue().Size());
      return FeedFrames(kFrames, shape) && server.unsent() == 0 && rig.loop.unread() == 0;
    }, {&server}));
    EXPECT_TRUE(e.readsHeld());
    rig.loop.Hold(false);
  }
  EXPECT_EQ(most, kQueueFrameBound);
  ASSERT_TRUE(rig.Until([&] { return rig.view.panels.back() == 2; }, {&server}, 120000))
      << e.recordedFramesPlayed() << " played";
  EXPECT_EQ(e.recordedFramesPlayed(), kFrames);
  EXPECT_EQ(e.DrawnRecords(), Fed());
}

// The user-interface thread busy elsewhere (what the threads post waits)
// while a record arrives: the queue fills and what follows waits aside, the
// record's end behind it; of a record larger than may wait aside, the rest
// stays with the server, its connection not read. Once the thread is back
// every frame plays, in order, before the end is acted on and the list
// comes back.
struct AsideCase {
  const char* what;
  int frames;
  bool paused;
};
constexpr int kSmall = int(kQueueFrameBound) * 3 / 2;
class FramesAside : public RemoteSearch, public ::testing::WithParamInterface<AsideCase> {};

TEST_P(FramesAside, AllPlayInOrderBeforeTheRecordsEnd) {
  CViewerEngine& e = rig.engine;
  const AsideCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 11, 0, 0), 2000));
  // Small frames, 64 a second, fill the queue by their count: fifteen
  // seconds start the playout, which takes a frame in 7 ms while the
  // reading brings hundreds, so the queue is full however loaded the
  // machine. Then large frames of one second.
  const auto shape = [](int n) { return n < kSmall ? Shape{n / 64, 64} : Shape{kSmall / 64}; };
  rig.loop.Hold(true);
  ASSERT_TRUE(rig.Until([&] {
    const bool sent = FeedFrames(c.frames, shape) && server.unsent() == 0 && rig.loop.unread() == 0;
    return c.paused ? e.readsPaused(0) : sent;
  }, {&server}, 120000)) << e.recordedFramesPlayed() << " played";
  EXPECT_TRUE(e.readsHeld());
  EXPECT_EQ(e.readsPaused(0), c.paused);
  EXPECT_FALSE(e.playbackEnded());
  rig.loop.Hold(false);
  ASSERT_TRUE(rig.Until([&] { return FeedFrames(c.frames, shape) && rig.view.panels.back() == 2; }, {&server},
                        120000))
      << e.recordedFramesPlayed() << " played";
  EXPECT_EQ(e.recordedFramesPlayed(), c.frames);
  EXPECT_EQ(e.DrawnRecords(), Fed());
  EXPECT_FALSE(e.readsPaused(0));
}

INSTANTIATE_TEST_SUITE_P(RemoteSearch, FramesAside,
                         ::testing::Values(AsideCase{"EndWaitsAside", kSmall + 100, false},
                                           AsideCase{"RestStaysWithTheServer", kSmall + 450, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// A server that goes while its connection is not read (what waits aside
// reached its bound) is let go at once, not once the queue has played down
// to what waits: frames a second apart play at a quarter of a second each,
// so that would take a minute. A reset is heard at once; a close comes
// behind what the server sent before it, which is read to hear it once the
// audio connection closed too.
TEST_F(RemoteSearch, AServerGoneWhileItsConnectionIsNotReadIsLetGo) {
  struct Case {
    const char* what;
    bool reset;
  } cases[] = {{"reset", true}, {"closed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer other;
    FakeServer& s = c.reset ? server : other;
    if (!c.reset) {
      // A new connection to a server of its own.
      server.CloseImage();
      server.CloseAudio();
      ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(0); }, {&server}));
      ASSERT_NO_FATAL_FAILURE(LogIn(other));
    }
    CViewerEngine& e = rig.engine;
    rig.model.splitMode = 1;
    rig.model.ApplySplitMode();
    e.EnterRemoteSearch();
    rig.model.allServers = 0;
    NetHeader list(NETCMD_RECORD);
    list.sub = NETSUB_INDEX;
    const std::vector<uint8_t> records = Payload({Record(At(2026, 3, 14, 10, 0, 0), At(2026, 3, 14, 11, 0, 0), 1000, 3)});
    s.SendImage(list, records.data(), uint32_t(records.size()));
    ASSERT_TRUE(rig.Until([&] { return rig.view.rows.size() == 1; }, {&s}));
    e.StartRemotePlayback(0, false, 0);
    e.OnPlay();
    // Frames a second apart, 256 KB each, more than may wait aside.
    const int64_t start = UnixMsFromSystemTime(At(2026, 3, 14, 10, 0, 0));
    const std::vector<uint8_t> frame(256 * 1024, 0x5A);
    int fed = 0;
    ASSERT_TRUE(rig.Until([&] {
      while (fed < 700 && s.queuedImage() < (512u << 10)) {
        NetHeader h = RecordedHeader(fed % 2, true, uint32_t(fed), SystemTimeFromUnixMs(start + fed * 1000));
        h.format = FormatWord(3, true, 1, true);
        h.length = uint32_t(frame.size());
        s.QueueImage(reinterpret_cast<const uint8_t*>(&h), sizeof h);
        s.QueueImage(frame.data(), frame.size());
        ++fed;
      }
      return e.readsPaused(0);
    }, {&s}, 120000));
    // What the server had not handed to its socket goes with it.
    const int played = e.recordedFramesPlayed();
    if (c.reset) s.ResetImage();
    else s.CloseImage();
    s.CloseAudio();
    ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(0); }, {&s}, 120000));
    // Reading again would have waited for the playout to take half the queue.
    EXPECT_LT(e.recordedFramesPlayed() - played, int(kQueueByteBound / (256 * 1024) / 2));
    EXPECT_FALSE(e.playoutRunning());
    EXPECT_FALSE(e.frameWaitRunning());
    EXPECT_FALSE(e.readsPaused(0));
  }
}

// The server goes while the queue is full and the viewer does not read it
// (frames a second apart play slowly): the viewer lets it go at once, not
// once the queue has played.
TEST_F(RemoteSearch, AServerGoneWhileItsReadingWaitsIsLetGoAtOnce) {
  CViewerEngine& e = rig.engine;
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 12, 0, 0), 5000));
  const int64_t start = UnixMsFromSystemTime(At(2026, 3, 14, 10, 0, 0));
  const std::vector<uint8_t> frame(1000, 0x33);
  for (uint32_t n = 0; n < 2 * kQueueFrameBound; ++n) {
    NetHeader h = RecordedHeader(0, true, n, SystemTimeFromUnixMs(start + int64_t(n) * 1000));
    h.format = FormatWord(3, true, 1, true);
    h.length = uint32_t(frame.size());
    server.QueueImage(reinterpret_cast<const uint8_t*>(&h), sizeof h);
    server.QueueImage(frame.data(), frame.size());
  }
  ASSERT_TRUE(rig.Until([&] { return e.readsHeld() && e.playoutRunning(); }, {&server}, 30000));
  server.ResetImage();
  server.CloseAudio();
  ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(0); }, {&server}));
  EXPECT_FALSE(e.playoutRunning());
  EXPECT_FALSE(e.readsHeld());
  EXPECT_EQ(rig.model.allServers, 1);
}

// The server goes during playback: the frame wait and playout threads end
// with it, and the viewer is in live view again (where LAN shows its site
// dialog).
TEST_F(RemoteSearch, AServerGoneDuringPlaybackEndsTheSearchAndItsThreads) {
  CViewerEngine& e = rig.engine;
  const size_t threads = ThreadCount();
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 11, 0, 0), 500));
  (void)SendRecord(0, 16, false);
  ASSERT_TRUE(rig.Until([&] { return e.playoutRunning() && e.recordedFramesPlayed() > 4; }, {&server}, 30000));
  EXPECT_EQ(ThreadCount(), threads + 2);
  server.ResetImage();
  server.CloseAudio();
  ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(0); }, {&server}));
  EXPECT_FALSE(e.frameWaitRunning());
  EXPECT_FALSE(e.playoutRunning());
  EXPECT_FALSE(e.audioTimerRunning());
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(rig.model.allServers, 1);
  EXPECT_EQ(rig.model.remoteSearch, 0);
  EXPECT_EQ(rig.view.panels.back(), 0);
  EXPECT_EQ(e.queue().Size(), 0u);
  // Nothing the playout posted before it ended starts anything now.
  const size_t panels = rig.view.panels.size();
  ASSERT_TRUE(rig.Until([&] { return rig.loop.pending() == 0; }, {&server}));
  EXPECT_FALSE(e.frameWaitRunning());
  EXPECT_EQ(rig.view.panels.size(), panels);
}

// --- Network sound ---------------------------------------------------------------------------

NetHeader SoundHeader(uint32_t command, const SYSTEMTIME& t, int rateIndex, uint32_t length, int camera = 1) {
  NetHeader h(command);
  h.sub = NETSUB_AUDIO_DATA;
  h.mask = uint32_t(camera);
  h.code = NET_ACK;
  h.SetTime(t, true);
  h.format = RateWord(unsigned(rateIndex), true);
  h.length = length;
  return h;
}

struct Stores {
  std::vector<uint8_t> a = std::vector<uint8_t>(CAudioTimeline::kStoreBytes);
  std::vector<uint8_t> b = std::vector<uint8_t>(CAudioTimeline::kStoreBytes);
};

TEST(AudioTimeline, BlocksTheChecksLetIn) {
  Stores st;
  CAudioTimeline tl(st.a.data(), st.b.data());
  const std::vector<uint8_t> second(44100, 0x55);
  struct Case {
    const char* what;
    SYSTEMTIME t;
    int rate;
    uint32_t length;
    int camera;
    bool stored;
  } cases[] = {
      {"one second at 8000", At(2026, 3, 14, 10, 0, 0), 0, 8000, 1, true},
      {"a second and a byte at 8000", At(2026, 3, 14, 10, 0, 1), 0, 8001, 1, false},
      {"a second at 44100", At(2026, 3, 14, 10, 0, 2), 3, 44100, 1, true},
      {"90111 bytes", At(2026, 3, 14, 10, 0, 3), 3, 90111, 1, false},
      {"rate index 4", At(2026, 3, 14, 10, 0, 4), 4, 100, 1, false},
      {"camera 16", At(2026, 3, 14, 10, 0, 5), 0, 100, 16, false},
      {"month 13", At(2026, 13, 14, 10, 0, 5), 0, 100, 1, false},
      {"second 60", At(2026, 3, 14, 10, 0, 60), 0, 100, 1, false},
      {"1000 ms", At(2026, 3, 14, 10, 0, 5, 1000), 0, 100, 1, false},
  };
  uint32_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> payload(c.length, 0x55);
    const auto r = tl.Store(NETSUB_AUDIO_DATA, SoundHeader(NETCMD_AUDIO, c.t, c.rate, c.length, c.camera),
                            payload.data(), payload.size());
    EXPECT_EQ(r == CAudioTimeline::Stored::kStored, c.stored);
    count += c.stored;
    EXPECT_EQ(tl.count(0), count);
  }
  // End stamps one second on, across midnight and the year.
  const auto r = tl.Store(NETSUB_AUDIO_DATA, SoundHeader(NETCMD_RECAUDIO, At(2025, 12, 31, 23, 59, 59, 500), 0, 8000),
                          second.data(), 8000);
  ASSERT_EQ(r, CAudioTimeline::Stored::kStored);
  const FrameInfo& b = tl.block(0, count);
  EXPECT_EQ(StampNumber(b.secondStamp), StampNumber(At(2026, 1, 1, 0, 0, 0, 500)));
  EXPECT_EQ(tl.record(0, count).rateIndex, 0);
  // Two end marks in a row make one record, with no block.
  NetHeader end(NETCMD_RECAUDIO);
  end.sub = NETSUB_AUDIO_END;
  end.code = NET_ACK;
  end.date = 2026u << 16 | 1u << 8 | 1u;
  EXPECT_EQ(tl.Store(NETSUB_AUDIO_END, end, nullptr, 0), CAudioTimeline::Stored::kEndMark);
  EXPECT_EQ(tl.Store(NETSUB_AUDIO_END, end, nullptr, 0), CAudioTimeline::Stored::kDropped);
  EXPECT_EQ(tl.count(0), count + 2);
  EXPECT_EQ(tl.record(0, count + 1).sub, NETSUB_AUDIO_END);
  EXPECT_EQ(StampNumber(tl.block(0, count + 1).stamp), 0);
}

TEST(AudioTimeline, TheFullHalfAndTheReaderFollowing) {
  Stores st;
  CAudioTimeline tl(st.a.data(), st.b.data());
  std::vector<uint8_t> small(100);
  for (uint32_t n = 0; n < CAudioTimeline::kEntries + 1; ++n) {
    small[0] = uint8_t(n);
    const SYSTEMTIME t = SystemTimeFromUnixMs(UnixMsFromSystemTime(At(2026, 3, 14, 10, 0, 0)) + int64_t(n) * 1000);
    ASSERT_EQ(tl.Store(NETSUB_AUDIO_DATA, SoundHeader(NETCMD_AUDIO, t, 0, 100), small.data(), 100),
              CAudioTimeline::Stored::kStored);
  }
  // The 4097th block went to the other half, which marks the first full.
  EXPECT_TRUE(tl.full(0));
  EXPECT_EQ(tl.writeHalf(), 1);
  EXPECT_EQ(tl.count(1), 1u);
  // The reader finishes the full half before it moves on.
  for (uint32_t n = 0; n < CAudioTimeline::kEntries; ++n) {
    ASSERT_EQ(tl.NextBlock(), 1);
    ASSERT_EQ(tl.current()[0], uint8_t(n));
  }
  EXPECT_EQ(tl.NextBlock(), 1);
  EXPECT_EQ(tl.readHalf(), 1);
  EXPECT_EQ(tl.current()[0], uint8_t(CAudioTimeline::kEntries));
  EXPECT_EQ(tl.NextBlock(), 2);
}

TEST(AudioTimeline, CheckAudioStartInSearch) {
  Stores st;
  CAudioTimeline tl(st.a.data(), st.b.data());
  std::vector<uint8_t> sec(8000);
  for (int s = 0; s < 3; ++s)
    (void)tl.Store(NETSUB_AUDIO_DATA, SoundHeader(NETCMD_RECAUDIO, At(2026, 3, 14, 10, 0, 10 + s), 0, 8000, 2),
                   sec.data(), sec.size());
  const auto picture = [](int s, int ms) { return StampNumber(At(2026, 3, 14, 10, 0, s, ms)); };
  // No frame queued: nothing.
  EXPECT_EQ(tl.CheckStart(false, true, true, 0, true, true).result, 0);
  // The picture before the first block: not yet.
  EXPECT_EQ(tl.CheckStart(false, false, true, picture(9, 900), true, true).result, 0);
  EXPECT_EQ(tl.readIndex(0), 0u);
  // Past the first block: it is passed over; inside the second: start.
  EXPECT_EQ(tl.CheckStart(false, false, true, picture(11, 500), true, true).result, 0);
  EXPECT_EQ(tl.readIndex(0), 1u);
  const CAudioTimeline::Check c = tl.CheckStart(false, false, true, picture(11, 500), true, true);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.camera, 2);
  EXPECT_EQ(c.rateIndex, 0);
  // Not on a dial-up link, nor with the device gone unusable.
  EXPECT_EQ(tl.CheckStart(false, false, false, picture(11, 500), true, true).result, 0);
  EXPECT_EQ(tl.CheckStart(false, false, true, picture(11, 500), true, false).result, 0);
  // The end mark stops the sound.
  ASSERT_TRUE(tl.TakeBlock());
  ASSERT_TRUE(tl.TakeBlock());
  NetHeader end(NETCMD_RECAUDIO);
  end.sub = NETSUB_AUDIO_END;
  end.date = 2026u << 16 | 3u << 8 | 14u;
  (void)tl.Store(NETSUB_AUDIO_END, end, nullptr, 0);
  EXPECT_TRUE(tl.CheckStart(false, false, true, picture(12, 0), false, true).stopSound);
}

namespace fs = std::filesystem;

// The samples a WAVE file holds, as sox reads them.
std::vector<uint8_t> SoxSamples(const fs::path& wave) {
  const fs::path raw = wave.string() + ".raw";
  int status = -1;
  (void)dvr::testing::ToolOutput("sox -t wav " + wave.string() + " -t raw " + raw.string() + " 2>&1", &status);
  if (status != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class NetworkSound : public RemoteSearch {
 protected:
  void SetUp() override {
    dir_ = dvr::testing::NewTempFolder("client_sound");
    sink_ = dir_ / "heard.wav";
    rig.engine.SetAudioStores(stores_.a.data(), stores_.b.data());
    rig.engine.SetSoundSystem([this] { return sound::MakeWaveFileSoundSystem(RealClock(), "", sink_.string()); });
    RemoteSearch::SetUp();
  }
  void TearDown() override {
    // The playout thread starts the sound again at its next picture: it
    // stops first, or it writes the sink again while the folder goes.
    if (rig.engine.playing()) rig.engine.OnPlay();
    rig.engine.OnStopAudio();
    fs::remove_all(dir_);
  }
  // `seconds` seconds of sound, each second its own bytes.
  static std::vector<uint8_t> Sound(uint32_t rate, int seconds, uint32_t seed) {
    std::vector<uint8_t> s(size_t(rate) * size_t(seconds));
    for (auto& b : s) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 16);
    }
    return s;
  }
  fs::path dir_, sink_;
  Stores stores_;
};

TEST_F(NetworkSound, LiveSecondsReachTheCardThenSilenceWhileTheBackupViewerRuns) {
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();  // one pane on its page
  const std::vector<uint8_t> sent = Sound(8000, 6, 7);
  // The seconds arrive as the server sends them, one a second apart.
  for (int s = 0; s < 3; ++s) {
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), sent.data() + s * 8000, 8000);
  }
  ASSERT_TRUE(rig.Until([&] { return rig.engine.audioTimerRunning(); }, {&server}));
  // The viewer asks for the next second after each one.
  int asked = 0;
  for (const auto& m : server.audioFromViewer) asked += m.header.sub == NETSUB_AUDIO_ON;
  EXPECT_GE(asked, 2);
  for (int s = 3; s < 6; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), sent.data() + s * 8000, 8000);
  // Two seconds primed, then one a tick.
  ASSERT_TRUE(rig.Until([&] { return SoxSamples(sink_).size() >= 5 * 8000u; }, {&server}, 20000));
  std::vector<uint8_t> heard = SoxSamples(sink_);
  heard.resize(5 * 8000);
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), sent.begin()));

  rig.engine.SetViewerRunning(true);
  const std::vector<uint8_t> more = Sound(8000, 4, 9);
  for (int s = 0; s < 4; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, 6 + s), 0, 8000, 0), more.data() + s * 8000, 8000);
  ASSERT_TRUE(rig.Until([&] { return SoxSamples(sink_).size() >= 8 * 8000u; }, {&server}, 20000));
  heard = SoxSamples(sink_);
  EXPECT_TRUE(std::all_of(heard.begin() + 6 * 8000, heard.begin() + 8 * 8000, [](uint8_t b) { return b == 0x80; }));
}

// With four panes on the page live sound is stored but not played, and the
// next second is not asked for.
TEST_F(NetworkSound, FourPanesPlayNoLiveSound) {
  rig.model.splitMode = 1;
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();
  const std::vector<uint8_t> sent = Sound(8000, 4, 13);
  for (int s = 0; s < 4; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), sent.data() + s * 8000, 8000);
  ASSERT_TRUE(rig.Until([&] { return rig.engine.audioBlocksStored() == 4; }, {&server}));
  EXPECT_FALSE(rig.engine.audioTimerRunning());
  EXPECT_FALSE(rig.engine.soundActive());
  for (const auto& m : server.audioFromViewer) EXPECT_NE(m.header.sub, NETSUB_AUDIO_ON);
}

// A second at a higher rate than the card was opened for (the camera's rate
// changed): only the card's block of it is copied.
TEST_F(NetworkSound, ALongerSecondFillsOnlyTheCardsBlock) {
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();
  const std::vector<uint8_t> low = Sound(8000, 3, 3), high = Sound(44100, 2, 5);
  for (int s = 0; s < 3; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), low.data() + s * 8000, 8000);
  ASSERT_TRUE(rig.Until([&] { return rig.engine.audioTimerRunning(); }, {&server}));
  for (int s = 0; s < 2; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, 3 + s), 3, 44100, 0), high.data() + s * 44100,
                     44100);
  ASSERT_TRUE(rig.Until([&] { return SoxSamples(sink_).size() >= 5 * 8000u; }, {&server}, 20000));
  const std::vector<uint8_t> heard = SoxSamples(sink_);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), heard.begin()));
  for (int s = 0; s < 2; ++s)
    EXPECT_TRUE(std::equal(high.begin() + s * 44100, high.begin() + s * 44100 + 8000, heard.begin() + (3 + s) * 8000)) << s;
}

// A machine without a card that plays: the first start tells so once and
// the viewer stops trying (it told it again at every start before).
class NoSoundCard : public RemoteSearch {
 protected:
  struct System : sound::SoundSystem {
    std::vector<std::string> CaptureDevices(size_t) override { return {}; }
    Status OpenCapture(const std::string&, uint32_t, std::unique_ptr<sound::CaptureStream>*) override {
      return Status::Error("no card");
    }
    Status OpenPlayback(const sound::PcmFormat&, std::unique_ptr<sound::PlaybackStream>*) override {
      return Status::Error("no card");
    }
  };
  void SetUp() override {
    rig.engine.SetAudioStores(stores_.a.data(), stores_.b.data());
    rig.engine.SetSoundSystem([] { return std::make_unique<System>(); });
    RemoteSearch::SetUp();
  }
  void TearDown() override { rig.engine.OnStopAudio(); }
  Stores stores_;
};

TEST_F(NoSoundCard, ToldOnceThenNoMoreTries) {
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();
  const std::vector<uint8_t> second(8000, 0x40);
  const auto asked = [&] {
    int n = 0;
    for (const auto& m : server.audioFromViewer) n += m.header.sub == NETSUB_AUDIO_ON;
    return n;
  };
  for (int s = 0; s < 3; ++s)
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), second.data(), 8000);
  ASSERT_TRUE(rig.Until([&] { return !rig.view.messages.empty(); }, {&server}));
  // More seconds, each taken in before the next is sent.
  for (int s = 3; s < 12; ++s) {
    const int before = asked();
    server.SendAudio(SoundHeader(NETCMD_AUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), second.data(), 8000);
    ASSERT_TRUE(rig.Until([&] { return asked() > before; }, {&server})) << s;
  }
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].first, "DirectX Sound Creation Fail");
  EXPECT_FALSE(rig.engine.soundActive());
}

TEST_F(NetworkSound, RecordedSoundFollowsThePictures) {
  CViewerEngine& e = rig.engine;
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();
  ASSERT_NO_FATAL_FAILURE(ListAndPlayOneRecord(At(2026, 3, 14, 10, 0, 8), 64));
  // The format reply switches recorded sound on; then seconds of camera 0
  // beside its pictures, which start half a second into the first second.
  NetHeader format(NETCMD_RECAUDIO);
  format.sub = NETSUB_AUDIO_FORMAT;
  format.code = NET_ACK;
  server.SendAudio(format);
  ASSERT_TRUE(rig.Until([&] {
    for (const auto& m : server.audioFromViewer)
      if (m.header.command == NETCMD_RECAUDIO && m.header.sub == NETSUB_AUDIO_ENABLE && m.header.code == AUDIO_ON) return true;
    return false;
  }, {&server}));
  const std::vector<uint8_t> sent = Sound(8000, 8, 11);
  for (int s = 0; s < 8; ++s)
    server.SendAudio(SoundHeader(NETCMD_RECAUDIO, At(2026, 3, 14, 10, 0, s), 0, 8000, 0), sent.data() + s * 8000, 8000);
  // The sound is there before the pictures (it comes on its own connection).
  ASSERT_TRUE(rig.Until([&] { return e.audioBlocksStored() == 8; }, {&server}));
  RecordedFrames frames;
  uint32_t entry = 0;
  for (int f = 0; f < 32; ++f, ++entry) {
    bool key = false;
    const std::vector<uint8_t> data = frames.Encode(0, f, &key);
    server.SendImage(RecordedHeader(0, key, entry, At(2026, 3, 14, 10, 0, 2 + f / 4, (f % 4) * 250)), data.data(),
                     uint32_t(data.size()));
  }
  NetHeader end(NETCMD_RECORD);
  end.sub = NETCMD_FRAME;
  end.code = PLAY_END;
  server.SendImage(end);
  ASSERT_TRUE(rig.Until([&] { return e.audioTimerRunning(); }, {&server}, 20000));
  ASSERT_TRUE(rig.Until([&] { return SoxSamples(sink_).size() >= 4 * 8000u; }, {&server}, 20000));
  // The seconds behind the first picture were passed over: the card heard
  // the recorded sound from the second that holds it, as it was recorded.
  const std::vector<uint8_t> heard = SoxSamples(sink_);
  ASSERT_GE(heard.size(), 4 * 8000u);
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 4 * 8000, sent.begin() + 2 * 8000));
}

TEST(BackupViewer, StartedWithTwoInItsOwnFolder) {
  const fs::path dir = dvr::testing::NewTempFolder("client_viewer");
  const fs::path stub = dir / "Viewer", said = dir / "said";
  std::ofstream(stub) << "#!/bin/sh\necho \"$# $1 $(pwd)\" > said.tmp && mv said.tmp said\n";
  fs::permissions(stub, fs::perms::owner_all);
  const fs::path before = fs::current_path();
  CBackupViewer v;
  ASSERT_TRUE(v.Start(stub).ok());
  EXPECT_EQ(fs::current_path(), before);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(said) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string line;
  std::getline(std::ifstream(said), line);
  EXPECT_EQ(line, "1 2 " + dir.string());
  // The ended child is reaped by the check.
  const auto reaped = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (v.CheckRunning() && std::chrono::steady_clock::now() < reaped)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(v.CheckRunning());
  EXPECT_FALSE(CBackupViewer().Start(dir / "missing").ok());
  fs::remove_all(dir);
}

TEST(BackupViewer, ARunningViewerIsSeenThroughProc) {
  const fs::path dir = dvr::testing::NewTempFolder("client_viewer");
  const fs::path stub = dir / "Viewer";
  fs::copy_file("/bin/sleep", stub);
  CBackupViewer v;
  EXPECT_FALSE(v.CheckRunning());
  pid_t pid = 0;
  ASSERT_TRUE(SpawnProgram(stub, {"30"}, {}, &pid).ok());
  EXPECT_TRUE(v.CheckRunning());
  ::kill(pid, SIGKILL);
  (void)ReapChild(pid, true);
  EXPECT_FALSE(v.CheckRunning());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr::client::test
