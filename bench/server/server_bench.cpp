// Server cost per delivered live frame, as a ratio to the cost of encoding
// one frame (measured in the same run on the same pictures: the simulated
// cameras'), the share of the server's CPU spent in the kernel (its socket
// calls), and the frames per second delivered to the viewers: the delivery
// and the encodes of the reference take short turns.
//
// Then the hand-over rate the test recorder sustains (frames released per
// second) with 8 viewers playing recordings with their sound, as a ratio to
// the rate with 8 viewers in live view: two servers side by side, one with
// each kind of viewers, handed frames in short turns (wall time of each); a
// round's ratio is the median of its turns' ratios.
//
// In both the first side goes round from turn to turn, and each side has one
// untimed turn first. Each round prints its figures, then the median of the
// rounds follows.
//
// Usage: server_bench [viewers=63] [frames=300] [rounds=5]
// Runs the real Server program on private machine roots.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "bus/bus.h"
#include "codec/velmar_codec.h"
#include "drives/drive_map.h"
#include "figure.h"
#include "turns.h"
#include "live/live_link.h"
#include "net/net_header.h"
#include "picture.h"
#include "process_cpu.h"
#include "profile/profile_file.h"
#include "recorded_store.h"
#include "viewer_client.h"

using namespace dvr;
using namespace dvr::server::test;
using bench::ProcessCpu;
using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 704, kHeight = 480, kQuality = 20;
// Turns a round: each side's share of the round's frames in this many turns.
constexpr int kTurns = 30;

// A free pair of ports; each call starts further on, so that a pair another
// program took between the look and the server's start is not tried again.
uint32_t FreePort() {
  static uint32_t calls = 0;
  for (uint32_t p = 41000 + (uint32_t(getpid() % 2000) * 2 + 40 * calls++) % 20000; p < 65000; p += 2) {
    bool free_pair = true;
    for (uint32_t q : {p, p + 1}) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(q));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      free_pair = free_pair && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      close(fd);
    }
    if (free_pair) return p;
  }
  return 0;
}

void WriteSettings(uint32_t port) {
  ProfileFile f(WindowsDriveRoot() / "VelmarDvrSet.ini");
  std::vector<uint8_t> cams(16 * 678, 0);
  for (int c = 0; c < 16; ++c) {
    cams[c * 678 + 6] = 0;  // 704 x full height
    cams[c * 678 + 7] = kQuality;
    cams[c * 678 + 652] = 1;
  }
  std::vector<uint8_t> accounts(127 * 80, 0);
  for (int r = 0; r < 127; ++r) {
    std::snprintf(reinterpret_cast<char*>(&accounts[r * 80]), 16, "v%02d", r);
    std::memcpy(&accounts[r * 80 + 16], "pw", 2);
  }
  uint8_t backup[800] = {};
  std::memcpy(backup + 108, &port, 4);
  f.WriteStruct("SetupInfo", "CameraInfo", cams.data(), cams.size());
  f.WriteStruct("SetupInfo", "AccountInfo", accounts.data(), accounts.size());
  f.WriteStruct("SetupInfo", "BackupInfo", backup, sizeof(backup));
}

// A server on a fresh machine root of its own, the recorder's end of its
// link, and its viewers, each in live view or playing a record with its sound
// (from the start again at each end). Each side of a figure is one of these;
// two sides run side by side and take turns.
class ServerSide {
 public:
  enum class Viewers { kLive, kLiveWithSound, kPlaybackWithSound };

