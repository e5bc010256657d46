// Server cost per delivered live frame, as a ratio to the cost of encoding
// one frame (measured in the same run on the same pictures: the simulated
// cameras'), the share of the server's CPU spent in the kernel (its socket
// calls), and the frames per second delivered to the viewers.
//
// Then the hand-over rate the test recorder sustains (frames released per
// second) with 8 viewers playing recordings with their sound, as a ratio to
// the rate with 8 viewers in live view: two servers side by side, one with
// each kind of viewers, handed frames in short turns (wall time of each),
// the first going round from turn to turn; a round's ratio is the median of
// its turns' ratios.
//
// Each round prints its figures, then the median of the rounds follows.
//
// Usage: server_bench [viewers=63] [frames=300] [rounds=5]
// Runs the real Server program on a private machine root.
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
#include <memory>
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
// The hand-over rate's turns a round: each side's share of the round's frames
// in this many turns.
constexpr int kHandOverTurns = 10;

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
// link, and 8 viewers, each in live view or playing a record with its sound
// (from the start again at each end). The hand-over rate's two sides, live
// and playback, are two of these, side by side, taking turns.
class HandOverSide {
 public:
  HandOverSide(bool playback, int viewer_count) : playback_(playback), viewer_count_(viewer_count) {
    char tmpl[] = "/tmp/server_bench_rate_XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~HandOverSide() {
    Enter();
    if (link_) link_->StopServerLink();
    viewers_.clear();
    link_.reset();
    window_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  HandOverSide(const HandOverSide&) = delete;
  HandOverSide& operator=(const HandOverSide&) = delete;

  // The server started and every viewer logged in (and, in playback, playing);
  // false when not (a port another program took meanwhile, say).
  bool Start() {
    Enter();
    fs::create_directories(WindowsDriveRoot());
    const uint32_t port = FreePort();
    WriteSettings(port);
    RecordedStore store(root_);
    if (playback_ && !store.Write().ok()) return false;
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
      v->ConnectAudio(port + 1);
      char id[16];
      std::snprintf(id, sizeof(id), "v%02d", i + 1);
      v->Login(id, "pw");
      if (!WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000)) return false;
      v->image.clear();
      if (playback_) {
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
  // offered meanwhile would be kept and go uncounted); the wall seconds it
  // took, or 0 when the server stopped releasing them.
  double Turn(int frames, const std::vector<std::vector<uint8_t>>& pictures) {
    const ProcessCpu cpu0 = ProcessCpuSeconds(link_->server_pid());
    const auto t0 = std::chrono::steady_clock::now();
    int handed = 0;
    const bool done = WaitFor([&] { return handed >= frames; }, [&] {
      window_->Dispatch(0);
      if (!link_->video_pending()) {
        handed += link_->SendLiveFrame(0, 0, pictures[size_t(next_) % 15].data(), pictures[0].size());
        next_ += 1;
      }
      Poll();
    }, 120000);
    if (!done) return 0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    server_cpu_ += (ProcessCpuSeconds(link_->server_pid()) - cpu0).total();
    handed_ += handed;
    return wall;
  }
  // Over the turns so far (the untimed first one included).
  long handed() const { return handed_; }
  double server_cpu() const { return server_cpu_; }
  long delivered() const { return delivered_; }

 private:
  static constexpr uint32_t kMask = 0x7;  // camera 0 is the live one; 1 has sound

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
        if (!playback_ && m.header.command == net::NETCMD_FRAME) {
          ++delivered_;
          v.AskLive(0x1);
        } else if (playback_ && m.header.command == net::NETCMD_RECORD) {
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

  const bool playback_;
  const int viewer_count_;
  fs::path root_;
  std::unique_ptr<bus::Endpoint> window_;
  std::unique_ptr<live::CLiveLink> link_;
  std::vector<std::unique_ptr<TestViewer>> viewers_;
  long next_ = 0, handed_ = 0, delivered_ = 0;
  double server_cpu_ = 0;
};

// The hand-over rates in playback with sound and in live view, 8 viewers
// each: the two sides started side by side, then `turns` turns of `frames`
// hand-overs each, the first going round from turn to turn. False when a
// side did not start or stopped releasing frames.
struct HandOverRates {
  double live = 0, playback = 0;  // the sums of the turns, frames per second
  double ratio = 0;               // the median of the turns' ratios, playback / live
  double live_cpu = 0, playback_cpu = 0;  // the server's CPU seconds per hand-over
};
bool MeasureHandOver(int turns, int frames, const std::vector<std::vector<uint8_t>>& pictures,
                     HandOverRates* rates) {
  HandOverSide live(false, 8), playback(true, 8);
  if (!live.Start() || !playback.Start()) return false;
  // One untimed turn each: encoders made, first key frames out, store read once.
  if (live.Turn(frames, pictures) <= 0 || playback.Turn(frames, pictures) <= 0) return false;
  std::vector<double> live_turns(size_t(turns), 0), play_turns(size_t(turns), 0);
  // A side that stopped releasing frames ends the measurement.
  const auto turn = [&](HandOverSide& side, std::vector<double>& took, int k) {
    if (k == 0 || (live_turns[size_t(k - 1)] > 0 && play_turns[size_t(k - 1)] > 0)) took[size_t(k)] = side.Turn(frames, pictures);
  };
  bench::TakeTurns(turns, {[&](int k) { turn(live, live_turns, k); }, [&](int k) { turn(playback, play_turns, k); }});
  double live_wall = 0, play_wall = 0;
  std::vector<double> ratios;
  bool ok = true;
  for (int k = 0; k < turns; ++k) {
    ok = ok && live_turns[size_t(k)] > 0 && play_turns[size_t(k)] > 0;
    live_wall += live_turns[size_t(k)];
    play_wall += play_turns[size_t(k)];
    if (ok) ratios.push_back(live_turns[size_t(k)] / play_turns[size_t(k)]);
  }
  if (!ok) return false;
  const long total = long(turns) * frames;
  std::printf("hand-over: %ld frames handed over to each side, %ld live frames and %ld recorded frames delivered\n",
              total, live.delivered(), playback.delivered());
  rates->live = total / live_wall;
  rates->playback = total / play_wall;
  rates->ratio = bench::Median(ratios);
  rates->live_cpu = live.server_cpu() / double(live.handed());
  rates->playback_cpu = playback.server_cpu() / double(playback.handed());
  return true;
}

// One round of the live delivery: the server's CPU per delivered frame with
// `viewer_count` viewers in live view, against `encode_cost` (seconds).
bool DeliveryRound(int viewer_count, int frames, const std::vector<std::vector<uint8_t>>& pictures,
                   double encode_cost, bench::Rounds* figures) {
  char tmpl[] = "/tmp/server_bench_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  setenv("DVR_ROOT", root.c_str(), 1);
  fs::create_directories(root / "xdg");
  chmod((root / "xdg").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root / "xdg").c_str(), 1);
  fs::create_directories(WindowsDriveRoot());
  const uint32_t port = FreePort();
  WriteSettings(port);

  Status st;
  auto window = bus::Endpoint::Create(RuntimeDir(), &st);
  live::CLiveLink::Options o;
  o.server_program = DVR_SERVER_PROGRAM;
  live::CLiveLink link(*window, o);
  window->SetHandler([&](const bus::BusMessage& m) -> int64_t {
    int64_t r = 0;
    link.HandleMessage(m, &r);
    return r;
  });
  const auto give_up = [&] {
    link.StopServerLink();
    fs::remove_all(root);
    return false;
  };
  if (!link.StartServerLink().ok()) return give_up();
  if (!WaitFor([&] { return link.server_window() != 0; }, [&] { window->Dispatch(20); }, 20000)) return give_up();

  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 0; i < viewer_count; ++i) {
    auto v = std::make_unique<TestViewer>();
    v->ConnectImage(port);
    char id[16];
    std::snprintf(id, sizeof(id), "v%02d", i + 1);
    v->Login(id, "pw");
    if (!WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000)) return give_up();
    v->image.clear();
    v->AskLive(0x1);
    viewers.push_back(std::move(v));
  }
  for (int i = 0; i < 20; ++i) window->Dispatch(5);

