// The Server program as its own process, fed by the recorder's link.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>

#include <cstdio>
#include <fstream>

#include "process_fixture.h"
#include "settings/system_sections.h"
#include "testing/tool_output.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;

// Frames of camera 0 the viewer received; it asks again after each, as viewers do.
int TakeFrames(TestViewer& v, std::vector<Message>* frames, uint32_t mask) {
  int n = 0;
  for (auto& m : v.image) {
    if (m.header.command != NETCMD_FRAME) continue;
    frames->push_back(std::move(m));
    v.AskLive(mask);
    ++n;
  }
  v.image.clear();
  return n;
}

// A port taken since it was picked: the server refuses to start, saying why,
// and the fixture starts it again on another pair.
TEST_F(ServerProcessTest, TakenPortEndsTheServerAndAnotherPairIsTried) {
  WriteSettings();
  const uint32_t taken = port_;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(taken));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  StartServer();
  close(fd);
  EXPECT_NE(port_, taken);
  TestViewer v;
  EXPECT_EQ(LogIn(v), NET_ACK);
}

TEST_F(ServerProcessTest, ViewerLogsInGetsNamesAndDecodesLiveVideo) {
  WriteSettings();
  StartServer();
  TestViewer v;
  ASSERT_EQ(LogIn(v), NET_ACK);
  v.Request(NETCMD_NAMES, 0);
  ASSERT_TRUE(WaitFor([&] { return !v.image.empty(); }, [&] { v.Poll(); }, 10000));
  ASSERT_EQ(v.image[0].payload.size(), 580u);
  EXPECT_STREQ(reinterpret_cast<const char*>(v.image[0].payload.data() + 4), "Test site");
  EXPECT_STREQ(reinterpret_cast<const char*>(v.image[0].payload.data() + 68 + 32 * 2), "Camera 03");
  v.image.clear();

  v.AskLive(0x1);
  std::vector<Message> frames;
  int handed = 0;
  ASSERT_TRUE(WaitFor([&] { return frames.size() >= 20; }, [&] {
    handed += Feed(0, TestPicture(352, 240, 90, handed));
    v.Poll();
    TakeFrames(v, &frames, 0x1);
  }, 30000));
  FrameDecoder decoder(1);
  ASSERT_TRUE(FormatKey(frames[0].header.format));  // the stream starts at a key frame
  int decoded = 0;
  for (const auto& f : frames) {
    EXPECT_EQ(f.header.mask, 0u);
    EXPECT_EQ(f.header.format & 0xFFF0, FormatWord(2, true, 1, false));
    int w = 0, h = 0;
    double luma = 0;
    if (!decoder.Decode(f.payload, &w, &h, &luma)) continue;
    ++decoded;
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 240);
    EXPECT_NEAR(luma, 90 + (235 - 90) / 20.0, 12);
  }
  EXPECT_GE(decoded, 19);

  // The stream as a file, read by ffprobe.
  const fs::path m4v = root_ / "camera0.m4v";
  {
    std::ofstream out(m4v, std::ios::binary);
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.payload.data()), f.payload.size());
  }
  const std::string cmd = "ffprobe -v error -f m4v -count_frames -select_streams v:0 -show_entries "
                          "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + m4v.string();
  EXPECT_EQ(dvr::testing::ToolOutput(cmd), "mpeg4,352,240," + std::to_string(frames.size()) + "\n");

  net::ConnListInfo table[kSlotCount];
  ASSERT_TRUE(link_->RequestConnList(table, 5000).ok());
  EXPECT_EQ(table[0].in_use, 1u);
  EXPECT_STREQ(table[0].login_id, "admin");
  EXPECT_STREQ(table[0].address, "127.0.0.1");

  v.Request(NETCMD_PTZ, 1, 0x010A0100, 0);
  ASSERT_TRUE(WaitFor([&] { return !ptz_.empty(); }, [&] { window_->Dispatch(10); }, 10000));
  EXPECT_EQ(ptz_[0], 0x010A0100u);
}

