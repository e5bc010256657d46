// Login, requests before login, slots and the stream reader on real sockets.
#include "core_fixture.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;

TEST_F(CoreTest, LoginTable) {
  StartCore();
  TestViewer holder;
  ASSERT_EQ(LogIn(holder, "admin", "1234"), NET_ACK);
  struct Case {
    const char* id;
    const char* password;
    uint32_t status;
  } cases[] = {
      {"oper", "pw", NET_ACK},
      {"oper", "PW", NET_NAK},               // wrong password
      {"admin", "1234", NET_ALREADY},        // held by another connection
      {"admin", "wrong", NET_NAK},           // the password is checked first
      {"", "", NET_NAK},                     // blank rows never match
      {"nopass", "", NET_NAK},               // nor rows without a password
      {"adminXXXXXXXXXXX", "1234", NET_NAK}, // 16 characters never match
  };
  for (const Case& c : cases) {
    TestViewer v;
    EXPECT_EQ(LogIn(v, c.id, c.password), c.status) << c.id << "/" << c.password;
    if (c.status != NET_ACK) {
      // A refusal closes both connections.
      EXPECT_TRUE(Until([&] { return v.image_closed && v.audio_closed; }, {&v})) << c.id;
    }
  }
  // The holder leaves: its ID is free again at once.
  holder.Request(NETCMD_LOGOUT, 0);
  EXPECT_TRUE(Until([&] { return holder.image_closed; }, {&holder}));
  TestViewer again;
  EXPECT_EQ(LogIn(again, "admin", "1234"), NET_ACK);
}

TEST_F(CoreTest, AckCarriesTheAudioMaskAndRefusalsSlowDown) {
  StartCore();
  TestViewer ok;
  ok.ConnectImage(port_);
  ok.Login("admin", "1234");
  ASSERT_TRUE(Until([&] { return !ok.image.empty(); }, {&ok}));
  EXPECT_EQ(ok.image[0].header.sub, NET_ACK);
  EXPECT_EQ(ok.image[0].header.audio, 0x2u);  // camera 1 has audio

  // Each refusal from one address waits longer before it is answered.
  int64_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    TestViewer bad;
    bad.ConnectImage(port_);
    bad.Login("admin", "nope");
    const int64_t t0 = clock_.NowMs();
    ASSERT_TRUE(Until([&] {
      clock_.Advance(10);
      return !bad.image.empty();
    }, {&bad}));
    const int64_t waited = clock_.NowMs() - t0;
    EXPECT_GT(waited, previous);
    previous = waited;
  }

  // While a refusal is pending, no login from that peer is checked, not even a
  // right one on another connection; once it has passed, the right pair works.
  TestViewer bad, good;
  ASSERT_TRUE(bad.ConnectImage(port_));
  ASSERT_TRUE(good.ConnectImage(port_));
  bad.Login("admin", "nope");
  for (int i = 0; i < 20; ++i) Pump();
  good.Login("oper", "pw");
  ASSERT_TRUE(Until([&] {
    clock_.Advance(10);
    return !good.image.empty() && !bad.image.empty();
  }, {&bad, &good}));
  EXPECT_EQ(bad.image[0].header.sub, NET_NAK);
  EXPECT_EQ(good.image[0].header.sub, NET_NAK);
  TestViewer later;
  EXPECT_EQ(LogIn(later, "oper", "pw"), NET_ACK);
}

TEST_F(CoreTest, NothingButLoginIsAnsweredBeforeLogin) {
  StartCore();
  TestViewer v;
  ASSERT_TRUE(v.ConnectImage(port_));
  v.Request(NETCMD_NAMES, 0xFFFF);
  v.AskLive(0xFFFF);
  v.Request(NETCMD_PTZ, 1, 0x00080100, 0);
  for (int i = 0; i < 20; ++i) Pump();
  for (int i = 0; i < 10; ++i) Frame(0);
  for (int i = 0; i < 20; ++i) Pump();
  v.Poll();
  EXPECT_TRUE(v.image.empty());
  EXPECT_EQ(core_->encode_count(0), 0u);
  EXPECT_EQ(DoneCount(live::WM_REMOTE_PTZ), 0);
  EXPECT_EQ(DoneCount(live::WM_LIVE_VIDEO_DONE), 10);
}

