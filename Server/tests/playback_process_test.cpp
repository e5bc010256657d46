// Remote search against the Server program: the index list, playback of a
// recorded store with its sound, seeking and stopping, paced by the live
// frames the recorder hands over.
#include <cstdio>
#include <fstream>
#include <map>

#include "picture.h"
#include "process_fixture.h"
#include "recorded_store.h"
#include "testing/tool_output.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;

class PlaybackProcessTest : public ServerProcessTest {
 protected:
  void SetUp() override {
    ServerProcessTest::SetUp();
    store_ = std::make_unique<RecordedStore>(root_);
    const Status st = store_->Write();
    ASSERT_TRUE(st.ok()) << st.message();
    WriteSettings();
    StartServer();
  }

  // Live frames of camera 0 pace the playback: one is handed over per pump.
  void Pump(TestViewer& v) {
    handed_ += Feed(0, TestPicture(352, 240, 90, handed_));
    v.Poll();
  }
  // Hands over `n` more live frames.
  void HandOver(TestViewer& v, int n) {
    const int until = handed_ + n;
    ASSERT_TRUE(WaitFor([&] { return handed_ >= until; }, [&] { Pump(v); }, 20000));
  }
  void Pump(TestViewer& a, TestViewer& b) {
    Pump(a);
    b.Poll();
  }

  // Takes the recorded frames that arrived, up to and with the end.
  static uint32_t TakeRecorded(TestViewer& v, std::vector<Message>* frames) {
    uint32_t end = 0;
    for (auto& m : v.image) {
      if (m.header.command != NETCMD_RECORD || m.header.sub != NETCMD_FRAME) continue;
      if (m.header.code == FRAME_DATA) frames->push_back(std::move(m));
      else end = m.header.code;
    }
    v.image.clear();
    return end;
  }

  // Plays until the end comes; its code (0 when it did not come in time).
  uint32_t PlayToEnd(TestViewer& v, std::vector<Message>* frames) {
    uint32_t end = 0;
    WaitFor([&] { return end != 0; }, [&] {
      Pump(v);
      if (uint32_t e = TakeRecorded(v, frames)) end = e;
    }, 60000);
    return end;
  }

  // Waits until the server has released the last frame handed over (and so
  // taken the playback steps it drives), then sends a request the server
  // answers and waits for the answer: what it sent before has arrived.
  void Barrier(TestViewer& v, uint32_t mask = 0x7) {
    ASSERT_TRUE(WaitFor([&] { return !link_->video_pending(); }, [&] { window_->Dispatch(2); }, 20000));
    v.Request(NETCMD_NAMES, mask);  // (names requests renew the mask too)
    bool answered = false;
    WaitFor([&] { return answered; }, [&] {
      window_->Dispatch(2);
      v.Poll();
      for (const auto& m : v.image) answered = answered || m.header.command == NETCMD_NAMES;
    }, 20000);
  }

