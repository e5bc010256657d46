// Live and recorded video as a viewer over the network gets it from a running
// recorder: the real recorder (offscreen, on a demo machine root with sixteen
// simulated cameras) and the real server it starts, watched by viewers of
// this process that speak the protocol as the remote viewer does (the live
// request again after every frame). Every figure is set against what the
// recorder records in the same seconds of the same run:
//   - live frames received per second from all 16 cameras, one viewer,
//     against the frames recorded per second;
//   - the same for one viewer of camera 1 alone, against camera 1's rate;
//   - 8 viewers of all 16 cameras at once, the lowest viewer's ratio;
//   - the server's CPU per delivered frame with 63 viewers of all cameras,
//     as many as the server takes, against its CPU per delivered frame with
//     the one viewer of all cameras, where each frame costs it an encode and
//     one delivery: both the real server's, measured side by side in short
//     turns of the same 63 viewers, all asking for frames or only the first
//     (measured one after the other, each for seconds, the two moved apart
//     with the machine's speed between them; that is still printed).
//     For context, the same against one encode of the cameras' pictures
//     (measured here on a thread of its own in the same seconds as the 63
//     viewers, with one encoder per camera as the server keeps them, the 16
//     cameras taking turns, one picture each time a frame is handed out, as
//     the server encodes them; it moves by a factor of two from round to
//     round where the server's own cost per frame moves by a few per cent),
//     with the 8 viewers, and against the same encodes back to back;
//   - remote playback of a recorded box, all 16 cameras: recorded seconds
//     played per wall second (the box the recorder recorded during the live
//     figures, closed: the recorder is ended, the ring moved on to its next
//     box as a full box moves it, and the recorder started again).
// Each figure per round, then the median of the rounds.
//
// Usage: live_bench [rounds=5] [seconds per measurement=8]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/systemtime.h"
#include "bench_root.h"
#include "codec/velmar_codec.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "figure.h"
#include "net/net_header.h"
#include "picture.h"
#include "process_cpu.h"
#include "recorded_frames.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "server_settings.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/records.h"
#include "store/store_paths.h"
#include "testing/free_port.h"
#include "viewer_client.h"

using namespace dvr;
using server::test::TestViewer;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kCameras = 16;
constexpr uint32_t kAllCameras = 0xFFFF;
constexpr int kManyViewers = 63;  // every slot the server has
constexpr const char* kPassword = "pw";

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Listening(uint32_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

// Repeats `step` until `done` holds or `ms` pass.
bool Within(int ms, const std::function<bool()>& done, const std::function<void()>& step) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (SteadyClock::now() >= end) return false;
    step();
  }
  return true;
}

void Nap() { usleep(20000); }

// ---- the machine and the recorder ------------------------------------------------

// A demo machine root of its own, with accounts for as many viewers as the
// server takes ("lv01".."lv63").
struct Machine {
  bench::BenchRoot root;
  uint32_t port = 0;

  bool Prepare() {
    if (!root.Make("live_bench")) return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    port = testing::FreePortPair();
    tools::DemoOptions o;
    o.serverPort = port;
    Status s = tools::PrepareDemoMachine(o);
    if (!s.ok()) {
      std::fprintf(stderr, "demo machine: %s\n", s.message().c_str());
      return false;
    }
    std::ofstream(tools::DemoScenarioPath(), std::ios::binary) << tools::DemoScenario(o);
    setenv("DVR_SCENARIO", tools::DemoScenarioPath().c_str(), 1);
    // Viewers' accounts in the rows the demo leaves empty.
    const fs::path settings = CurrentSettingsLocation("Main").SettingsFile();
    ProfileFile f(settings);
    std::vector<AccountInfo> rows(kAccountRows);
    if (!f.GetStruct(kSetupSection, kAccountInfoKey, rows.data(), rows.size() * sizeof(AccountInfo))) return false;
    for (int v = 1; v <= kManyViewers; ++v) {
      AccountInfo& r = rows[size_t(kAccountRows - 1 - kManyViewers + v)];
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.adminId, sizeof r.adminId, "lv%02d", v);
      std::snprintf(r.adminPassword, sizeof r.adminPassword, "%s", kPassword);
    }
    return f.WriteStruct(kSetupSection, kAccountInfoKey, rows.data(), rows.size() * sizeof(AccountInfo)).ok();
  }
  // Between two runs of the recorder: the ring moves on to its next box, as
  // it does when a box is full, so that the box recorded so far stays closed
  // (a recorder started again goes on in its current box) and can be played.
  bool MoveRingOn() {
    ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
    ImageboxInfo info{};
    if (!f.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info) || info.boxCount < 2) return false;
    info.currentBox = (info.currentBox + 1) % info.boxCount;
    if (info.currentBox == info.oldestBox) info.oldestBox = (info.oldestBox + 1) % info.boxCount;
    return f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info).ok();
  }
};

