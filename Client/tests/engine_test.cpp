// The engine against servers played by the test: login replies, names,
// live frames, notices, PTZ, disconnect rules and a hostile server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "codec/velmar_codec.h"
#include "engine_rig.h"
#include "picture.h"
#include "silent_server.h"
#include "viewer/site_lists.h"
#include "wave/wave_sound.h"

namespace dvr::client::test {
namespace {

using namespace net;

NetHeader Reply(uint32_t command, uint32_t sub = 0) {
  NetHeader h(command);
  h.sub = sub;
  return h;
}

// Encoded live frames of the simulated cameras (352 x 240, kind 1), one
// stream per camera as the server encodes them.
class Frames {
 public:
  std::vector<uint8_t> Next(int camera, bool* key, int kind = 1) {
    EncoderHandle& enc = enc_[camera * 16 + kind];
    if (!enc) {
      enc.reset(CreateEncoder(kind));
      enc->SetOption(15);
      enc->Open(352, 240, 20, kPictureUyvy, 1);
    }
    std::vector<uint8_t> pic(352 * 240 * 2);
    sim::PictureRow row;
    row.camera = camera + 1;
    row.frame = frame_++;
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
  int64_t frame_ = 0;
};

NetHeader LiveHeader(int camera, bool key, uint8_t second, uint32_t eventKind = 0, unsigned kind = 1) {
  NetHeader h(NETCMD_FRAME);
  h.mask = static_cast<uint32_t>(camera);
  h.code = FRAME_DATA;
  h.date = 2026u << 16 | 3u << 8 | 14u;
  h.time = 9u << 24 | 30u << 16 | uint32_t(second) << 8;
  h.format = FormatWord(2, true, kind, key);
  h.state = eventKind;
  return h;
}

class EngineTest : public ::testing::Test {
 protected:
  // Logs in on `s` and answers the names request.
  void LogIn(FakeServer& s, uint32_t audioMask = 0) { LogInOn(rig, s, audioMask); }
  // Logs in and shows all sixteen panes.
  void LogInSixteenPanes(FakeServer& s) {
    LogIn(s);
    rig.model.OnSplitButton(3);
    rig.model.ComputePaneRects();
  }
  static void LogInOn(EngineRig& rig, FakeServer& s, uint32_t audioMask = 0) {
    ASSERT_TRUE(rig.Connect(s));
    NetHeader ack = Reply(NETCMD_LOGIN, NET_ACK);
    ack.audio = audioMask;
    s.SendImage(ack);
    ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_NAMES) > 0; }, {&s}));
    ServerNameInfo names;
    std::strcpy(names.server_name, "Site");
    s.SendImage(Reply(NETCMD_NAMES), &names, sizeof names);
    ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_LIVE) > 0; }, {&s}));
  }
  EngineRig rig;
};

TEST_F(EngineTest, LoginReplies) {
  struct Case {
    uint32_t status;
    int language;
    std::string message;
  };
  const Case cases[] = {
      {NET_ALREADY, 0, "You are aleady connected"},
      {NET_ALREADY, 12, "M\xC3\xA1r kapcsolatban van"},
      {NET_NAK, 0, "Incorrect ID or Password"},
      {99, 5, "Incorrect ID or Password"},
  };
  for (const Case& c : cases) {
    EngineRig r;
    r.engine.SetLanguage(c.language);
    FakeServer s;
    ASSERT_TRUE(r.Connect(s));
    const NetHeader login = s.fromViewer.front().header;
    char id[16], pw[16];
    login.LoginId(id);
    login.LoginPassword(pw);
    EXPECT_STREQ(id, "admin");
    EXPECT_STREQ(pw, "1234");
    s.SendImage(Reply(NETCMD_LOGIN, c.status));
    ASSERT_TRUE(r.Until([&] { return !r.view.messages.empty(); }, {&s}));
    EXPECT_EQ(r.view.messages[0].first, c.message);
    EXPECT_EQ(r.view.messages[0].second, "PolyClient");
    EXPECT_FALSE(r.engine.connected(0, false));
    EXPECT_TRUE(r.Until([&] { return s.ImageClosedByViewer(); }, {&s}));
    EXPECT_EQ(s.CountFromViewer(NETCMD_NAMES), 0);
  }
  // Accepted: the audio cameras are kept and the names asked for.
  FakeServer s;
  LogIn(s, 0x8002);
  EXPECT_EQ(rig.engine.audioCamera(0, 1), 1);
  EXPECT_EQ(rig.engine.audioCamera(0, 15), 1);
  EXPECT_EQ(rig.engine.audioCamera(0, 0), 0);
  EXPECT_EQ(rig.view.connectionImage, 1);
  EXPECT_EQ(rig.model.imageRequest[0], 2);
  EXPECT_EQ(rig.view.refreshStarts, 1);
  EXPECT_STREQ(rig.model.Server(0)->names.server_name, "Site");
  EXPECT_STREQ(rig.model.Server(0)->names.camera_name[15], "Camera 16");
  // The audio connection asked for the format.
  EXPECT_TRUE(rig.Until([&] { return !s.audioFromViewer.empty(); }, {&s}));
  EXPECT_EQ(s.audioFromViewer[0].header.sub, NETSUB_AUDIO_FORMAT);
}

