// Live video and audio, notices, PTZ and the connection table.
#include "core_fixture.h"

#include <algorithm>

namespace dvr::server::test {
namespace {

using namespace dvr::net;

uint32_t FrameNumber(const Message& m) {
  uint32_t n;
  std::memcpy(&n, m.payload.data(), 4);
  return n;
}

std::vector<const Message*> FramesOf(const TestViewer& v, int camera) {
  std::vector<const Message*> out;
  for (const auto& m : v.image)
    if (m.header.command == NETCMD_FRAME && int(m.header.mask) == camera) out.push_back(&m);
  return out;
}

TEST_F(CoreTest, EachStreamStartsAtAKeyFrameAndIsEncodedOnce) {
  StartCore();
  // Frames with no viewer are not encoded, and released all the same.
  Frame(0);
  EXPECT_EQ(core_->encode_count(0), 0u);
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), 1);

  TestViewer a, b;
  ASSERT_EQ(LogIn(a, "admin", "1234", false), NET_ACK);
  ASSERT_EQ(LogIn(b, "oper", "pw", false), NET_ACK);
  std::vector<TestViewer*> all{&a, &b};
  a.AskLive(0x3);  // cameras 0 and 1
  for (int i = 0; i < 20; ++i) Pump();
  // Camera 0's encoder is new (key frame first); camera 1 starts mid-stream.
  // Frames alternate 0, 1; every 5th frame of a camera is a key frame.
  for (int i = 0; i < 3; ++i) {
    Frame(1);  // camera 1 frames 0..2 encoded: only its frame 0 is key
  }
  b.AskLive(0x2);  // joins camera 1 at frame 3
  for (int i = 0; i < 20; ++i) Pump();
  for (int i = 0; i < 7; ++i) {
    Frame(0, 2);
    Frame(1);
  }
  ASSERT_TRUE(Until([&] { return FramesOf(a, 1).size() == 10 && FramesOf(b, 1).size() == 5; }, all));
  // One encode per frame, however many viewers took it.
  EXPECT_EQ(core_->encode_count(1), 10u);
  EXPECT_EQ(core_->encode_count(0), 7u);
  const auto b1 = FramesOf(b, 1);
  EXPECT_EQ(FrameNumber(*b1[0]), 5u);  // the next key frame after joining
  EXPECT_TRUE(FormatKey(b1[0]->header.format));
  const auto a0 = FramesOf(a, 0);
  ASSERT_EQ(a0.size(), 7u);
  EXPECT_EQ(a0[0]->header.state, 2u);
  EXPECT_EQ(a0[0]->header.code, FRAME_DATA);
  EXPECT_EQ(a0[0]->header.format, FormatWord(2, true, 1, true));
  EXPECT_EQ(a0[1]->header.format, FormatWord(2, true, 1, false));
  EXPECT_EQ(FramesOf(a, 1)[0]->header.audio, 1u);  // camera 1 has audio
  // Repeating the live request keeps the stream going without a new key frame.
  a.AskLive(0x3);
  for (int i = 0; i < 20; ++i) Pump();
  Frame(0);
  ASSERT_TRUE(Until([&] { return FramesOf(a, 0).size() == 8; }, all));
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), 1 + 3 + 14 + 1);
  EXPECT_EQ(posted_.back().l, 0);  // DONE names the camera
}

TEST_F(CoreTest, SlowViewerLosesFramesUntilItsNextKeyFrameWithoutDelayingOthers) {
  frame_bytes_ = 200000;  // a few frames fill the socket buffers
  key_interval_ = 10;
  StartCore();
  TestViewer fast, slow;
  ASSERT_EQ(LogIn(fast, "admin", "1234", false), NET_ACK);
  ASSERT_EQ(LogIn(slow, "oper", "pw", false), NET_ACK);
  fast.AskLive(1);
  slow.AskLive(1);
  for (int i = 0; i < 20; ++i) Pump();
  const int frames = 60;
  for (int i = 0; i < frames; ++i) {
    Frame(0);
    Pump();
    fast.Poll();  // the slow viewer reads nothing meanwhile
  }
  ASSERT_TRUE(Until([&] { return FramesOf(fast, 0).size() == size_t(frames); }, {&fast}));
  EXPECT_EQ(core_->encode_count(0), uint64_t(frames));
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), frames);
  // Now the slow viewer reads: what it got is whole frames, and after every
  // gap its stream goes on at a key frame.
  for (int i = 0; i < 200; ++i) {
    Pump();
    slow.Poll();
  }
  const auto got = FramesOf(slow, 0);
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), size_t(frames));
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i]->payload.size(), frame_bytes_);
    const bool gap = i == 0 || FrameNumber(*got[i]) != FrameNumber(*got[i - 1]) + 1;
    if (gap) {
      EXPECT_TRUE(FormatKey(got[i]->header.format)) << "frame " << FrameNumber(*got[i]);
    }
  }
}