class Recorder {
 public:
  explicit Recorder(uint32_t port) : port_(port) {}
  ~Recorder() { Stop(); }

  bool Start() {
    const Status s = SpawnProgram(DVR_MAIN_PROGRAM, {}, {}, &pid_);
    if (!s.ok()) {
      std::fprintf(stderr, "Main: %s\n", s.message().c_str());
      return false;
    }
    // Start-up on a loaded machine: a generous deadline.
    if (!Within(180000, [&] { return Listening(port_); }, Nap)) return false;
    server_ = FindSuiteProcess("Server").value_or(0);
    return server_ > 0 && Settle();
  }
  // Ends the recorder as a session end would; it closes its box.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!Within(60000, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, Nap)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // Its server goes with it; the port is free again before the next start.
    Within(30000, [&] { return !Listening(port_); }, Nap);
  }
  pid_t server() const { return server_; }

 private:
  // Until the recorder has recorded for a few seconds (its pre-record rings
  // full, every camera at its rate).
  static bool Settle();

  uint32_t port_;
  pid_t pid_ = -1;
  pid_t server_ = 0;
};

// ---- what the recorder records ------------------------------------------------------

// Read back from the box indexes (recorded_frames.h).
using bench::Recorded;
using bench::RecordedBetween;
using bench::StampMs;

bool Recorder::Settle() { return bench::Settled(); }

uint64_t Sum(const std::array<uint64_t, kCameras>& a, uint32_t mask) {
  uint64_t s = 0;
  for (int c = 0; c < kCameras; ++c)
    if (mask >> c & 1) s += a[size_t(c)];
  return s;
}

// ---- the viewers ----------------------------------------------------------------------

struct Viewer {
  TestViewer net;
  uint32_t mask = 0;
  std::array<uint64_t, kCameras> live{};  // live frames per camera
  // Recorded frames: count, and the first and last one's stamp and arrival.
  uint64_t recorded = 0;
  int64_t first_stamp = 0, last_stamp = 0;
  SteadyClock::time_point first_at{}, last_at{};
  std::vector<uint8_t> index_list;
  bool ended = false;
  bool asking = true;  // asks for live frames again after every one
};

bool LogIn(Viewer& v, uint32_t port, int number) {
  if (!v.net.ConnectImage(port)) return false;
  char id[16];
  std::snprintf(id, sizeof id, "lv%02d", number);
  v.net.Login(id, kPassword);
  uint32_t status = 0;
  Within(30000, [&] {
    for (auto& m : v.net.image)
      if (m.header.command == net::NETCMD_LOGIN) status = m.header.sub;
    return status != 0 || v.net.image_closed;
  }, [&] {
    pollfd p{v.net.image_fd(), POLLIN, 0};
    poll(&p, 1, 100);
    v.net.Poll();
  });
  v.net.image.clear();
  return status == net::NET_ACK;
}