// The server answers a login and closes before the viewer reads the answer;
// the viewer's next request fails to send: the answer is still acted on.
TEST_F(EngineTest, AnAnswerSentBeforeTheServerClosedIsHeardWhenASendFails) {
  FakeServer s;
  ASSERT_TRUE(rig.Connect(s));
  s.SendImage(Reply(NETCMD_LOGIN, NET_ALREADY));
  s.ResetImage();
  // The login is sent again with every request round until a send fails.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rig.engine.connected(0, false) && std::chrono::steady_clock::now() < until) {
    rig.engine.SendCommands();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(rig.engine.connected(0, false));
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0].first, "You are aleady connected");
}

TEST_F(EngineTest, HostileServer) {
  FakeServer s;
  ASSERT_TRUE(rig.Connect(s));
  // Bad magics are dropped one header at a time; the connection stays.
  std::vector<uint8_t> junk(64 * 40, 0xEE);
  s.SendImage(junk);
  // A whole reply split at every byte still arrives once.
  std::vector<uint8_t> ack;
  AppendMessage(&ack, Reply(NETCMD_LOGIN, NET_ACK), nullptr, 0);
  for (uint8_t b : ack) {
    s.SendImage(std::vector<uint8_t>{b});
    rig.loop.RunOnce(rig.engine, 1);
  }
  ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_NAMES) == 1; }, {&s}));
  // A names reply of ten bytes: what is missing reads as zeros.
  const char shortNames[10] = {'\x44', '\x02', 0, 0, 'N', 'o', 'd', 'e', '7', 'X'};
  s.SendImage(Reply(NETCMD_NAMES), shortNames, sizeof shortNames);
  ASSERT_TRUE(rig.Until([&] { return rig.model.imageRequest[0] == 2; }, {&s}));
  EXPECT_STREQ(rig.model.Server(0)->names.server_name, "Node7X");
  EXPECT_STREQ(rig.model.Server(0)->names.camera_name[0], "Camera 1");
  // Names without their zero are cut at their fields.
  std::vector<uint8_t> full(sizeof(ServerNameInfo), 'Z');
  s.SendImage(Reply(NETCMD_NAMES), full.data(), uint32_t(full.size()));
  ASSERT_TRUE(rig.Until([&] { return rig.model.Server(0)->names.server_name[0] == 'Z'; }, {&s}));
  EXPECT_EQ(std::strlen(rig.model.Server(0)->names.server_name), 63u);
  EXPECT_EQ(std::strlen(rig.model.Server(0)->names.camera_name[15]), 31u);
  // A short video loss notice and one for camera 40 change nothing.
  s.SendImage(Reply(NETCMD_VIDEOLOSS), "abc", 3);
  VideoLossNotice v{301, 40, {}};
  s.SendImage(Reply(NETCMD_VIDEOLOSS), &v, sizeof v);
  // An audio second longer than one second at 44,100 samples closes the
  // audio connection only.
  NetHeader big = Reply(NETCMD_AUDIO, NETSUB_AUDIO_DATA);
  big.length = kAudioPayloadCap + 1;
  s.SendAudio(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&big), reinterpret_cast<uint8_t*>(&big) + 64));
  ASSERT_TRUE(rig.Until([&] { return !rig.engine.connected(0, true); }, {&s}));
  EXPECT_TRUE(rig.engine.connected(0, false));
  // Four gigabytes announced: the image connection is closed at once.
  NetHeader huge = Reply(NETCMD_RECORD, NETSUB_INDEX);
  huge.length = 0xFFFFFFFF;
  s.SendImage(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&huge), reinterpret_cast<uint8_t*>(&huge) + 64));
  ASSERT_TRUE(rig.Until([&] { return !rig.engine.connected(0, false); }, {&s}));
  EXPECT_EQ(rig.model.Server(0), nullptr);
  EXPECT_EQ(rig.loop.size(), 0u);
  EXPECT_TRUE(rig.view.lossAt.empty());
}