  void ExpectFrames(const std::vector<Message>& got, const std::vector<const StoredFrame*>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].header.entry, expected[k]->index);
      EXPECT_EQ(got[k].header.mask, expected[k]->entry.camera);
      EXPECT_EQ(got[k].header.date, DateWord(expected[k]->entry.time));
      EXPECT_EQ(got[k].header.time, TimeWord(expected[k]->entry.time));
      EXPECT_EQ(got[k].header.format, FormatWord(2, true, expected[k]->kind, expected[k]->key));
      EXPECT_EQ(got[k].payload, expected[k]->data);
    }
  }

  // Decodes each camera's payloads with ffmpeg (the decoder named) and reads
  // the camera number and counter from every picture.
  void ExpectPictures(const std::vector<Message>& got, const std::vector<const StoredFrame*>& expected) {
    std::map<uint32_t, std::vector<const Message*>> by_camera;
    for (const auto& m : got) by_camera[m.header.mask].push_back(&m);
    for (const auto& [camera, frames] : by_camera) {
      SCOPED_TRACE(camera);
      ASSERT_TRUE(FormatKey(frames.front()->header.format));  // each camera starts at a key frame
      const bool mjpeg = ((frames.front()->header.format >> 4) & 0xF) == 0;
      const fs::path in = root_ / ("camera" + std::to_string(camera) + (mjpeg ? ".mjpeg" : ".m4v"));
      const fs::path out = root_ / ("camera" + std::to_string(camera) + ".uyvy");
      {
        std::ofstream f(in, std::ios::binary);
        for (const Message* m : frames) f.write(reinterpret_cast<const char*>(m->payload.data()), m->payload.size());
      }
      const std::string cmd = std::string("ffmpeg -v error -y ") + (mjpeg ? "-f mjpeg -c:v mjpeg" : "-f m4v -c:v mpeg4") +
                              " -i " + in.string() + " -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 " + out.string() + " 2>&1";
      int status = -1;
      const std::string said = dvr::testing::ToolOutput(cmd, &status);
      ASSERT_EQ(status, 0) << said;
      const std::vector<uint8_t> pictures = ReadAll(out);
      const size_t size = size_t(kStoreWidth) * kStoreHeight * 2;
      ASSERT_EQ(pictures.size(), frames.size() * size);
      std::vector<int64_t> counters;
      for (const StoredFrame* f : expected)
        if (f->entry.camera == camera) counters.push_back(f->counter);
      for (size_t k = 0; k < frames.size(); ++k) {
        const auto stamp = sim::ReadFrameStamp(pictures.data() + k * size, kStoreWidth, kStoreHeight);
        ASSERT_TRUE(stamp) << k;
        EXPECT_EQ(stamp->camera, int(camera) + 1);
        EXPECT_EQ(stamp->frame, counters[k]);
      }
    }
  }

  // The samples of a stored sound file as sox reads them.
  std::vector<uint8_t> SoxSamples(const StoredSound& s) {
    const fs::path raw = root_ / ("sound" + std::to_string(s.camera) + ".raw");
    int status = -1;
    const std::string said =
        dvr::testing::ToolOutput("sox -t wav " + s.sound_file.string() + " -t raw " + raw.string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    return ReadAll(raw);
  }

  // The recorded seconds that arrived, joined, with their stamps (ms).
  static void TakeSeconds(TestViewer& v, std::vector<uint8_t>* joined, std::vector<int64_t>* stamps,
                          int* formats, uint32_t camera) {
    for (const auto& m : v.audio) {
      if (m.header.command != NETCMD_RECAUDIO) continue;
      if (m.header.sub == NETSUB_AUDIO_FORMAT) ++*formats;
      if (m.header.sub != NETSUB_AUDIO_DATA) continue;
      EXPECT_EQ(m.header.mask, camera);
      joined->insert(joined->end(), m.payload.begin(), m.payload.end());
      SYSTEMTIME t{};
      t.wYear = uint16_t(m.header.date >> 16);
      t.wMonth = uint16_t((m.header.date >> 8) & 0xFF);
      t.wDay = uint16_t(m.header.date & 0xFF);
      t.wHour = uint16_t(m.header.time >> 24);
      t.wMinute = uint16_t((m.header.time >> 16) & 0xFF);
      t.wSecond = uint16_t((m.header.time >> 8) & 0xFF);
      t.wMilliseconds = uint16_t(m.header.msec >> 16);
      stamps->push_back(UnixMsFromSystemTime(t));
    }
    v.audio.clear();
  }

  void ExpectSound(const std::vector<uint8_t>& joined, const std::vector<int64_t>& stamps, const StoredSound& s) {
    const std::vector<uint8_t> samples = SoxSamples(s);
    ASSERT_EQ(samples, s.samples);
    ASSERT_GE(joined.size(), 2u * s.rate);
    ASSERT_EQ(joined.size() % s.rate, 0u);
    ASSERT_LE(joined.size(), samples.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), samples.begin()));
    for (size_t k = 1; k < stamps.size(); ++k) EXPECT_EQ(stamps[k] - stamps[k - 1], 1000) << k;
  }

  std::unique_ptr<RecordedStore> store_;
  int handed_ = 0;
};