// Reads what came to every viewer for `ms`, each asking for live frames
// again after every one. `arrivals`, when given, counts the live frames the
// first viewer gets (one per frame the server hands out to all of them).
void Run(std::vector<std::unique_ptr<Viewer>>& viewers, int ms, std::atomic<uint64_t>* arrivals = nullptr) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
  std::vector<pollfd> fds(viewers.size());
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
    if (left <= 0) return;
    for (size_t i = 0; i < viewers.size(); ++i) fds[i] = {viewers[i]->net.image_fd(), POLLIN, 0};
    if (poll(fds.data(), fds.size(), int(std::min<int64_t>(left, 200))) <= 0) continue;
    for (size_t i = 0; i < viewers.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Viewer& v = *viewers[i];
      v.net.Poll();
      const auto now = SteadyClock::now();
      for (auto& m : v.net.image) {
        const net::NetHeader& h = m.header;
        if (h.command == net::NETCMD_FRAME && h.sub == 0 && h.mask < kCameras) {
          ++v.live[h.mask];
          if (v.asking) v.net.AskLive(v.mask);
        } else if (h.command == net::NETCMD_RECORD && h.sub == net::NETSUB_INDEX) {
          v.index_list = m.payload;
        } else if (h.command == net::NETCMD_RECORD && h.sub == net::NETCMD_FRAME) {
          if (h.code != net::FRAME_DATA) {
            v.ended = true;
            continue;
          }
          SYSTEMTIME t{};
          t.wYear = uint16_t(h.date >> 16);
          t.wMonth = uint16_t(h.date >> 8 & 0xFF);
          t.wDay = uint16_t(h.date & 0xFF);
          t.wHour = uint16_t(h.time >> 24);
          t.wMinute = uint16_t(h.time >> 16 & 0xFF);
          t.wSecond = uint16_t(h.time >> 8 & 0xFF);
          t.wMilliseconds = uint16_t(h.msec >> 16);
          const int64_t stamp = StampMs(t);
          if (v.recorded++ == 0) {
            v.first_stamp = stamp;
            v.first_at = now;
          }
          v.last_stamp = stamp;
          v.last_at = now;
        }
      }
      v.net.image.clear();
      v.net.audio.clear();
      if (i == 0 && arrivals) {
        arrivals->store(Sum(v.live, kAllCameras));
        arrivals->notify_one();
      }
    }
  }
}

std::vector<std::unique_ptr<Viewer>> LiveViewers(uint32_t port, int count, uint32_t mask) {
  std::vector<std::unique_ptr<Viewer>> viewers;
  for (int i = 1; i <= count; ++i) {
    auto v = std::make_unique<Viewer>();
    v->mask = mask;
    if (!LogIn(*v, port, i)) {
      std::fprintf(stderr, "viewer %d could not log in\n", i);
      return {};
    }
    v->net.AskLive(mask);
    viewers.push_back(std::move(v));
  }
  return viewers;
}

// One encode of the simulated cameras' pictures with the encoders and
// settings the server gives the first `cameras` cameras: one encoder per
// camera, as the server keeps them, the cameras taking turns as their frames
// come (with one camera, one encoder over its own pictures, warm).
class EncodeReference {
 public:
  bool Prepare(int cameras) {
    server::ServerSettings settings;
    if (!server::LoadServerSettings(CurrentSettingsLocation("Main").SettingsFile(), &settings).ok()) return false;
    const int per_camera = std::max(2, 30 / cameras);
    streams_.clear();
    streams_.resize(static_cast<size_t>(cameras));
    for (int c = 0; c < cameras; ++c) {
      const server::CameraSettings& cs = settings.cameras[c];
      int width = 0, height = 0;
      if (!net::FrameSize(settings.ntsc, cs.size_index, &width, &height)) return false;
      Stream& s = streams_[size_t(c)];
      s.encoder = EncoderHandle(CreateEncoder(int(cs.codec)));
      if (!s.encoder) return false;
      if (cs.codec == 1) s.encoder->SetOption(15);
      if (!s.encoder->Open(width, height, cs.quality, server::EncoderMode(settings.encoder_mode_byte), 1)) return false;
      for (int i = 0; i < per_camera; ++i) {
        sim::PictureRow row;
        row.camera = c + 1;
        row.frame = i;
        row.ms = i * 200;
        row.full_height = height > 288 ? height : height * 2;
        s.pictures.emplace_back(size_t(width) * height * 2);
        sim::DrawCameraPicture(row, width, height, s.pictures.back().data());
      }
    }
    return true;
  }