TEST_F(EngineTest, LiveFramesAreDrawnAndTheRequestRepeated) {
  FakeServer s;
  LogInSixteenPanes(s);
  Frames frames;
  bool key = false;
  int sent = 0;
  const int livesBefore = s.CountFromViewer(NETCMD_LIVE);
  for (int n = 0; n < 6; ++n) {
    const int camera = n % 2;
    auto f = frames.Next(camera, &key);
    s.SendImage(LiveHeader(camera, key, uint8_t(n)), f.data(), uint32_t(f.size()));
    ++sent;
  }
  ASSERT_TRUE(rig.Until([&] { return rig.engine.framesDrawn() == 6; }, {&s}));
  EXPECT_EQ(rig.view.pictures.front(), rig.model.panes[0].rect().Shrunk(2));
  EXPECT_EQ(rig.view.pictures[1], rig.model.panes[1].rect().Shrunk(2));
  EXPECT_EQ(rig.view.captions.front(), "0:0:0");
  ASSERT_TRUE(rig.Until([&] { return s.CountFromViewer(NETCMD_LIVE) >= livesBefore + sent; }, {&s}));
  EXPECT_TRUE(rig.engine.frameDrawn());
  EXPECT_EQ(rig.engine.decoders().size(), 2u);

  // The same frame again is not queued. Another camera's frame of the same
  // second and length is a frame of its own: live stamps carry whole seconds,
  // and dropping it would break that camera's pictures.
  auto f = frames.Next(2, &key);
  s.SendImage(LiveHeader(2, true, 40), f.data(), uint32_t(f.size()));
  s.SendImage(LiveHeader(2, true, 40), f.data(), uint32_t(f.size()));
  s.SendImage(LiveHeader(3, true, 40), f.data(), uint32_t(f.size()));
  s.SendImage(LiveHeader(2, true, 41), f.data(), uint32_t(f.size()));
  ASSERT_TRUE(rig.Until([&] { return rig.engine.framesDrawn() == 9; }, {&s}));
  rig.Until([] { return false; }, {&s}, 200);
  EXPECT_EQ(rig.engine.framesDrawn(), 9);
  EXPECT_TRUE(rig.engine.decoders().Has(3));
}

TEST_F(EngineTest, EachStreamHasADecoderOfItsKindAndRowsInTheKindsOrder) {
  FakeServer s;
  LogInSixteenPanes(s);
  Frames frames;
  bool key = false;
  for (const int kind : {1, 2}) {
    const int camera = kind - 1;
    auto f = frames.Next(camera, &key, kind);
    ASSERT_TRUE(key);
    s.SendImage(LiveHeader(camera, key, 1, 0, unsigned(kind)), f.data(), uint32_t(f.size()));
  }
  ASSERT_TRUE(rig.Until([&] { return rig.engine.framesDrawn() == 2; }, {&s}));
  // Kind 1 comes out bottom-up, kind 2 top-down, as the kind table says.
  EXPECT_EQ(rig.view.bottomUp, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.engine.decoders().size(), 2u);
  EXPECT_EQ(rig.engine.decoders().Get(0)->kind(), 1);
  EXPECT_EQ(rig.engine.decoders().Get(1)->kind(), 2);
}