TEST_F(PlaybackProcessTest, IndexListThenPlaybackSeekStopAndBackToLive) {
  TestViewer v;
  ASSERT_EQ(LogIn(v), NET_ACK);
  v.AskIndex(0x7);
  const Message* list = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& m : v.image)
      if (m.header.command == NETCMD_RECORD && m.header.sub == NETSUB_INDEX) list = &m;
    return list != nullptr;
  }, [&] { v.Poll(); }, 20000));
  const fs::path got = root_ / "list.inx";
  std::ofstream(got, std::ios::binary).write(reinterpret_cast<const char*>(list->payload.data()),
                                             list->payload.size());
  int status = -1;
  const std::string said =
      dvr::testing::ToolOutput("cmp " + got.string() + " " + store_->TotalIndexFile().string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(list->header.length, list->payload.size());
  v.image.clear();

  // With no live frame handed over, playback does not move.
  v.Play(0x7, 0);
  Barrier(v);
  std::vector<Message> frames;
  EXPECT_EQ(TakeRecorded(v, &frames), 0u);
  EXPECT_TRUE(frames.empty());

  EXPECT_EQ(PlayToEnd(v, &frames), PLAY_END);
  ExpectFrames(frames, store_->Expected(0, 0x7));
  ExpectPictures(frames, store_->Expected(0, 0x7));

  // From an entry of the other record: ends with PLAY_END_POS.
  frames.clear();
  v.PlayFrom(0x5, 1, 20);
  EXPECT_EQ(PlayToEnd(v, &frames), PLAY_END_POS);
  ExpectFrames(frames, store_->Expected(1, 0x5, 20));
  ExpectPictures(frames, store_->Expected(1, 0x5, 20));

  // A seek holds playback until the next start, which goes on from there.
  frames.clear();
  v.Seek(0x7, 40);
  HandOver(v, 3);
  Barrier(v);
  EXPECT_EQ(TakeRecorded(v, &frames), 0u);
  EXPECT_TRUE(frames.empty());
  v.Play(0x7, 1);
  EXPECT_EQ(PlayToEnd(v, &frames), PLAY_END);
  ExpectFrames(frames, store_->Expected(1, 0x7, 40));

  // A new mask while paused: only its cameras go on, each from a key frame.
  frames.clear();
  v.StopPlay(0x7);
  v.Play(0x7, 0);
  WaitFor([&] { return frames.size() >= 3; }, [&] {
    Pump(v);
    TakeRecorded(v, &frames);
  }, 30000);
  ASSERT_GE(frames.size(), 3u);
  Barrier(v);
  TakeRecorded(v, &frames);
  frames.clear();
  v.Select(0x1, true);
  EXPECT_EQ(PlayToEnd(v, &frames), PLAY_END);
  // A step the server held back until the earlier frames were read can still
  // go out under the old mask while the new mask is on its way: at most one
  // such step (one frame a camera) comes first; from then on camera 0 alone,
  // from a key frame.
  size_t from = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].header.mask != 0) from = k + 1;
  }
  EXPECT_LE(from, 3u);
  ASSERT_LT(from, frames.size());
  EXPECT_TRUE(FormatKey(frames[from].header.format));
  for (const auto& f : frames) {
    EXPECT_EQ(f.payload, store_->records()[0].frames[f.header.entry].data);
  }

  // Stopped: nothing more, then live video again.
  frames.clear();
  v.StopPlay(0x7);
  v.Play(0x7, 0);
  WaitFor([&] { return !frames.empty(); }, [&] {
    Pump(v);
    TakeRecorded(v, &frames);
  }, 30000);
  ASSERT_FALSE(frames.empty());
  v.StopPlay(0x7);
  Barrier(v);
  TakeRecorded(v, &frames);
  const size_t before = frames.size();
  HandOver(v, 3);
  Barrier(v);
  EXPECT_EQ(TakeRecorded(v, &frames), 0u);
  EXPECT_EQ(frames.size(), before);

  v.AskLive(0x1);
  bool live = false;
  ASSERT_TRUE(WaitFor([&] { return live; }, [&] {
    Pump(v);
    for (const auto& m : v.image) live = live || m.header.command == NETCMD_FRAME;
    TakeRecorded(v, &frames);
  }, 30000));
  EXPECT_EQ(frames.size(), before);
}