  // Encodes back to back until `stop`, and at least `at_least` pictures and
  // one of each camera; CPU seconds per encode.
  double Run(const std::atomic<bool>& stop, int at_least = 0) {
    if (streams_.empty()) return 0;
    const double t0 = bench::ThreadCpuSeconds();
    int n = 0;
    for (; n < std::max(at_least, int(streams_.size())) || !stop; ++n) Encode(n);
    seconds_ = (bench::ThreadCpuSeconds() - t0) / n;
    return seconds_;
  }

  // Encodes one picture each time `arrivals` moves on, until `stop`: one
  // encode per frame the server hands out, on a thread that waits for each
  // frame as the server's does (its caches cooled by the rest of the machine
  // meanwhile), not in a loop that keeps them hot. CPU seconds per encode,
  // the encode calls alone.
  double RunPaced(const std::atomic<bool>& stop, const std::atomic<uint64_t>& arrivals) {
    if (streams_.empty()) return 0;
    double cpu = 0;
    int n = 0;
    // `stop` is set before the last move of `arrivals`: a thread that starts
    // late sees it and does not wait for a frame that never comes.
    for (uint64_t seen = arrivals.load(); !stop; ++n) {
      arrivals.wait(seen);
      seen = arrivals.load();
      if (stop) break;
      const double t0 = bench::ThreadCpuSeconds();
      Encode(n);
      cpu += bench::ThreadCpuSeconds() - t0;
    }
    seconds_ = n > 0 ? cpu / n : 0;
    return seconds_;
  }
  double seconds() const { return seconds_; }

 private:
  struct Stream {
    EncoderHandle encoder;
    std::vector<std::vector<uint8_t>> pictures;
  };
  void Encode(int n) {
    Stream& s = streams_[size_t(n) % streams_.size()];
    const auto& picture = s.pictures[size_t(n) / streams_.size() % s.pictures.size()];
    uint32_t size = 0;
    uint8_t key = 0;
    const int token = s.encoder->Encode(picture.data(), out_.data(), out_.size(), &size, &key, 0);
    if (token) s.encoder->EndEncode(token);
  }
  std::vector<Stream> streams_;
  std::vector<uint8_t> out_ = std::vector<uint8_t>(1244164);  // the server's encoder output buffer
  double seconds_ = 0;
};

struct LiveResult {
  double lowest = 0;            // the lowest viewer's received / recorded
  double received_rate = 0;     // frames a second, the lowest viewer
  double recorded_rate = 0;     // frames a second of its cameras
  uint64_t delivered = 0;       // to all viewers
  bench::ProcessCpu server_cpu;               // seconds
  bool measured = false;        // every viewer logged in and frames were recorded
};

// `count` viewers of `mask` for `ms`, after a second of warming up; the
// references, when given, encode in the same seconds on threads of their own:
// `alongside` back to back, `paced` one picture per frame handed out.
LiveResult MeasureLive(uint32_t port, pid_t server, int count, uint32_t mask, int ms,
                       EncodeReference* alongside = nullptr, EncodeReference* paced = nullptr) {
  LiveResult r;
  auto viewers = LiveViewers(port, count, mask);
  if (viewers.empty()) return r;
  Run(viewers, 1000);
  std::vector<uint64_t> before;
  for (auto& v : viewers) before.push_back(Sum(v->live, mask));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> arrivals{0};
  std::thread reference, paced_reference;
  if (alongside) reference = std::thread([&] { alongside->Run(stop); });
  if (paced) paced_reference = std::thread([&] { paced->RunPaced(stop, arrivals); });
  const bench::ProcessCpu cpu0 = bench::ProcessCpuSeconds(server);
  const int64_t from = StampMs(RealClock().LocalTime());
  Run(viewers, ms, paced ? &arrivals : nullptr);
  const int64_t to = StampMs(RealClock().LocalTime());
  r.server_cpu = bench::ProcessCpuSeconds(server) - cpu0;
  stop = true;
  ++arrivals;
  arrivals.notify_one();
  if (reference.joinable()) reference.join();
  if (paced_reference.joinable()) paced_reference.join();
  std::vector<uint64_t> received;
  for (size_t i = 0; i < viewers.size(); ++i) received.push_back(Sum(viewers[i]->live, mask) - before[i]);
  viewers.clear();  // their connections close
  const double seconds = double(to - from) / 1000.0;
  r.recorded_rate = double(Sum(Recorded(from, to), mask)) / seconds;
  const uint64_t lowest = *std::min_element(received.begin(), received.end());
  for (uint64_t n : received) r.delivered += n;
  r.received_rate = double(lowest) / seconds;
  r.lowest = r.recorded_rate > 0 ? r.received_rate / r.recorded_rate : 0;
  r.measured = r.recorded_rate > 0;
  return r;
}