TEST_F(CoreTest, CamerasWithoutAnEncoderAreReleasedAndSendNothing) {
  settings_.cameras[2].codec = 7;  // a kind no encoder exists for
  no_encoders_ = true;             // and a library that gives none
  StartCore();
  TestViewer v;
  ASSERT_EQ(LogIn(v, "admin", "1234"), NET_ACK);
  v.AskLive(0xC);
  for (int i = 0; i < 20; ++i) Pump();
  for (int i = 0; i < 3; ++i) {
    Frame(2);
    Frame(3);
  }
  for (int i = 0; i < 20; ++i) Pump();
  v.Poll();
  EXPECT_TRUE(v.image.empty());
  EXPECT_EQ(core_->encode_count(2) + core_->encode_count(3), 0u);
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), 6);
}

TEST_F(CoreTest, UnmappedMemoryStillReleasesEveryHandOver) {
  mapped_ = false;
  StartCore();
  TestViewer v;
  ASSERT_EQ(LogIn(v, "admin", "1234"), NET_ACK);
  v.AskLive(1);
  for (int i = 0; i < 20; ++i) Pump();
  Frame(0);
  core_->OnLiveAudio(8000, 1);
  EXPECT_EQ(core_->encode_count(0), 0u);
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), 1);
  EXPECT_EQ(DoneCount(live::WM_LIVE_AUDIO_DONE), 1);
  EXPECT_EQ(core_->OnConnList(), 0);
}

TEST_F(CoreTest, AudioConnectionWaitsForItsLoginAndPairsWithinItsAddress) {
  StartCore();
  TestViewer v;
  // The audio side connects first and asks for the format before the login.
  ASSERT_TRUE(v.ConnectAudio(port_ + 1));
  for (int i = 0; i < 10; ++i) Pump();
  ASSERT_TRUE(v.ConnectImage(port_));
  NetHeader fmt(NETCMD_AUDIO);
  fmt.sub = NETSUB_AUDIO_FORMAT;
  v.SendAudio(fmt);
  for (int i = 0; i < 20; ++i) Pump();
  v.Poll();
  EXPECT_TRUE(v.audio.empty());  // nothing before the login
  v.Request(NETCMD_LIVE, 0);     // not acted on before login either
  v.Login("admin", "1234");
  ASSERT_TRUE(Until([&] { return !v.audio.empty() && !v.image.empty(); }, {&v}));
  // No camera requested yet: the answer is "audio off".
  EXPECT_EQ(v.audio[0].header.sub, NETSUB_AUDIO_ENABLE);
  EXPECT_EQ(v.audio[0].header.code, NET_ACK);
  v.audio.clear();

  // One camera with audio requested: its format; then live seconds of it.
  v.AskLive(0x2);
  for (int i = 0; i < 10; ++i) Pump();
  v.SendAudio(fmt);
  ASSERT_TRUE(Until([&] { return !v.audio.empty(); }, {&v}));
  EXPECT_EQ(v.audio[0].header.sub, NETSUB_AUDIO_FORMAT);
  EXPECT_EQ(v.audio[0].header.mask, 1u);
  EXPECT_EQ(v.audio[0].header.format, 0u);  // rate index 0
  v.audio.clear();
  NetHeader on(NETCMD_AUDIO);
  on.sub = NETSUB_AUDIO_ENABLE;
  on.code = AUDIO_ON;
  on.mask = 0x2;
  v.SendAudio(on);
  for (int i = 0; i < 10; ++i) Pump();
  // 3000 + 22000 bytes: three whole seconds of 8000, 1000 bytes left over.
  for (int i = 0; i < 3000; ++i) view_[live::kAudioOffset + i] = uint8_t(i);
  core_->OnLiveAudio(3000, 1);
  for (int i = 0; i < 22000; ++i) view_[live::kAudioOffset + i] = uint8_t(3000 + i);
  core_->OnLiveAudio(22000, 1);
  ASSERT_TRUE(Until([&] { return v.audio.size() == 3; }, {&v}));
  for (int s = 0; s < 3; ++s) {
    const Message& m = v.audio[s];
    EXPECT_EQ(m.header.sub, NETSUB_AUDIO_DATA);
    EXPECT_EQ(m.header.format, RateWord(0, true));
    ASSERT_EQ(m.payload.size(), 8000u);
    EXPECT_EQ(m.payload[0], uint8_t(s * 8000));  // no byte lost between seconds
    EXPECT_EQ(m.payload[7999], uint8_t(s * 8000 + 7999));
  }
  EXPECT_EQ(DoneCount(live::WM_LIVE_AUDIO_DONE), 2);
}