TEST_F(EngineTest, VideoLossAlarmsAndEventLines) {
  rig.log.viewText = 1;
  rig.log.warningSound = 1;
  CAlarmSound alarm([] { return sound::MakeNullSoundSystem(RealClock()); });
  rig.engine.SetAlarmSound(&alarm);
  FakeServer s;
  LogInSixteenPanes(s);
  VideoLossNotice lost{301, 3, {2026, 3, 0, 14, 14, 5, 9, 0}};
  s.SendImage(Reply(NETCMD_VIDEOLOSS), &lost, sizeof lost);
  ASSERT_TRUE(rig.Until([&] { return !rig.view.logLines.empty(); }, {&s}));
  EXPECT_EQ(rig.view.logLines[0], "[14:05:09] Server 1  Camera 3  Video Loss");
  EXPECT_EQ(rig.view.logColours[0], kLogRed);
  ASSERT_EQ(rig.view.lossAt.size(), 1u);
  EXPECT_EQ(rig.view.lossAt[0], rig.model.panes[2].rect());
  EXPECT_EQ(rig.model.videoState[2], kVideoLost);
  EXPECT_TRUE(rig.Until([&] { return alarm.played() == 1; }, {&s}));
  EXPECT_EQ(alarm.tones(), 1);  // no sound file: our own tone

  VideoLossNotice back{302, 3, {2026, 3, 0, 14, 14, 5, 10, 0}};
  s.SendImage(Reply(NETCMD_VIDEOLOSS), &back, sizeof back);
  ASSERT_TRUE(rig.Until([&] { return rig.view.logLines.size() == 2; }, {&s}));
  EXPECT_EQ(rig.view.logColours[1], kLogBlue);
  EXPECT_EQ(rig.model.videoState[2], kVideoShown);

  AlarmNotice a{4, {2026, 3, 0, 14, 14, 6, 0, 0}};
  s.SendAudio(Reply(NETCMD_ALARM), &a, sizeof a);
  ASSERT_TRUE(rig.Until([&] { return rig.view.logLines.size() == 3; }, {&s}));
  EXPECT_EQ(rig.view.logLines[2], "[14:06:00] Server 1  Camera 5  Audio Alarm");
  ASSERT_EQ(rig.view.markKinds, std::vector<int>{4});
  EXPECT_EQ(rig.view.marks[0].left, rig.model.panes[4].rect().left + 5);
  alarm.Stop();
}

// A camera recording on schedule: its live frames say so until the schedule
// stops (the recorder marks the frames between those the interval takes
// too), with a motion frame among them. One start and one end are logged,
// the motion line between them; a second camera's recording its own.
TEST_F(EngineTest, ScheduleRecordingLogsOneStartAndOneEnd) {
  rig.log.viewText = 1;
  FakeServer s;
  LogInSixteenPanes(s);
  Frames frames;
  bool key = false;
  const struct {
    int camera;
    uint32_t kind;
  } sent[] = {{2, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 1}, {2, 1}, {4, 1}, {2, 1}, {2, 0}, {2, 0}, {4, 0}};
  for (size_t n = 0; n < std::size(sent); ++n) {
    auto f = frames.Next(sent[n].camera, &key);
    s.SendImage(LiveHeader(sent[n].camera, key, uint8_t(n), sent[n].kind), f.data(), uint32_t(f.size()));
  }
  ASSERT_TRUE(rig.Until([&] { return rig.engine.framesDrawn() == int(std::size(sent)); }, {&s}));
  EXPECT_EQ(rig.view.logLines, (std::vector<std::string>{
                                   "[09:30:00] Server 1  Camera 3  Schedule Recording Start",
                                   "[09:30:03] Server 1  Camera 3  Motion Detected",
                                   "[09:30:06] Server 1  Camera 5  Schedule Recording Start",
                                   "[09:30:08] Server 1  Camera 3  Schedule Recording End",
                                   "[09:30:10] Server 1  Camera 5  Schedule Recording End",
                               }));
}