// The server's CPU per delivered frame with one viewer of `mask` and with
// all `count`, side by side: the same viewers take turns of `turn_ms`, in one
// all watching, in the other only the first (the rest ask for no camera:
// live view is a standing request), `first` deciding which kind goes first,
// each turn measured from 200 ms after the change; `ms` in all. Each kind's
// CPU (the server's whole process, to the nanosecond) and frames delivered
// are summed over its turns.
struct FanResult {
  double one_cpu = 0, many_cpu = 0;  // seconds
  uint64_t one_delivered = 0, many_delivered = 0;
  bool measured = false;
  double OneFrame() const { return one_delivered ? one_cpu / double(one_delivered) : 0; }
  double ManyFrame() const { return many_delivered ? many_cpu / double(many_delivered) : 0; }
};

FanResult MeasureFan(uint32_t port, pid_t server, int count, uint32_t mask, int ms, int turn_ms, int first) {
  FanResult r;
  auto viewers = LiveViewers(port, count, mask);
  if (viewers.empty()) return r;
  Run(viewers, 1000);
  const auto delivered = [&] {
    uint64_t n = 0;
    for (auto& v : viewers) n += Sum(v->live, mask);
    return n;
  };
  for (int turn = 0; turn < ms / turn_ms; ++turn) {
    const bool many = (turn + first) % 2 == 0;
    for (size_t i = 1; i < viewers.size(); ++i) {
      Viewer& v = *viewers[i];
      v.asking = many;
      v.net.AskLive(many ? v.mask : 0);
    }
    Run(viewers, 200);  // what was queued before the change goes out
    const double cpu0 = bench::ProcessCpuClockSeconds(server);
    const uint64_t d0 = delivered();
    Run(viewers, turn_ms);
    const double cpu = bench::ProcessCpuClockSeconds(server) - cpu0;
    const uint64_t d = delivered() - d0;
    (many ? r.many_cpu : r.one_cpu) += cpu;
    (many ? r.many_delivered : r.one_delivered) += d;
  }
  r.measured = r.one_delivered > 0 && r.many_delivered > 0 && r.one_cpu > 0;
  return r;
}

// One viewer plays the record with the most frames (a closed box) from
// `entry` for `ms` after a second of warming up; recorded seconds played per
// wall second; nothing when it could not be measured.
std::optional<double> MeasurePlayback(uint32_t port, uint32_t entry, int ms) {
  std::vector<std::unique_ptr<Viewer>> viewers;
  viewers.push_back(std::make_unique<Viewer>());
  Viewer& v = *viewers.back();
  v.mask = kAllCameras;
  if (!LogIn(v, port, 1)) {
    std::fprintf(stderr, "the playing viewer could not log in\n");
    return std::nullopt;
  }
  v.net.AskIndex(kAllCameras);
  const auto end = SteadyClock::now() + std::chrono::seconds(30);
  while (v.index_list.empty() && SteadyClock::now() < end) Run(viewers, 100);
  uint32_t best = 0, best_count = 0;
  for (size_t k = 0; (k + 1) * kCatalogRecordSize <= v.index_list.size(); ++k) {
    BoxCatalogRecord rec{};
    std::memcpy(&rec, v.index_list.data() + k * kCatalogRecordSize, sizeof rec);
    if (rec.head.recordCount > best_count) {
      best_count = rec.head.recordCount;
      best = uint32_t(k);
    }
  }
  if (best_count <= entry) {
    std::fprintf(stderr, "no closed box of more than %u frames to play\n", entry);
    return std::nullopt;
  }
  v.net.Seek(kAllCameras, entry);
  v.net.Play(kAllCameras, best);
  Run(viewers, 1000);
  const uint64_t warm = v.recorded;
  Run(viewers, ms);
  if (v.recorded <= warm + 1) {
    std::fprintf(stderr, "the playback sent no frames\n");
    return std::nullopt;
  }
  const double played = double(v.last_stamp - v.first_stamp) / 1000.0;
  const double wall = Seconds(v.last_at - v.first_at);
  if (v.ended) std::fprintf(stderr, "the record ended during the measurement\n");
  return wall > 0 ? played / wall : 0;
}