TEST_F(CoreTest, RefusedLoginClosesTheAudioSideToo) {
  StartCore();
  TestViewer v;
  ASSERT_TRUE(v.ConnectImage(port_));
  ASSERT_TRUE(v.ConnectAudio(port_ + 1));
  v.Login("admin", "bad");
  ASSERT_TRUE(Until([&] {
    clock_.Advance(50);
    return v.image_closed && v.audio_closed;
  }, {&v}));
}

TEST_F(CoreTest, NoticesReachOnlyLoggedInViewers) {
  StartCore();
  TestViewer in, out;
  ASSERT_EQ(LogIn(in, "admin", "1234"), NET_ACK);
  ASSERT_TRUE(out.ConnectImage(port_));
  ASSERT_TRUE(out.ConnectAudio(port_ + 1));
  for (int i = 0; i < 10; ++i) Pump();
  EXPECT_EQ(core_->OnVideoLoss(301, 4), 1);
  EXPECT_EQ(core_->OnAlarm(0x107), 1);
  ASSERT_TRUE(Until([&] { return !in.image.empty() && !in.audio.empty(); }, {&in, &out}));
  ASSERT_EQ(in.image[0].header.command, NETCMD_VIDEOLOSS);
  ASSERT_EQ(in.image[0].payload.size(), 24u);
  VideoLossNotice n;
  std::memcpy(static_cast<void*>(&n), in.image[0].payload.data(), 24);
  EXPECT_EQ(n.code, 301u);
  EXPECT_EQ(n.camera, 4u);
  EXPECT_EQ(n.time.wYear, clock_.LocalTime().wYear);
  ASSERT_EQ(in.audio[0].header.command, NETCMD_ALARM);
  uint32_t camera;
  std::memcpy(&camera, in.audio[0].payload.data(), 4);
  EXPECT_EQ(camera, 7u);  // the low byte
  for (int i = 0; i < 10; ++i) Pump();
  out.Poll();
  EXPECT_TRUE(out.image.empty());
  EXPECT_TRUE(out.audio.empty());
}