  ServerSide(Viewers kind, int viewer_count) : kind_(kind), viewer_count_(viewer_count) {
    char tmpl[] = "/tmp/server_bench_XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~ServerSide() {
    Enter();
    if (link_) link_->StopServerLink();
    viewers_.clear();
    link_.reset();
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  ServerSide(const ServerSide&) = delete;
  ServerSide& operator=(const ServerSide&) = delete;

  // The server started and every viewer logged in (and, in playback, playing);
  // false when not (a port another program took meanwhile, say).
  bool Start() {
    Enter();
    fs::create_directories(WindowsDriveRoot());
    const uint32_t port = FreePort();
    WriteSettings(port);
    RecordedStore store(root_);
    if (playback() && !store.Write().ok()) return false;
    Status st;
    window_ = bus::Endpoint::Create(RuntimeDir(), &st);
    if (!window_) return false;
    live::CLiveLink::Options o;
    o.server_program = DVR_SERVER_PROGRAM;
    link_ = std::make_unique<live::CLiveLink>(*window_, o);
    window_->SetHandler([this](const bus::BusMessage& m) -> int64_t {
      int64_t r = 0;
      link_->HandleMessage(m, &r);
      return r;
    });
    if (!link_->StartServerLink().ok()) return false;
    if (!WaitFor([&] { return link_->server_window() != 0; }, [&] { window_->Dispatch(20); }, 20000)) return false;
    for (int i = 0; i < viewer_count_; ++i) {
      auto v = std::make_unique<TestViewer>();
      v->ConnectImage(port);
      if (kind_ != Viewers::kLive) v->ConnectAudio(port + 1);
      char id[16];
      std::snprintf(id, sizeof(id), "v%02d", i + 1);
      v->Login(id, "pw");
      if (!WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000)) return false;
      v->image.clear();
      if (playback()) {
        v->AskIndex(kMask);
        if (!WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000)) return false;
        v->image.clear();
        v->EnableRecordedSound(0x2);
        v->Play(kMask, uint32_t(i % 2));
      } else {
        v->AskLive(0x1);
      }
      viewers_.push_back(std::move(v));
    }
    for (int i = 0; i < 20; ++i) window_->Dispatch(5);
    return true;
  }

  // Hands `frames` frames over, each once the last was released (a frame
  // offered meanwhile would be kept and go uncounted); with `every_viewer`,
  // until every live viewer has each of them too. The wall seconds it took,
  // or 0 when the server stopped releasing frames or the viewers got none.
  double Turn(int frames, const std::vector<std::vector<uint8_t>>& pictures, bool every_viewer = false) {
    const auto t0 = std::chrono::steady_clock::now();
    const long target = handed_ + frames;
    const bool done = WaitFor(
        [&] { return handed_ >= target && (!every_viewer || delivered_ >= target * viewer_count_); },
        [&] {
          window_->Dispatch(0);
          if (handed_ < target && !link_->video_pending())
            handed_ += link_->SendLiveFrame(0, 0, pictures[size_t(handed_) % 15].data(), pictures[0].size());
          Poll();
        },
        120000);
    if (!done) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Over the turns so far.
  long handed() const { return handed_; }
  long delivered() const { return delivered_; }
  // The server's CPU so far (in clock ticks: read over many turns, not one).
  ProcessCpu ServerCpu() const { return ProcessCpuSeconds(link_->server_pid()); }

 private:
  static constexpr uint32_t kMask = 0x7;  // camera 0 is the live one; 1 has sound

  bool playback() const { return kind_ == Viewers::kPlaybackWithSound; }

  // The process's machine root and run-time folder are this side's.
  void Enter() const {
    setenv("DVR_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ / "xdg");
    chmod((root_ / "xdg").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root_ / "xdg").c_str(), 1);
  }

  // What the viewers received: each live frame asked for again, each record
  // that ended played from its start again.
  void Poll() {
    for (size_t i = 0; i < viewers_.size(); ++i) {
      TestViewer& v = *viewers_[i];
      v.Poll();
      for (auto& m : v.image) {
        if (!playback() && m.header.command == net::NETCMD_FRAME) {
          ++delivered_;
          v.AskLive(0x1);
        } else if (playback() && m.header.command == net::NETCMD_RECORD) {
          if (m.header.code == net::FRAME_DATA) {
            ++delivered_;
          } else {
            v.Seek(kMask, 0);
            v.Play(kMask, uint32_t(i % 2));
          }
        }
      }
      v.image.clear();
      v.audio.clear();
    }
  }

  const Viewers kind_;
  const int viewer_count_;
  fs::path root_;
  std::unique_ptr<bus::Endpoint> window_;
  std::unique_ptr<live::CLiveLink> link_;
  std::vector<std::unique_ptr<TestViewer>> viewers_;
  long handed_ = 0, delivered_ = 0;
};