TEST_F(PlaybackProcessTest, RecordedSoundFollowsTheFramesAtBothRates) {
  for (uint32_t camera : {1u, 2u}) {
    SCOPED_TRACE(camera);
    TestViewer v;
    ASSERT_EQ(camera == 1 ? LogIn(v) : LogIn(v, "v01", "pw"), NET_ACK);
    v.AskIndex(0x7);
    ASSERT_TRUE(WaitFor([&] { return !v.image.empty(); }, [&] { v.Poll(); }, 20000));
    v.image.clear();
    v.EnableRecordedSound(1u << camera);
    v.Play(0x7, 0);
    std::vector<Message> frames;
    EXPECT_EQ(PlayToEnd(v, &frames), PLAY_END);
    Barrier(v);
    std::vector<uint8_t> joined;
    std::vector<int64_t> stamps;
    int formats = 0;
    WaitFor([&] {
      TakeSeconds(v, &joined, &stamps, &formats, camera);
      return joined.size() >= 2u * store_->records()[0].sounds.at(int(camera)).rate;
    }, [&] { v.Poll(); }, 10000);
    EXPECT_EQ(formats, 1);
    ExpectSound(joined, stamps, store_->records()[0].sounds.at(int(camera)));
    v.Request(NETCMD_LOGOUT, 0);
  }
}

TEST_F(PlaybackProcessTest, TwoViewersPlayDifferentRecordsEachWithItsOwnSound) {
  TestViewer a, b;
  ASSERT_EQ(LogIn(a), NET_ACK);
  ASSERT_EQ(LogIn(b, "v01", "pw"), NET_ACK);
  for (TestViewer* v : {&a, &b}) {
    v->AskIndex(0x7);
    ASSERT_TRUE(WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 20000));
    v->image.clear();
    v->EnableRecordedSound(0x2);
  }
  a.Play(0x7, 0);
  b.Play(0x3, 1);
  std::vector<Message> fa, fb;
  uint32_t ea = 0, eb = 0;
  std::vector<uint8_t> ja, jb;
  std::vector<int64_t> sa, sb;
  int formats_a = 0, formats_b = 0;
  ASSERT_TRUE(WaitFor([&] { return ea != 0 && eb != 0; }, [&] {
    Pump(a, b);
    if (uint32_t e = TakeRecorded(a, &fa)) ea = e;
    if (uint32_t e = TakeRecorded(b, &fb)) eb = e;
    TakeSeconds(a, &ja, &sa, &formats_a, 1);
    TakeSeconds(b, &jb, &sb, &formats_b, 1);
  }, 60000));
  const uint32_t rate = store_->records()[0].sounds.at(1).rate;
  WaitFor([&] {
    TakeSeconds(a, &ja, &sa, &formats_a, 1);
    TakeSeconds(b, &jb, &sb, &formats_b, 1);
    return ja.size() >= 2 * rate && jb.size() >= 2 * rate;
  }, [&] {
    a.Poll();
    b.Poll();
  }, 10000);
  EXPECT_EQ(formats_a, 1);
  EXPECT_EQ(formats_b, 1);
  ExpectFrames(fa, store_->Expected(0, 0x7));
  ExpectFrames(fb, store_->Expected(1, 0x3));
  ExpectSound(ja, sa, store_->records()[0].sounds.at(1));
  ExpectSound(jb, sb, store_->records()[1].sounds.at(1));
}

}  // namespace
}  // namespace dvr::server::test