TEST_F(CoreTest, PtzPassesThroughAndAHeldPressIsReleasedWhenTheViewerGoes) {
  StartCore();
  auto v = std::make_unique<TestViewer>();
  ASSERT_EQ(LogIn(*v, "admin", "1234"), NET_ACK);
  v->Request(NETCMD_PTZ, 1, 0x020A0100, 77);  // camera 2, up, pressed
  ASSERT_TRUE(Until([&] { return DoneCount(live::WM_REMOTE_PTZ) == 1; }));
  EXPECT_EQ(posted_.back().w, 0x020A0100u);
  EXPECT_EQ(posted_.back().l, 77);
  v.reset();  // gone without releasing
  ASSERT_TRUE(Until([&] { return DoneCount(live::WM_REMOTE_PTZ) == 2; }));
  EXPECT_EQ(posted_.back().w, 0x020A0000u);

  // A press that was released is not released again.
  TestViewer w;
  ASSERT_EQ(LogIn(w, "admin", "1234"), NET_ACK);
  w.Request(NETCMD_PTZ, 1, 0x020A0100, 0);
  w.Request(NETCMD_PTZ, 1, 0x020A0000, 0);
  ASSERT_TRUE(Until([&] { return DoneCount(live::WM_REMOTE_PTZ) == 4; }));
  w.Request(NETCMD_LOGOUT, 0);
  ASSERT_TRUE(Until([&] { return w.image_closed; }, {&w}));
  EXPECT_EQ(DoneCount(live::WM_REMOTE_PTZ), 4);

  // Auto pan, light and power flip on every command: a viewer that goes after
  // one is not followed by another that would flip it back.
  for (uint32_t code : {3u, 5u, 13u}) {
    TestViewer t;
    ASSERT_EQ(LogIn(t, "admin", "1234"), NET_ACK);
    const int before = DoneCount(live::WM_REMOTE_PTZ);
    t.Request(NETCMD_PTZ, 1, 0x02000100 | code << 16, 0);
    ASSERT_TRUE(Until([&] { return DoneCount(live::WM_REMOTE_PTZ) == before + 1; }));
    t.Request(NETCMD_LOGOUT, 0);
    ASSERT_TRUE(Until([&] { return t.image_closed; }, {&t}));
    for (int i = 0; i < 10; ++i) Pump();
    EXPECT_EQ(DoneCount(live::WM_REMOTE_PTZ), before + 1) << "code " << code;
  }
}

TEST_F(CoreTest, AudioConnectionPairsWithTheLowestSlotOfItsOwnAddress) {
  StartCore();
  TestViewer here, there;
  there.local_address = "127.0.0.2";  // another machine
  ASSERT_TRUE(here.ConnectImage(port_));  // slot 0; its audio comes later
  ASSERT_TRUE(Until([&] { return core_->occupied_slots() == 1; }));
  ASSERT_EQ(LogIn(there, "oper", "pw"), NET_ACK);  // slot 1, both connections
  ASSERT_TRUE(here.ConnectAudio(port_ + 1));
  here.Login("admin", "1234");
  ASSERT_TRUE(Until([&] { return !here.image.empty(); }, {&here, &there}));
  ASSERT_EQ(here.image[0].header.sub, NET_ACK);
  EXPECT_EQ(core_->OnAlarm(5), 1);
  ASSERT_TRUE(Until([&] { return !here.audio.empty() && !there.audio.empty(); }, {&here, &there}));
  ConnListInfo table[kSlotCount];
  EXPECT_EQ(core_->OnConnList(), 1);
  std::memcpy(static_cast<void*>(table), view_.data(), sizeof(table));
  EXPECT_EQ(table[0].in_use, 1u);
  EXPECT_STREQ(table[0].address, "127.0.0.1");
  EXPECT_STREQ(table[0].login_id, "admin");
  EXPECT_EQ(table[1].in_use, 1u);
  EXPECT_STREQ(table[1].address, "127.0.0.2");
  EXPECT_STREQ(table[1].login_id, "oper");
}