TEST_F(CoreTest, NamesAfterLogin) {
  StartCore();
  TestViewer v;
  ASSERT_EQ(LogIn(v, "admin", "1234"), NET_ACK);
  v.Request(NETCMD_NAMES, 1);
  ASSERT_TRUE(Until([&] { return !v.image.empty(); }, {&v}));
  const Message& m = v.image[0];
  EXPECT_EQ(m.header.command, NETCMD_NAMES);
  ASSERT_EQ(m.header.length, 580u);
  ASSERT_EQ(m.payload.size(), 580u);
  ServerNameInfo info;
  std::memcpy(static_cast<void*>(&info), m.payload.data(), 580);
  EXPECT_EQ(info.size, 580u);
  EXPECT_STREQ(info.server_name, "Front office");
  EXPECT_STREQ(info.camera_name[15], "Cam 16");
}

// Requests read in pieces of the server's read buffer or less: more than a
// buffer's worth at once is all answered, and so is what comes in a later
// write (the server reads what has arrived and waits to be told of more).
TEST_F(CoreTest, EveryRequestIsAnsweredHoweverTheyArrive) {
  StartCore();
  TestViewer v;
  ASSERT_EQ(LogIn(v, "admin", "1234"), NET_ACK);
  NetHeader names(NETCMD_NAMES);
  names.mask = 1;
  std::vector<NetHeader> burst(400, names);  // 25,600 bytes in one write
  v.SendImageBytes(burst.data(), burst.size() * sizeof(NetHeader));
  ASSERT_TRUE(Until([&] { return v.image.size() >= burst.size(); }, {&v}));
  v.Request(NETCMD_NAMES, 1);
  ASSERT_TRUE(Until([&] { return v.image.size() == burst.size() + 1; }, {&v}));
  for (const Message& m : v.image) EXPECT_EQ(m.header.command, NETCMD_NAMES);
}

TEST_F(CoreTest, SplitHeaderIsReassembledAndBadStreamsAreClosed) {
  StartCore();
  TestViewer v;
  ASSERT_TRUE(v.ConnectImage(port_));
  NetHeader h(NETCMD_LOGIN);
  h.SetLogin("admin", "1234");
  const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
  v.SendImageBytes(bytes, 20);
  for (int i = 0; i < 10; ++i) Pump();
  v.SendImageBytes(bytes + 20, 44);
  ASSERT_TRUE(Until([&] { return !v.image.empty(); }, {&v}));
  EXPECT_EQ(v.image[0].header.sub, NET_ACK);

  // A payload far over the cap: the connection is closed, not sized to it.
  NetHeader big(NETCMD_LIVE);
  big.length = 0x40000000;
  v.SendImage(big);
  EXPECT_TRUE(Until([&] { return v.image_closed; }, {&v}));

  // Repeated headers with wrong magics close it too.
  TestViewer junk;
  ASSERT_TRUE(junk.ConnectImage(port_));
  std::vector<uint8_t> garbage(64 * 10, 0x55);
  junk.SendImageBytes(garbage.data(), garbage.size());
  EXPECT_TRUE(Until([&] { return junk.image_closed; }, {&junk}));
}

TEST_F(CoreTest, ConnectionsThatNeverLogInAreClosed) {
  StartCore();
  TestViewer idle, in;
  ASSERT_TRUE(idle.ConnectImage(port_));
  ASSERT_TRUE(idle.ConnectAudio(port_ + 1));
  ASSERT_EQ(LogIn(in, "admin", "1234"), NET_ACK);
  clock_.Advance(kLoginDeadlineMs);
  EXPECT_TRUE(Until([&] { return idle.image_closed && idle.audio_closed; }, {&idle, &in}));
  EXPECT_FALSE(in.image_closed);
  EXPECT_EQ(core_->occupied_slots(), 1);
}