// A connection from its own loopback address that says nothing.
int IdleConnection(uint32_t port, int n) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F030000u + uint32_t(n) + 1);  // 127.3.0.n+1
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed the connection (without reading from it otherwise).
bool ClosedByServer(int fd) {
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST_F(ServerProcessTest, SeventyConnectionsThatNeverLogInShutNoViewerOut) {
  WriteSettings();
  StartServer();
  // Seventy machines connect both ports and never log in: more than the slots.
  std::vector<int> idle;
  for (int n = 0; n < 70; ++n) {
    idle.push_back(IdleConnection(port_, n));
    idle.push_back(IdleConnection(port_ + 1, n));
    ASSERT_GE(idle[idle.size() - 2], 0);
  }
  // The server has taken all of them in: the oldest seven made room.
  ASSERT_TRUE(WaitFor([&] {
    int closed = 0;
    for (size_t i = 0; i < idle.size(); i += 2) closed += ClosedByServer(idle[i]);
    return closed >= 7;
  }, [&] { window_->Dispatch(5); }, 20000));
  // A real viewer still logs in and gets frames. A viewer shut out would be
  // refused at once, so the deadline only bounds a loaded machine; the time
  // it took (about 2 s at most on an idle one) is kept with the result.
  const auto start = std::chrono::steady_clock::now();
  TestViewer v;
  ASSERT_EQ(LogIn(v), NET_ACK);
  v.AskLive(0x1);
  std::vector<Message> frames;
  int handed = 0;
  EXPECT_TRUE(WaitFor([&] { return !frames.empty(); }, [&] {
    handed += Feed(0, TestPicture(352, 240, 90, handed));
    v.Poll();
    TakeFrames(v, &frames, 0x1);
  }, 15000)) << "no frame after connecting";
  RecordProperty("first_frame_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start).count()));
  for (int fd : idle) close(fd);
}

TEST_F(ServerProcessTest, MotionJpegCamerasDecodeToo) {
  WriteSettings(1, 20, 0);  // 704 x 240, codec kind 0
  StartServer();
  TestViewer v;
  ASSERT_EQ(LogIn(v), NET_ACK);
  v.AskLive(0x8);
  std::vector<Message> frames;
  int handed = 0;
  ASSERT_TRUE(WaitFor([&] { return frames.size() >= 3; }, [&] {
    handed += Feed(3, TestPicture(704, 240, 60, handed));
    v.Poll();
    TakeFrames(v, &frames, 0x8);
  }, 30000));
  FrameDecoder decoder(0);
  for (const auto& f : frames) {
    EXPECT_EQ(f.header.format, FormatWord(1, true, 0, true));  // every picture is a key frame
    int w = 0, h = 0;
    double luma = 0;
    ASSERT_TRUE(decoder.Decode(f.payload, &w, &h, &luma));
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 240);
  }
}

TEST_F(ServerProcessTest, OtherProcessesCannotDriveTheServerOrTheRecorder) {
  WriteSettings();
  StartServer();
  const bus::Handle server = link_->server_window();
  const bus::Handle recorder = window_->handle();
  const fs::path run_dir = RuntimeDir();
  const pid_t intruder = fork();
  if (intruder == 0) {
    Status st;
    auto e = bus::Endpoint::Create(run_dir, &st);
    if (!e) _exit(2);
    e->Post(server, live::WM_CLOSE, 0, 0);          // the server must not end
    e->Post(server, live::WM_LIVE_VIDEO, 100, 0);   // nor answer for the recorder
    e->Post(recorder, live::WM_SERVER_HWND, e->handle(), 0);
    e->Post(recorder, live::WM_REMOTE_PTZ, 0x010A0100, 0);
    _exit(0);
  }
  int status = 0;
  waitpid(intruder, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 20; ++i) window_->Dispatch(10);
  EXPECT_EQ(link_->server_window(), server);
  EXPECT_TRUE(ptz_.empty());
  EXPECT_EQ(kill(link_->server_pid(), 0), 0);
  // It still serves its recorder.
  TestViewer v;
  EXPECT_EQ(LogIn(v), NET_ACK);
}

std::vector<uint8_t> NoisePicture(int width, int height, uint32_t seed) {
  std::vector<uint8_t> p(size_t(width) * height * 2);
  for (auto& b : p) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return p;
}

TEST_F(ServerProcessTest, StoppedViewerDoesNotHoldUpTheOthersOrTheRecorder) {
  WriteSettings(0, 30);  // 704 x 480 at the best quality: large frames
  StartServer();
  // The stopped viewer is a process of its own: it logs in, asks, then stops.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t stopped = fork();
  if (stopped == 0) {
    close(ready[0]);
    TestViewer v;
    if (!v.ConnectImage(port_)) _exit(2);
    v.Login("v01", "pw");
    while (v.image.empty() && v.Poll()) usleep(1000);
    v.AskLive(0x1);
    usleep(100000);
    const char ok = 1;
    if (write(ready[1], &ok, 1) != 1) _exit(3);
    raise(SIGSTOP);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  int st = 0;
  ASSERT_EQ(waitpid(stopped, &st, WUNTRACED), stopped);
  ASSERT_TRUE(WIFSTOPPED(st));

  TestViewer a, b;
  ASSERT_EQ(LogIn(a, "v02", "pw"), NET_ACK);
  ASSERT_EQ(LogIn(b, "v03", "pw"), NET_ACK);
  a.AskLive(0x1);
  b.AskLive(0x1);
  for (int i = 0; i < 20; ++i) window_->Dispatch(5);

  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t i = 0; i < 8; ++i) pictures.push_back(NoisePicture(704, 480, i + 1));
  const int wanted = 30;
  int handed = 0;
  std::vector<Message> fa, fb;
  size_t bytes = 0;
  const bool done = WaitFor([&] { return int(fa.size()) == wanted && int(fb.size()) == wanted; }, [&] {
    if (handed < wanted) handed += Feed(0, pictures[handed % 8]);
    else window_->Dispatch(1);
    a.Poll();
    b.Poll();
    TakeFrames(a, &fa, 0x1);
    TakeFrames(b, &fb, 0x1);
  }, 120000);
  kill(stopped, SIGKILL);
  waitpid(stopped, nullptr, 0);
  ASSERT_TRUE(done) << "handed over " << handed << ", received " << fa.size() << " and " << fb.size();
  // Every frame handed over reached both readers, however full the stopped one's socket.
  for (const auto& f : fa) bytes += f.payload.size();
  EXPECT_EQ(handed, wanted);
  EXPECT_GT(bytes, size_t(12) << 20) << "frames too small to fill the stopped viewer's socket";
  // Three viewers of camera 0, one encode per frame handed over.
  const auto encodes = EncodesAtExit();
  ASSERT_EQ(encodes.size(), 16u);
  EXPECT_EQ(encodes[0], uint64_t(wanted));
}

TEST_F(ServerProcessTest, SixtyThreeViewersOfSixteenCameras) {
  WriteSettings();
  StartServer();
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 1; i <= 63; ++i) {
    viewers.push_back(std::make_unique<TestViewer>());
    char id[16];
    std::snprintf(id, sizeof(id), "v%02d", i);
    ASSERT_EQ(LogIn(*viewers.back(), id, "pw"), NET_ACK) << id;
    viewers.back()->AskLive(0xFFFF);
  }
  for (int i = 0; i < 20; ++i) window_->Dispatch(5);
  const int rounds = 4;
  const int wanted = 16 * rounds;
  std::vector<std::vector<uint8_t>> pictures;
  for (int c = 0; c < 16; ++c) pictures.push_back(TestPicture(352, 240, uint8_t(40 + 10 * c), c));
  int handed = 0;
  std::vector<std::vector<Message>> got(viewers.size());
  const bool done = WaitFor([&] {
    for (const auto& g : got)
      if (int(g.size()) < wanted) return false;
    return true;
  }, [&] {
    if (handed < wanted) handed += Feed(handed % 16, pictures[handed % 16]);
    else window_->Dispatch(1);
    for (size_t i = 0; i < viewers.size(); ++i) {
      viewers[i]->Poll();
      TakeFrames(*viewers[i], &got[i], 0xFFFF);
    }
  }, 120000);
  size_t least = SIZE_MAX;
  for (const auto& g : got) least = std::min(least, g.size());
  ASSERT_TRUE(done) << "handed over " << handed << ", the slowest viewer got " << least;
  // Every viewer got each camera's frames in order, each stream from a key frame.
  for (const auto& g : got) {
    bool seen[16] = {};
    for (const auto& m : g) {
      const int camera = int(m.header.mask);
      ASSERT_LT(camera, 16);
      if (!seen[camera]) {
        EXPECT_TRUE(FormatKey(m.header.format));
      }
      seen[camera] = true;
    }
  }
  // 63 viewers of every camera: each frame was encoded once.
  const auto encodes = EncodesAtExit();
  ASSERT_EQ(encodes.size(), 16u);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(encodes[c], uint64_t(rounds)) << "camera " << c;
}