struct Series {
  Series(std::string n, std::string a, int d = 3) : name(std::move(n)), aim(std::move(a)), decimals(d) {}
  std::string name;
  std::string aim;
  int decimals;
  std::vector<double> rounds;
  void Add(int round, double v) {
    rounds.push_back(v);
    bench::PrintFigure(name + ", round " + std::to_string(round), v, "no aim", decimals);
  }
  void PrintMedian() const { bench::PrintFinalFigure(name + " (median of " + std::to_string(rounds.size()) + ")", Median(rounds), aim, decimals); }
};

}  // namespace

int main(int argc, char** argv) {
  // The paced reference encode moves by a factor of two from round to round
  // with the host's neighbours: five give a steadier median.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int ms = argc > 2 ? std::max(2, std::atoi(argv[2])) * 1000 : 8000;
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  Machine machine;
  if (!machine.Prepare()) return 1;
  EncodeReference warm, in_turn, paced;
  if (!warm.Prepare(1) || !in_turn.Prepare(kCameras) || !paced.Prepare(kCameras)) {
    std::fprintf(stderr, "the server's encoders could not be opened\n");
    return 1;
  }
  bench::PrintFigure("live: one encode of camera 1's pictures, one warm encoder, ms", warm.Run(std::atomic<bool>{true}, 600) * 1e3, "no aim", 3);

  Series all{"live: frames received / recorded, 1 viewer of 16 cameras", "aim: at least 0.8"};
  Series one{"live: frames received / recorded, 1 viewer of camera 1", "aim: at least 0.8"};
  Series eight{"live: frames received / recorded, the lowest of 8 viewers of 16 cameras", "aim: each at least 0.8"};
  Series cpu{"live: server CPU per delivered frame / one encode, 63 viewers of 16 cameras", "no aim", 4};
  Series cpu_hot{"live: server CPU per delivered frame / one encode back to back, 63 viewers of 16 cameras", "no aim",
                 4};
  Series cpu8{"live: server CPU per delivered frame / one encode, 8 viewers of 16 cameras", "no aim", 4};
  Series encodes{"live: one encode per frame handed out, the 16 cameras' encoders in turn, ms", "no aim"};
  Series encodes_hot{"live: one encode back to back, the 16 cameras' encoders in turn, ms", "no aim"};
  Series single{"live: server CPU per delivered frame, 1 viewer of 16 cameras, ms", "no aim"};
  Series many{"live: server CPU per delivered frame, 63 viewers of 16 cameras, ms", "no aim", 4};
  Series fan{"live: server CPU per delivered frame, 63 viewers / 1 viewer of 16 cameras", "aim: at most 0.05", 4};
  Series single_apart{"live: server CPU per delivered frame, 1 viewer of 16 cameras measured on its own, ms", "no aim"};
  Series fan_apart{"live: server CPU per delivered frame, 63 viewers / 1 viewer of 16 cameras, measured one after the other",
                   "no aim", 4};
  Series play{"live: recorded seconds played per wall second, remote playback of 16 cameras", "aim: at least 1.0"};
  bool measured = true;  // a viewer that could not log in measured nothing
  {
    Recorder recorder(machine.port);
    if (!recorder.Start()) {
      std::fprintf(stderr, "the recorder's server did not come to listen\n");
      return 1;
    }
    for (int r = 1; r <= rounds; ++r) {
      LiveResult a = MeasureLive(machine.port, recorder.server(), 1, kAllCameras, ms);
      std::printf("round %d: 1 viewer of 16 cameras: %.1f frames/s received, %.1f recorded\n", r, a.received_rate,
                  a.recorded_rate);
      all.Add(r, a.lowest);
      LiveResult b = MeasureLive(machine.port, recorder.server(), 1, 0x1, ms);
      std::printf("round %d: 1 viewer of camera 1: %.1f frames/s received, %.1f recorded\n", r, b.received_rate,
                  b.recorded_rate);
      one.Add(r, b.lowest);
      LiveResult c = MeasureLive(machine.port, recorder.server(), 8, kAllCameras, ms);
      std::printf("round %d: 8 viewers of 16 cameras: lowest %.1f frames/s received, %.1f recorded\n", r,
                  c.received_rate, c.recorded_rate);
      eight.Add(r, c.lowest);
      // The reference in the same seconds, on a thread of its own: the
      // machine's neighbours slow both alike.
      LiveResult d =
          MeasureLive(machine.port, recorder.server(), kManyViewers, kAllCameras, ms, &in_turn, &paced);
      const double encode = paced.seconds();
      const double encode_hot = in_turn.seconds();
      encodes.Add(r, encode * 1e3);
      encodes_hot.Add(r, encode_hot * 1e3);
      cpu8.Add(r, c.delivered && encode > 0 ? c.server_cpu.total() / double(c.delivered) / encode : 0);
      std::printf("round %d: 63 viewers of 16 cameras: lowest %.1f frames/s received, %.1f recorded, %llu delivered, "
                  "server CPU %.1f us per delivered frame (%.0f%% in the kernel)\n",
                  r, d.received_rate, d.recorded_rate, static_cast<unsigned long long>(d.delivered),
                  d.delivered ? d.server_cpu.total() / double(d.delivered) * 1e6 : 0.0,
                  d.server_cpu.total() > 0 ? 100 * d.server_cpu.kernel / d.server_cpu.total() : 0.0);
      cpu.Add(r, d.delivered && encode > 0 ? d.server_cpu.total() / double(d.delivered) / encode : 0);
      // One viewer and 63 side by side, in turns, the first kind going round.
      const FanResult e = MeasureFan(machine.port, recorder.server(), kManyViewers, kAllCameras, 2 * ms, 400, r);
      single.Add(r, e.OneFrame() * 1e3);
      many.Add(r, e.ManyFrame() * 1e3);
      fan.Add(r, e.OneFrame() > 0 ? e.ManyFrame() / e.OneFrame() : 0);
      const double per_single = a.delivered ? a.server_cpu.total() / double(a.delivered) : 0;
      const double per_many = d.delivered ? d.server_cpu.total() / double(d.delivered) : 0;
      single_apart.Add(r, per_single * 1e3);
      fan_apart.Add(r, per_single > 0 ? per_many / per_single : 0);
      cpu_hot.Add(r, d.delivered && encode_hot > 0 ? d.server_cpu.total() / double(d.delivered) / encode_hot : 0);
      measured = measured && a.measured && b.measured && c.measured && d.measured && e.measured;
    }
  }
  if (!machine.MoveRingOn()) {
    std::fprintf(stderr, "the ring could not be moved on to its next box\n");
    return 1;
  }
  {
    // Started again, the recorder records in the next box; the one it
    // recorded so far is closed.
    Recorder recorder(machine.port);
    if (!recorder.Start()) {
      std::fprintf(stderr, "the recorder's server did not come to listen again\n");
      return 1;
    }
    for (int r = 1; r <= rounds; ++r) {
      const std::optional<double> rate = MeasurePlayback(machine.port, uint32_t(r - 1) * 1000, ms);
      measured = measured && rate.has_value();
      play.Add(r, rate.value_or(0));
    }
  }
  all.PrintMedian();
  one.PrintMedian();
  eight.PrintMedian();
  fan.PrintMedian();
  single.PrintMedian();
  many.PrintMedian();
  single_apart.PrintMedian();
  fan_apart.PrintMedian();
  cpu.PrintMedian();
  cpu_hot.PrintMedian();
  cpu8.PrintMedian();
  encodes.PrintMedian();
  encodes_hot.PrintMedian();
  play.PrintMedian();
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  if (!measured) {
    std::fprintf(stderr, "a round could not be measured (see above): its figures are not the recorder's\n");
    return 1;
  }
  return 0;
}