  const ProcessCpu cpu0 = ProcessCpuSeconds(link.server_pid());
  const auto t0 = std::chrono::steady_clock::now();
  int handed = 0;
  long delivered = 0;
  const bool done = WaitFor([&] { return handed >= frames && delivered >= long(frames) * viewer_count; }, [&] {
    window->Dispatch(0);
    if (handed < frames && !link.video_pending())
      handed += link.SendLiveFrame(0, 0, pictures[handed % 15].data(), pictures[0].size());
    for (auto& v : viewers) {
      v->Poll();
      for (auto& m : v->image) {
        if (m.header.command == net::NETCMD_FRAME) {
          ++delivered;
          v->AskLive(0x1);
        }
      }
      v->image.clear();
    }
  }, 120000);
  if (!done) return give_up();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const ProcessCpu cpu1 = ProcessCpuSeconds(link.server_pid());
  const double server_cpu = (cpu1.user - cpu0.user) + (cpu1.kernel - cpu0.kernel);
  const double kernel_share = server_cpu > 0 ? (cpu1.kernel - cpu0.kernel) / server_cpu : 0;
  link.StopServerLink();
  fs::remove_all(root);
  if (delivered == 0 || handed == 0) return false;

  std::printf("round %d: %d frames handed over (%dx%d, quality %d), %d viewers, %ld frames delivered\n",
              figures->rounds(), handed, kWidth, kHeight, kQuality, viewer_count, delivered);
  figures->Add("server: delivered frames per second", delivered / wall, "no aim", 1);
  figures->Add("server: encode CPU per frame, ms", encode_cost * 1e3, "no aim", 3);
  figures->Add("server: server CPU per delivered frame, ms", server_cpu / delivered * 1e3, "no aim", 4);
  figures->Add("server: server CPU per delivered frame / encode CPU", server_cpu / delivered / encode_cost,
               "aim: at most 0.05", 4);
  figures->Add("server: server CPU per hand-over / encode CPU", server_cpu / handed / encode_cost, "no aim", 3);
  figures->Add("server: kernel share of the server's CPU (socket calls)", kernel_share, "no aim", 3);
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
    // Reference: the same encoder on the same pictures, in this process.
    EncoderHandle encoder(CreateEncoder(1));
    encoder->SetOption(15);
    encoder->Open(kWidth, kHeight, kQuality, 1, 1);
    std::vector<uint8_t> out(1244164);
    const double e0 = ThreadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
      uint32_t size = 0;
      uint8_t key = 0;
      const int token = encoder->Encode(pictures[i % 15].data(), out.data(), out.size(), &size, &key, 0);
      encoder->EndEncode(token);
    }
    const double encode_cost = (ThreadCpuSeconds() - e0) / frames;
    // Each measurement is tried again, on other ports, should the server not
    // start or its viewers not get in (another program on the machine may
    // take a port between the look and the server's start).
    bool delivered = false;
    for (int tries = 0; tries < 3 && !delivered; ++tries)
      delivered = DeliveryRound(viewer_count, frames, pictures, encode_cost, &figures);
    HandOverRates rates;
    bool measured = false;
    for (int tries = 0; tries < 3 && !measured; ++tries)
      measured = MeasureHandOver(kHandOverTurns, std::max(1, frames / kHandOverTurns), pictures, &rates);
    if (!delivered || !measured) {
      std::fprintf(stderr, "server_bench: the server did not start, or its viewers got nothing\n");
      return 1;
    }
    figures.Add("server: hand-overs per second, 8 viewers live", rates.live, "no aim", 1);
    figures.Add("server: hand-overs per second, 8 viewers in playback with sound", rates.playback, "no aim", 1);
    figures.Add("server: hand-over rate in playback / in live view", rates.ratio, "aim: at least 0.8", 3);
    figures.Add("server: server CPU per hand-over, 8 viewers live, ms", rates.live_cpu * 1e3, "no aim", 3);
    figures.Add("server: server CPU per hand-over, 8 viewers in playback with sound, ms", rates.playback_cpu * 1e3,
                "no aim", 3);
  }
  figures.PrintMedians();
  return 0;
}