// The one-channel setting: an alarm frame brings its camera forward into
// one pane, every requested camera stays requested (no page filter), and in
// the one-pane layout recording frames draw no mark.
TEST_F(EngineTest, OneChannelBringsTheAlarmCameraForward) {
  struct Case {
    int oneChannel;
    int split;  // layout before the frame, showing pane 0 (16 panes) or pane 5 (1 pane)
    uint32_t kind;  // the frame's event kind: 1 schedule, 5 manual recording, 2 motion
    int splitAfter, paneAfter;
    uint32_t liveMask;  // the live request that follows the frame
    std::vector<int> marks;
  };
  const Case cases[] = {
      {1, 3, 2, 0, 5, 0xFFFF, {2}},   // alarm: one pane, camera 5 forward, all cameras asked
      {0, 3, 2, 3, 0, 0xFFFF, {2}},   // setting off: the layout stays
      {1, 3, 1, 3, 0, 0xFFFF, {1}},   // recording is no alarm: nothing moves, marked in 16 panes
      {1, 3, 5, 3, 0, 0xFFFF, {5}},
      {1, 0, 5, 0, 5, 0xFFFF, {}},    // one pane: no recording mark, no page filter
      {1, 0, 1, 0, 5, 0xFFFF, {}},
      {0, 0, 5, 0, 5, 0x0020, {5}},   // setting off: marked, the page filter asks for camera 5 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "one channel " << c.oneChannel << ", split " << c.split << ", kind "
                                      << c.kind);
    auto r = std::make_unique<EngineRig>();
    r->log.oneChannel = c.oneChannel;
    FakeServer s;
    ASSERT_NO_FATAL_FAILURE(LogInOn(*r, s));
    r->model.Server(0)->pictureWanted.fill(0);  // no channel pictures awaited
    if (c.split == 0) r->model.currentPane = 5;
    r->model.OnSplitButton(c.split);
    const int lives = s.CountFromViewer(NETCMD_LIVE);
    Frames frames;
    bool key = false;
    auto f = frames.Next(5, &key);
    ASSERT_TRUE(key);
    s.SendImage(LiveHeader(5, key, 1, c.kind), f.data(), uint32_t(f.size()));
    ASSERT_TRUE(r->Until([&] { return r->engine.framesDrawn() == 1 && s.CountFromViewer(NETCMD_LIVE) > lives; }, {&s}));
    EXPECT_EQ(r->model.splitMode, c.splitAfter);
    EXPECT_EQ(r->model.currentPane, c.paneAfter);
    EXPECT_EQ(r->model.firstPane, c.splitAfter == 0 ? c.paneAfter : 0);
    uint32_t mask = 0;
    for (const auto& m : s.fromViewer)
      if (m.header.command == NETCMD_LIVE) mask = m.header.mask;
    EXPECT_EQ(mask, c.liveMask);
    EXPECT_EQ(r->view.markKinds, c.marks);
    if (!c.marks.empty()) EXPECT_EQ(r->view.marks[0].left, r->model.panes[5].rect().left + 5);
  }
}

TEST_F(EngineTest, PtzPressAndReleaseGoToThePanesServer) {
  FakeServer s;
  LogIn(s);
  for (int i = 0; i < 15; ++i) rig.engine.PtzCameraUp();
  ASSERT_EQ(rig.engine.ptzCamera(), 16);
  const auto ptz = [&] {
    std::vector<uint32_t> w;
    for (const auto& m : s.fromViewer)
      if (m.header.command == NETCMD_PTZ) w.push_back(m.header.sub);
    return w;
  };
  rig.engine.OnPtzButton(1095, 2u << 24 | 1u << 16 | 1u << 8);
  rig.engine.OnPtzButton(1095, 2u << 24 | 0u << 16 | 2u << 8);  // right button: nothing
  rig.engine.OnPtzButton(1095, 2u << 24 | 0u << 16 | 1u << 8);
  ASSERT_TRUE(rig.Until([&] { return ptz().size() == 2; }, {&s}));
  EXPECT_EQ(ptz(), (std::vector<uint32_t>{0x10110100, 0x10110000}));
  EXPECT_EQ(rig.model.imageRequest[0], 2);
  EXPECT_EQ(rig.engine.OnPtzToggle(1), 1);  // light on
  EXPECT_EQ(rig.engine.OnPtzToggle(1), 0);
  ASSERT_TRUE(rig.Until([&] { return ptz().size() == 4; }, {&s}));
  EXPECT_EQ(ptz()[2], 0x10050100u);
  EXPECT_EQ(ptz()[3], 0x10050000u);
  // An empty pane or remote search sends nothing.
  rig.model.panes[15].Set(-1, -1);
  rig.engine.OnPtzButton(1095, 2u << 24 | 1u << 16 | 1u << 8);
  rig.model.panes[15].Set(0, 15);
  rig.model.allServers = 0;
  rig.engine.OnPtzButton(1095, 2u << 24 | 1u << 16 | 1u << 8);
  rig.Until([] { return false; }, {&s}, 200);
  EXPECT_EQ(ptz().size(), 4u);
  rig.engine.PtzCameraUp();
  EXPECT_EQ(rig.engine.ptzCamera(), 1);
  rig.engine.PtzCameraDown();
  EXPECT_EQ(rig.engine.ptzCamera(), 16);
}