// Runs `sides` in `turns` turns, the first going round from turn to turn;
// each side's turn returns its seconds, or 0 when it failed, which ends the
// turns. Each side's seconds by turn.
std::vector<std::vector<double>> TakeTimedTurns(int turns, const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> took(sides.size(), std::vector<double>(size_t(turns), 0));
  bool failed = false;
  std::vector<std::function<void(int)>> steps;
  for (size_t i = 0; i < sides.size(); ++i)
    steps.push_back([&, i](int k) {
      if (!failed) took[i][size_t(k)] = sides[i]();
      failed = failed || took[i][size_t(k)] <= 0;
    });
  bench::TakeTurns(turns, steps);
  if (failed) return {};
  return took;
}

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// The hand-over rate with 8 viewers in playback with sound against 8 in live
// view: two servers side by side, each handed `frames` frames in each of
// `turns` turns. False when a side did not start or stopped releasing frames.
bool HandOverRound(int turns, int frames, const std::vector<std::vector<uint8_t>>& pictures,
                   bench::Rounds* figures) {
  ServerSide live(ServerSide::Viewers::kLiveWithSound, 8), playback(ServerSide::Viewers::kPlaybackWithSound, 8);
  if (!live.Start() || !playback.Start()) return false;
  // One untimed turn each: encoders made, first key frames out, store read once.
  if (live.Turn(frames, pictures) <= 0 || playback.Turn(frames, pictures) <= 0) return false;
  const long handed0 = live.handed();
  const ProcessCpu live_cpu0 = live.ServerCpu(), play_cpu0 = playback.ServerCpu();
  const auto took = TakeTimedTurns(turns, {[&] { return live.Turn(frames, pictures); },
                                           [&] { return playback.Turn(frames, pictures); }});
  if (took.empty()) return false;
  const double live_cpu = (live.ServerCpu() - live_cpu0).total(), play_cpu = (playback.ServerCpu() - play_cpu0).total();
  std::vector<double> ratios;
  for (int k = 0; k < turns; ++k) ratios.push_back(took[0][size_t(k)] / took[1][size_t(k)]);
  const double total = double(live.handed() - handed0);
  std::printf("hand-over: %.0f frames handed over to each side, %ld live frames and %ld recorded frames delivered\n",
              total, live.delivered(), playback.delivered());
  figures->Add("server: hand-overs per second, 8 viewers live", total / Sum(took[0]), "no aim", 1);
  figures->Add("server: hand-overs per second, 8 viewers in playback with sound", total / Sum(took[1]), "no aim", 1);
  figures->Add("server: hand-over rate in playback / in live view", bench::Median(ratios), "aim: at least 0.8", 3);
  figures->Add("server: server CPU per hand-over, 8 viewers live, ms", live_cpu / total * 1e3,
               "no aim", 3);
  figures->Add("server: server CPU per hand-over, 8 viewers in playback with sound, ms",
               play_cpu / total * 1e3, "no aim", 3);
  return true;
}

