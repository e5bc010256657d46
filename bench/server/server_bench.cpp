// Server cost per delivered live frame, as a ratio to the cost of encoding
// one frame (measured in the same run on the same pictures: the simulated
// cameras'), the share of the server's CPU spent in the kernel (its socket
// calls), and the frames per second delivered to the viewers.
//
// Then the hand-over rate the test recorder sustains (frames released per
// second) with 8 viewers playing recordings with their sound, as a ratio to
// the rate with 8 viewers in live view, measured in the same run.
//
// Usage: server_bench [viewers=63] [frames=300]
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

uint32_t FreePort() {
  for (uint32_t p = 41000 + uint32_t(getpid() % 2000) * 2; p < 65000; p += 2) {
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

// Frames per second the recorder hands over to a server with `viewers`
// viewers, each in live view or playing a record with its sound (from the
// start again at each end). The server runs on a fresh machine root.
double HandOverRate(bool playback, int viewer_count, int frames,
                    const std::vector<std::vector<uint8_t>>& pictures) {
  char tmpl[] = "/tmp/server_bench_rate_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  setenv("DVR_ROOT", root.c_str(), 1);
  fs::create_directories(root / "xdg");
  chmod((root / "xdg").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root / "xdg").c_str(), 1);
  fs::create_directories(WindowsDriveRoot());
  const uint32_t port = FreePort();
  WriteSettings(port);
  RecordedStore store(root);
  if (playback && !store.Write().ok()) return 0;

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
  if (!link.StartServerLink().ok()) return 0;
  WaitFor([&] { return link.server_window() != 0; }, [&] { window->Dispatch(20); }, 20000);

  constexpr uint32_t kMask = 0x7;  // camera 0 is the live one; 1 has sound
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 0; i < viewer_count; ++i) {
    auto v = std::make_unique<TestViewer>();
    v->ConnectImage(port);
    v->ConnectAudio(port + 1);
    char id[16];
    std::snprintf(id, sizeof(id), "v%02d", i + 1);
    v->Login(id, "pw");
    WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000);
    v->image.clear();
    if (playback) {
      v->AskIndex(kMask);
      WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000);
      v->image.clear();
      v->EnableRecordedSound(0x2);
      v->Play(kMask, uint32_t(i % 2));
    } else {
      v->AskLive(0x1);
    }
    viewers.push_back(std::move(v));
  }
  for (int i = 0; i < 20; ++i) window->Dispatch(5);

  const auto t0 = std::chrono::steady_clock::now();
  int handed = 0;
  long delivered = 0;
  WaitFor([&] { return handed >= frames; }, [&] {
    window->Dispatch(0);
    // Offered only when released: a frame offered meanwhile would be kept and go uncounted.
    if (!link.video_pending()) handed += link.SendLiveFrame(0, 0, pictures[handed % 15].data(), pictures[0].size());
    for (size_t i = 0; i < viewers.size(); ++i) {
      TestViewer& v = *viewers[i];
      v.Poll();
      for (auto& m : v.image) {
        if (!playback && m.header.command == net::NETCMD_FRAME) {
          ++delivered;
          v.AskLive(0x1);
        } else if (playback && m.header.command == net::NETCMD_RECORD) {
          if (m.header.code == net::FRAME_DATA) {
            ++delivered;
          } else {
            v.Seek(kMask, 0);
            v.Play(kMask, uint32_t(i % 2));
          }
        }
      }
      v.image.clear();
      v.audio.clear();
    }
  }, 600000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  link.StopServerLink();
  fs::remove_all(root);
  std::printf("%s: %d frames handed over, %ld %s frames delivered to %d viewers\n", playback ? "playback" : "live",
              handed, delivered, playback ? "recorded" : "live", viewer_count);
  return handed / wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int viewer_count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 63;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  char tmpl[] = "/tmp/server_bench_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  setenv("DVR_ROOT", root.c_str(), 1);
  fs::create_directories(root / "xdg");
  chmod((root / "xdg").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root / "xdg").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  fs::create_directories(WindowsDriveRoot());
  const uint32_t port = FreePort();
  WriteSettings(port);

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
  if (!link.StartServerLink().ok()) return 1;
  WaitFor([&] { return link.server_window() != 0; }, [&] { window->Dispatch(20); }, 20000);

  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 0; i < viewer_count; ++i) {
    auto v = std::make_unique<TestViewer>();
    v->ConnectImage(port);
    char id[16];
    std::snprintf(id, sizeof(id), "v%02d", i + 1);
    v->Login(id, "pw");
    WaitFor([&] { return !v->image.empty(); }, [&] { v->Poll(); }, 10000);
    v->image.clear();
    v->AskLive(0x1);
    viewers.push_back(std::move(v));
  }
  for (int i = 0; i < 20; ++i) window->Dispatch(5);

  const ProcessCpu cpu0 = ProcessCpuSeconds(link.server_pid());
  const auto t0 = std::chrono::steady_clock::now();
  int handed = 0;
  long delivered = 0;
  WaitFor([&] { return handed >= frames && delivered >= long(frames) * viewer_count; }, [&] {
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
  }, 600000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const ProcessCpu cpu1 = ProcessCpuSeconds(link.server_pid());
  const double server_cpu = (cpu1.user - cpu0.user) + (cpu1.kernel - cpu0.kernel);
  const double kernel_share = server_cpu > 0 ? (cpu1.kernel - cpu0.kernel) / server_cpu : 0;
  link.StopServerLink();
  fs::remove_all(root);

  std::printf("%d frames handed over (%dx%d, quality %d), %d viewers, %ld frames delivered\n", handed, kWidth,
              kHeight, kQuality, viewer_count, delivered);
  bench::PrintFigure("server: delivered frames per second", delivered / wall, "no aim", 1);
  bench::PrintFigure("server: encode CPU per frame, ms", encode_cost * 1e3, "no aim", 3);
  bench::PrintFigure("server: server CPU per delivered frame, ms", server_cpu / delivered * 1e3, "no aim", 4);
  bench::PrintFigure("server: server CPU per delivered frame / encode CPU", server_cpu / delivered / encode_cost,
                     "aim: at most 0.05", 4);
  bench::PrintFigure("server: server CPU per hand-over / encode CPU", server_cpu / handed / encode_cost, "no aim", 3);
  bench::PrintFigure("server: kernel share of the server's CPU (socket calls)", kernel_share, "no aim", 3);

  const double live_rate = HandOverRate(false, 8, frames, pictures);
  const double play_rate = HandOverRate(true, 8, frames, pictures);
  bench::PrintFigure("server: hand-overs per second, 8 viewers live", live_rate, "no aim", 1);
  bench::PrintFigure("server: hand-overs per second, 8 viewers in playback with sound", play_rate, "no aim", 1);
  bench::PrintFigure("server: hand-over rate in playback / in live view", live_rate > 0 ? play_rate / live_rate : 0,
                     "aim: at least 0.8", 3);
  return 0;
}