// A stored LAN site whose host name no lookup finds: the user is told, and
// nothing connects. A dotted address is not looked up.
TEST_F(EngineTest, AHostNameNotFoundIsSaidAndNothingConnects) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("client_host_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SiteLists sites(dir / "VelmarDvrSet.ini");
  for (const char* host : {"nonexistent.invalid", "10.0.0.7"}) {
    SelectedSite s;
    s.host = host;
    s.port = 50021;
    s.userId = "admin";
    s.password = "1234";
    ASSERT_TRUE(sites.Remember(kSiteLan, s));
  }
  std::vector<std::string> looked;
  rig.engine.SetResolver([&](const std::string& name) -> std::optional<std::string> {
    looked.push_back(name);
    return std::nullopt;
  });
  EXPECT_FALSE(rig.engine.ApplySiteSelection(sites, kSiteLan, 0));
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(rig.view.messages[0], std::make_pair(std::string(kHostNotFound), std::string(kPolyClient)));
  int pending = -1;
  rig.engine.ConnectServer(0, &pending);
  EXPECT_EQ(pending, -1);
  EXPECT_TRUE(rig.view.progress.empty());
  EXPECT_EQ(rig.model.CountConnections(), 0);

  EXPECT_TRUE(rig.engine.ApplySiteSelection(sites, kSiteLan, 1));
  EXPECT_EQ(rig.view.messages.size(), 1u);
  EXPECT_EQ(looked, std::vector<std::string>{"nonexistent.invalid"});
  std::filesystem::remove_all(dir);
}

// Close on the connection notice gives the connect up: a server that does
// not answer (its queue of connections is full) is let go at once, and no
// time-out of that attempt can come back later.
TEST_F(EngineTest, CloseOnTheNoticeGivesTheConnectUp) {
  test::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  rig.engine.site().selected = 1;
  rig.engine.site().host = "127.0.0.1";
  rig.engine.site().port = silent.port();
  rig.engine.site().userId = "admin";
  rig.engine.site().password = "1234";
  int pending = 0;
  rig.engine.ConnectServer(0, &pending);
  ASSERT_EQ(pending, 1);
  ASSERT_TRUE(rig.model.Server(0));
  EXPECT_EQ(rig.view.progress, std::vector<int>{1});

  rig.engine.CancelConnect();
  EXPECT_FALSE(rig.model.Server(0));
  EXPECT_EQ(rig.loop.size(), 0u);  // no socket left to answer
  EXPECT_EQ(rig.view.progress, std::vector<int>{1});
}

TEST_F(EngineTest, DisconnectRules) {
  struct Case {
    int servers;
    int index;
    std::vector<int> left;
  };
  const Case cases[] = {
      {2, 1, {0}}, {2, 0, {1}}, {1, 0, {}}, {1, 5, {}},  {2, 64, {}},
      {2, -1, {}}, {2, 65, {}}, {3, 2, {0, 1}}, {2, 7, {0, 1}},
  };
  for (const Case& c : cases) {
    EngineRig r;
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (int i = 0; i < c.servers; ++i) {
      servers.push_back(std::make_unique<FakeServer>());
      ASSERT_TRUE(r.Connect(*servers.back()));
    }
    r.engine.DisconnectServer(c.index);
    std::vector<int> left;
    for (int i = 0; i < kServerCount; ++i)
      if (r.model.Server(i)) left.push_back(i);
    EXPECT_EQ(left, c.left) << c.servers << " servers, index " << c.index;
  }
}

TEST_F(EngineTest, TheSixtyFifthServerIsRefused) {
  for (int i = 0; i < kServerCount; ++i) rig.model.AddServer(i);
  rig.engine.site().selected = 1;
  rig.engine.site().host = "127.0.0.1";
  rig.engine.site().port = 9;
  int pending = -1;
  rig.engine.ConnectServer(0, &pending);
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_NE(rig.view.messages[0].first.find("64"), std::string::npos);
  EXPECT_TRUE(rig.view.progress.empty());
}

TEST_F(EngineTest, ClosingOneServerKeepsTheOthersPanes) {
  FakeServer a, b;
  LogIn(a);
  ASSERT_TRUE(rig.Connect(b));
  for (int p = 0; p < 16; ++p) rig.model.panes[size_t(p)].Set(p < 8 ? 0 : 1, p % 8);
  b.CloseImage();
  ASSERT_TRUE(rig.Until([&] { return !rig.model.Server(1); }, {&a, &b}));
  for (int p = 0; p < 8; ++p) EXPECT_TRUE(rig.model.panes[size_t(p)].Matches(0, p % 8)) << p;
  for (int p = 8; p < 16; ++p) EXPECT_FALSE(rig.model.panes[size_t(p)].Shows()) << p;
  EXPECT_TRUE(rig.engine.connected(0, false));
}