// The live delivery: the server's CPU per delivered frame with
// `viewer_count` viewers in live view, against one encode of the same
// pictures with the same encoder in this process; the delivery (each frame
// to every viewer) and the encodes take `turns` turns of `frames` frames.
bool DeliveryRound(int viewer_count, int turns, int frames, const std::vector<std::vector<uint8_t>>& pictures,
                   bench::Rounds* figures) {
  ServerSide side(ServerSide::Viewers::kLive, viewer_count);
  if (!side.Start()) return false;
  EncoderHandle encoder(CreateEncoder(1));
  encoder->SetOption(15);
  encoder->Open(kWidth, kHeight, kQuality, 1, 1);
  std::vector<uint8_t> out(1244164);
  int encoded = 0;
  const auto encode = [&] {
    const double e0 = ThreadCpuSeconds();
    for (int i = 0; i < frames; ++i, ++encoded) {
      uint32_t size = 0;
      uint8_t key = 0;
      const int token = encoder->Encode(pictures[size_t(encoded) % 15].data(), out.data(), out.size(), &size, &key, 0);
      encoder->EndEncode(token);
    }
    return std::max(ThreadCpuSeconds() - e0, 1e-9);
  };
  // One untimed turn each: the encoders made, the first key frames out.
  if (side.Turn(frames, pictures, true) <= 0) return false;
  encode();
  const long handed0 = side.handed(), delivered0 = side.delivered();
  encoded = 0;
  const ProcessCpu cpu0 = side.ServerCpu();
  const auto took = TakeTimedTurns(turns, {[&] { return side.Turn(frames, pictures, true); }, encode});
  const ProcessCpu cpu = side.ServerCpu() - cpu0;
  if (took.empty() || side.delivered() == delivered0) return false;
  const double server_cpu = cpu.total(), encode_cost = Sum(took[1]) / encoded;
  const long delivered = side.delivered() - delivered0, handed = side.handed() - handed0;
  std::printf("round %d: %ld frames handed over (%dx%d, quality %d), %d viewers, %ld frames delivered\n",
              figures->rounds(), handed, kWidth, kHeight, kQuality, viewer_count, delivered);
  figures->Add("server: delivered frames per second", delivered / Sum(took[0]), "no aim", 1);
  figures->Add("server: encode CPU per frame, ms", encode_cost * 1e3, "no aim", 3);
  figures->Add("server: server CPU per delivered frame, ms", server_cpu / delivered * 1e3, "no aim", 4);
  figures->Add("server: server CPU per delivered frame / encode CPU", server_cpu / delivered / encode_cost,
               "aim: at most 0.05", 4);
  figures->Add("server: server CPU per hand-over / encode CPU", server_cpu / double(handed) / encode_cost, "no aim", 3);
  figures->Add("server: kernel share of the server's CPU (socket calls)",
               server_cpu > 0 ? cpu.kernel / server_cpu : 0, "no aim", 3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int viewer_count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 63;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // Camera 1 of the simulated board, frame by frame, its bar moving.
  std::vector<std::vector<uint8_t>> pictures;
  sim::CameraPictures cameras;
  for (int i = 0; i < 15; ++i) {
    sim::PictureRow what;
    what.frame = i;
    what.ms = i * 66;
    pictures.emplace_back(size_t{kWidth} * kHeight * 2);
    cameras.DrawPicture(what, kWidth, kHeight, pictures.back().data());
  }

  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round, figures.NextRound()) {
    // Each measurement is tried again, on other ports, should a server not
    // start or its viewers not get in (another program on the machine may
    // take a port between the look and the server's start).
    const int per_turn = std::max(1, frames / kTurns);
    bool delivered = false, handed = false;
    for (int tries = 0; tries < 3 && !delivered; ++tries)
      delivered = DeliveryRound(viewer_count, kTurns, per_turn, pictures, &figures);
    for (int tries = 0; tries < 3 && delivered && !handed; ++tries)
      handed = HandOverRound(kTurns, per_turn, pictures, &figures);
    if (!delivered || !handed) {
      std::fprintf(stderr, "server_bench: the server did not start, or its viewers got nothing\n");
      return 1;
    }
  }
  figures.PrintMedians();
  return 0;
}