// Dynamic DNS switched on in Setup with no service address set: the server
// says so on its error output, where to set it included, and its debug steps
// show neither the ID nor the password.
TEST_F(ServerProcessTest, DynamicDnsOnWithoutAnAddressIsSaid) {
  WriteSettings();
  ProfileFile settings(WindowsDriveRoot() / "VelmarDvrSet.ini");
  ASSERT_TRUE(
      WriteDynDnsSection(settings, "Test site", MakeDynDnsInfo(true, "site.example.org", "dnsid7", "dnspw7")).ok());
  // The server writes to the error output it inherits from the recorder.
  const fs::path output = root_ / "server_output";
  const int saved = dup(2);
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  setenv("DVR_SERVER_DEBUG", "1", 1);
  StartServer();
  std::string said;
  const bool stepped = WaitFor([&] {
    std::ifstream in(output);
    said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return said.find("DDNS: no https service address") != std::string::npos;
  }, [&] { window_->Dispatch(10); }, 20000);
  unsetenv("DVR_SERVER_DEBUG");
  dup2(saved, 2);
  close(saved);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(stepped) << said;
  EXPECT_NE(said.find("Server: dynamic DNS is on, but no registration service address is set: nothing is registered. "
                      "Set the service's https address as SERVICEURL in section [SETUP_DYNDNSINFO] of "
                      "VelmarDvrSet.ini.\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("SectionName:SETUP_DYNDNSINFO   KeyName:INFO   ReturnCode:0001   DynDnsInfo.DnsEnable:0001\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("dnsid7"), std::string::npos);
  EXPECT_EQ(said.find("dnspw7"), std::string::npos);
  // Registration does not hold the server up: it serves as ever.
  TestViewer v;
  EXPECT_EQ(LogIn(v), NET_ACK);
}

}  // namespace
}  // namespace dvr::server::test