TEST(EventLogLines, CodesTextsAndTheLineLimit) {
  const SYSTEMTIME t{2026, 5, 0, 1, 23, 59, 58, 0};
  ClientEventLog log;
  struct Case {
    int code;
    int colour;
    const char* line;
  };
  const Case cases[] = {
      {3, kLogBlue, "[23:59:58] Server 3  Camera 8  Sensor Alarm"},
      {2, kLogBlue, "[23:59:58] Server 3  Camera 8  Motion Detected"},
      {100, kLogBlue, "[23:59:58] Server 3  Manual Recording Start"},
      {103, kLogBlue, "[23:59:58] Server 3  Camera 8  Schedule Recording End"},
      {301, kLogRed, "[23:59:58] Server 3  Camera 8  Video Loss"},
  };
  log.SetTexts(LoadClientLogTexts("/nonexistent", 0));
  for (const Case& c : cases) {
    const auto l = log.Compose(2, 7, c.code, t);
    ASSERT_TRUE(l) << c.code;
    EXPECT_EQ(l->colour, c.colour);
    EXPECT_EQ(l->text, c.line);
  }
  EXPECT_FALSE(log.Compose(2, 7, 5, t));
  EXPECT_FALSE(log.Compose(2, 7, 0, t));

  // A hostile text file: LF-only lines, format attacks, an overlong line.
  const auto dir = std::filesystem::temp_directory_path() / ("client_log_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ENG_LOG_CLIENT.TXT", std::ios::binary)
      << "%s%n%x %d %d %d\n" << std::string(4000, 'L') << "\nthree %d\r\n";
  ClientEventLog hostile;
  hostile.SetTexts(LoadClientLogTexts(dir, 5));  // no Russian file: English
  EXPECT_EQ(hostile.Compose(0, 0, 3, t)->text, "[23:59:58]%s%n%x 1 1 %d");
  EXPECT_EQ(hostile.Compose(0, 0, 2, t)->text.size(), kClientLogLineMax);
  EXPECT_EQ(hostile.Compose(0, 0, 4, t)->text, "[23:59:58]three 1");
  EXPECT_EQ(hostile.Compose(0, 0, 301, t)->text, "[23:59:58]");  // the file has no line 7
  std::filesystem::remove_all(dir);

  // The 200th line empties the list first.
  ClientEventLog counted;
  for (int n = 1; n <= 450; ++n) {
    const auto l = counted.Compose(0, 0, 2, t);
    EXPECT_EQ(l->emptyListFirst, n == 200 || n == 400) << n;
  }
}

TEST(DecoderPool, KindChangesRemakeSizeChangesReopen) {
  CDecoderPool pool;
  pool.Add(17);
  pool.Add(3);
  EXPECT_EQ(pool.Find(3), 1);
  EXPECT_EQ(pool.Find(4), -1);
  std::vector<uint8_t> out(CViewerEngine::kDecodeBytes);
  const uint8_t junk[16] = {};
  CStreamDecoder* d = pool.Get(17);
  pool.SetCodec(17, 1);
  pool.SetSize(17, 704, 480);
  pool.Decode(17, junk, out.data(), sizeof junk);
  EXPECT_EQ(d->remakes(), 1);
  EXPECT_EQ(d->kind(), 1);
  EXPECT_EQ(d->width(), 704);
  pool.SetCodec(17, 2);
  pool.Decode(17, junk, out.data(), sizeof junk);
  EXPECT_EQ(d->remakes(), 2);
  const int opens = d->opens();
  pool.SetSize(17, 352, 240);
  pool.Decode(17, junk, out.data(), sizeof junk);
  EXPECT_EQ(d->remakes(), 2);
  EXPECT_EQ(d->opens(), opens + 1);
  pool.SetCodec(17, 9);  // a kind nobody knows: no decoder, nothing decoded
  EXPECT_FALSE(pool.Decode(17, junk, out.data(), sizeof junk));
  pool.Remove(17);
  EXPECT_EQ(pool.size(), 1u);
  pool.SetCodec(17, 1);  // no entry: nothing happens
}

}  // namespace
}  // namespace dvr::client::test