// Every message the server sends sets only the words its table names; the
// others are zero, and both magics frame it.
TEST_F(CoreTest, ServerMessagesSetOnlyTheirWords) {
  StartCore();
  TestViewer v;
  ASSERT_TRUE(v.ConnectImage(port_));
  ASSERT_TRUE(v.ConnectAudio(port_ + 1));
  v.Login("admin", "1234");
  ASSERT_TRUE(Until([&] { return !v.image.empty(); }, {&v}));
  v.Request(NETCMD_NAMES, 0x2);
  v.AskLive(0x2);
  for (int i = 0; i < 10; ++i) Pump();
  NetHeader fmt(NETCMD_AUDIO);
  fmt.sub = NETSUB_AUDIO_FORMAT;
  v.SendAudio(fmt);
  NetHeader on(NETCMD_AUDIO);
  on.sub = NETSUB_AUDIO_ENABLE;
  on.code = AUDIO_ON;
  on.mask = 0x2;
  v.SendAudio(on);
  for (int i = 0; i < 10; ++i) Pump();
  Frame(1, 5);
  core_->OnLiveAudio(8000, 1);
  core_->OnVideoLoss(302, 2);
  core_->OnAlarm(1);
  NetHeader stop(NETCMD_AUDIO);
  stop.sub = NETSUB_AUDIO_STOP;
  v.SendAudio(stop);
  ASSERT_TRUE(Until([&] { return v.image.size() == 4 && v.audio.size() == 4; }, {&v}));

  struct Row {
    uint32_t command, sub;
    std::vector<int> words;  // besides 0, 1 and 15
    std::vector<std::pair<int, uint32_t>> values;
  };
  const Row rows[] = {
      {NETCMD_LOGIN, NET_ACK, {3, 10}, {{10, 0x2}}},
      {NETCMD_NAMES, 0, {14}, {{14, 580}}},
      {NETCMD_FRAME, 0, {2, 4, 5, 6, 8, 10, 13, 14}, {{2, 1}, {4, FRAME_DATA}, {10, 1}, {13, 5}, {14, 1000}}},
      {NETCMD_VIDEOLOSS, 0, {14}, {{14, 24}}},
      {NETCMD_AUDIO, NETSUB_AUDIO_FORMAT, {2, 3, 4, 8}, {{2, 1}, {4, 6}, {8, 0}}},
      {NETCMD_AUDIO, NETSUB_AUDIO_DATA, {2, 3, 4, 5, 6, 7, 8, 14}, {{2, 1}, {4, 6}, {8, 0x1000000}, {14, 8000}}},
      {NETCMD_ALARM, 0, {14}, {{14, 20}}},
      {NETCMD_AUDIO, NETSUB_AUDIO_ENABLE, {3, 4}, {{4, 6}}},
  };
  std::vector<Message> all = v.image;
  all.insert(all.end(), v.audio.begin(), v.audio.end());
  int matched = 0;
  for (const Message& m : all) {
    const NetHeader& h = m.header;
    ASSERT_TRUE(h.Valid());
    EXPECT_EQ(h.length, m.payload.size());
    for (const Row& r : rows) {
      if (h.command != r.command || (r.sub != 0 && h.sub != r.sub)) continue;
      ++matched;
      for (int w = 2; w <= 14; ++w) {
        const bool named = std::find(r.words.begin(), r.words.end(), w) != r.words.end();
        if (!named) {
          EXPECT_EQ(h.Word(w), 0u) << std::hex << r.command << " word " << std::dec << w;
        }
      }
      for (auto [w, value] : r.values) EXPECT_EQ(h.Word(w), value) << std::hex << r.command << " word " << w;
    }
  }
  EXPECT_EQ(matched, 8);
}

TEST_F(CoreTest, ConnectionTableListsLoggedInViewersWithBothConnections) {
  StartCore();
  TestViewer idle, both, image_only;
  ASSERT_TRUE(idle.ConnectImage(port_));  // slot 0, never logs in
  ASSERT_TRUE(idle.ConnectAudio(port_ + 1));
  for (int i = 0; i < 10; ++i) Pump();
  ASSERT_EQ(LogIn(both, "admin", "1234"), NET_ACK);   // slot 1
  ASSERT_EQ(LogIn(image_only, "oper", "pw", false), NET_ACK);  // slot 2
  std::memset(view_.data(), 0xEE, kConnListBytes);  // a frame was there
  EXPECT_EQ(core_->OnConnList(), 1);
  ConnListInfo table[kSlotCount];
  std::memcpy(static_cast<void*>(table), view_.data(), sizeof(table));
  EXPECT_EQ(table[0].in_use, 0u);
  EXPECT_EQ(table[0].port, 0u);
  EXPECT_EQ(table[1].in_use, 1u);
  EXPECT_STREQ(table[1].address, "127.0.0.1");
  EXPECT_STREQ(table[1].login_id, "admin");
  EXPECT_NE(table[1].port, 0u);
  EXPECT_EQ(table[2].in_use, 0u);
  EXPECT_EQ(table[62].in_use, 0u);
}

}  // namespace
}  // namespace dvr::server::test