TEST_F(CoreTest, PortInUseIsReportedWithItsText) {
  StartCore();
  CServerCore second(settings_, loop_, clock_, ServerHooks{});
  const Status st = second.Listen(port_, "127.0.0.1");
  EXPECT_EQ(st.message(), "The specified address is already in use.");
}

TEST_F(CoreTest, ConnectionsWaitingForTheirLoginMakeRoomForNewcomers) {
  // Rows 10-71: "v10".."v71" with password "pw".
  for (int r = 10; r < 72; ++r) {
    std::snprintf(settings_.accounts.id[r], 16, "v%02d", r);
    std::strcpy(settings_.accounts.password[r], "pw");
  }
  StartCore();
  // 62 viewers logged in, each from its own address, and one waiting.
  std::vector<std::unique_ptr<TestViewer>> in;
  for (int r = 10; r < 72; ++r) {
    in.push_back(std::make_unique<TestViewer>());
    in.back()->local_address = "127.0.1." + std::to_string(r);
    ASSERT_EQ(LogIn(*in.back(), "v" + std::to_string(r), "pw", false), NET_ACK);
  }
  TestViewer idle;
  idle.local_address = "127.0.2.1";
  ASSERT_TRUE(idle.ConnectImage(port_));
  ASSERT_TRUE(Until([&] { return core_->occupied_slots() == 63; }));
  // Every slot is taken: the newcomer takes the waiting one's place.
  TestViewer late;
  late.local_address = "127.0.2.2";
  EXPECT_EQ(LogIn(late, "admin", "1234", false), NET_ACK);
  EXPECT_TRUE(Until([&] { return idle.image_closed; }, {&idle}));
  // Every slot holds a logged-in viewer: a 64th connection is refused at
  // once, and nobody logged in is put out for it.
  TestViewer extra;
  extra.local_address = "127.0.2.3";
  ASSERT_TRUE(extra.ConnectImage(port_));
  EXPECT_TRUE(Until([&] { return extra.image_closed; }, {&extra}));
  for (auto& v : in) {
    v->Poll();
    EXPECT_FALSE(v->image_closed) << v->local_address;
  }
  EXPECT_EQ(core_->occupied_slots(), 63);
  // A slot that frees is taken again.
  in[0].reset();
  ASSERT_TRUE(Until([&] { return core_->occupied_slots() == 62; }));
  TestViewer again;
  again.local_address = "127.0.1.10";
  EXPECT_EQ(LogIn(again, "v10", "pw", false), NET_ACK);
}

TEST_F(CoreTest, OnePeerKeepsAtMostFourConnectionsWaitingForTheirLogin) {
  StartCore();
  std::vector<std::unique_ptr<TestViewer>> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.push_back(std::make_unique<TestViewer>());
    ASSERT_TRUE(waiting.back()->ConnectImage(port_));
    ASSERT_TRUE(Until([&] { return core_->occupied_slots() == std::min(i + 1, kLoginWaitsPerPeer); }));
    clock_.Advance(1);  // accepted one after another
  }
  // The two oldest made room for the fifth and sixth.
  std::vector<TestViewer*> all;
  for (auto& w : waiting) all.push_back(w.get());
  EXPECT_TRUE(Until([&] { return waiting[0]->image_closed && waiting[1]->image_closed; }, all));
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(waiting[i]->image_closed) << i;
  EXPECT_EQ(core_->occupied_slots(), kLoginWaitsPerPeer);
  // Another peer is not held back, and a login from the busy one still works.
  TestViewer other;
  other.local_address = "127.0.0.2";
  EXPECT_EQ(LogIn(other, "oper", "pw", false), NET_ACK);
  waiting[5]->Login("admin", "1234");
  EXPECT_TRUE(Until([&] { return !waiting[5]->image.empty(); }, {waiting[5].get()}));
  EXPECT_EQ(waiting[5]->image.at(0).header.sub, NET_ACK);
  // The waiting ones are closed after their ten seconds; the logged-in stay.
  clock_.Advance(kLoginDeadlineMs);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(Until([&] { return waiting[i]->image_closed; }, {waiting[i].get()}));
  EXPECT_EQ(core_->occupied_slots(), 2);
}

}  // namespace
}  // namespace dvr::server::test
