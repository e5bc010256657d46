// Pictures the recorder's own live view shows, as a person at its screen sees
// them: the real recorder on an X server (Xvfb, 1024 x 768 x 24), one camera
// capturing 30 frames a second in one pane, at normal and at double size.
// The simulated camera draws its frame counter into every picture; this
// process reads the screen over and over (the part of the live pane that
// holds the counter) and counts the different pictures that appear. The
// reference is what the recorder records of that camera in the same seconds
// (every captured frame: its record rate is its capture rate), read back
// from its box indexes.
//
// Figure per mode and round: pictures shown per second / frames captured per
// second, aim at least 0.9; for context the screen reads per second (they
// must come well faster than the pictures) and the pictures a read found
// skipped (shown too briefly to be seen, or never shown).
//
// Usage: live_view_bench [rounds=3] [seconds per round=8]
// It runs itself on an X server of its own (scripts/xvfb_run.sh).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_root.h"
#include "demo_machine.h"
#include "figure.h"
#include "picture.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "recorded_frames.h"
#include "settings/setup_store.h"
#include "windows/main_layout.h"

using namespace dvr;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kCaptureRate = 30;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A demo machine root of its own: camera 1 alone at 30 frames a second,
// recorded around the clock at that rate, in one pane; no server, no sound.
struct Machine {
  bench::BenchRoot root;

  bool Prepare(bool double_size) {
    if (!root.Make("live_view_bench")) return false;
    tools::DemoOptions o;
    o.cameras = 1;
    o.captureRate = kCaptureRate;
    o.liveLayout = 0;
    o.server = false;
    o.drives = {'D'};
    o.audioCameras = {};
    const Status s = tools::PrepareDemoMachine(o);
    if (!s.ok()) {
      std::fprintf(stderr, "demo machine: %s\n", s.message().c_str());
      return false;
    }
    ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
    CommonInfo c{};
    if (!f.GetStruct(kSetupSection, kCommonInfoKey, &c, sizeof c)) return false;
    c.overlayDouble = double_size ? 1 : 0;
    c.showTitles = 0;  // nothing over the counter
    c.showEventIcon = 0;
    return f.WriteStruct(kSetupSection, kCommonInfoKey, &c, sizeof c).ok();
  }
};

// The part of the screen that holds the live pane's counter, read over and
// over; the counter is read as the simulated board's own tools read it.
class PaneReader {
 public:
  bool Open() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const console::Rect lv = console::LiveViewRect(false, false, kScreenW, kScreenH);
    pane_ = lv;
    // The counter's glyph rows lie in the top fifth of the picture, its
    // digits in the left 83 per cent.
    readW_ = pane_.width * 83 / 100 & ~1;
    readH_ = pane_.height / 5;
    uyvy_.assign(static_cast<size_t>(pane_.width) * pane_.height * 2, 0x80);
    return true;
  }
  ~PaneReader() {
    if (conn_) xcb_disconnect(conn_);
  }
  // The frame counter on the screen now (none when it cannot be read).
  std::optional<int64_t> Read() {
    const xcb_get_image_cookie_t c = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(pane_.x),
                                                   int16_t(pane_.y), uint16_t(readW_), uint16_t(readH_), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(xcb_get_image_reply(conn_, c, nullptr), &std::free);
    if (!r || xcb_get_image_data_length(r.get()) < readW_ * readH_ * 4) return std::nullopt;
    const uint8_t* p = xcb_get_image_data(r.get());
    // Luma only (the digits are white on black).
    for (int y = 0; y < readH_; ++y) {
      uint8_t* out = &uyvy_[static_cast<size_t>(y) * pane_.width * 2];
      for (int x = 0; x < readW_; ++x, p += 4) out[2 * x + 1] = static_cast<uint8_t>(16 + (p[2] * 66 + p[1] * 129 + p[0] * 25) / 256);
    }
    const auto stamp = sim::ReadFrameStamp(uyvy_.data(), pane_.width, pane_.height);
    if (!stamp || stamp->camera != 1) return std::nullopt;
    return stamp->frame;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  console::Rect pane_;
  int readW_ = 0, readH_ = 0;
  std::vector<uint8_t> uyvy_;
};

class Recorder {
 public:
  ~Recorder() { Stop(); }
  bool Start() {
    const Status s = SpawnProgram(DVR_MAIN_PROGRAM, {}, {}, &pid_);
    if (!s.ok()) std::fprintf(stderr, "Main: %s\n", s.message().c_str());
    return s.ok();
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto end = SteadyClock::now() + std::chrono::seconds(60);
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (SteadyClock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20000);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Round {
  double shown = 0, recorded = 0, reads = 0, skipped = 0;
};

// Reads the screen for `seconds`: the different pictures seen, the reads,
// the counter steps a read found missing (for a camera at the board's full
// rate each picture's counter is one more than the last).
Round Measure(PaneReader& reader, int seconds) {
  Round r;
  const int64_t from = bench::NowStampMs();
  const auto start = SteadyClock::now(), end = start + std::chrono::seconds(seconds);
  std::optional<int64_t> last;
  uint64_t shown = 0, reads = 0, skipped = 0;
  while (SteadyClock::now() < end) {
    const std::optional<int64_t> now = reader.Read();
    ++reads;
    if (!now || now == last) continue;
    if (last && *now > *last + 1) skipped += *now - *last - 1;
    if (last) ++shown;  // the first one was on the screen before the window opened
    last = now;
  }
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const int64_t to = bench::NowStampMs();
  r.shown = shown / elapsed;
  r.reads = reads / elapsed;
  r.skipped = double(skipped);
  r.recorded = double(bench::Recorded(from, to)[0]) / (double(to - from) / 1000.0);
  return r;
}

bool RunMode(bool double_size, int rounds, int seconds, bench::Rounds& figures) {
  Machine machine;
  if (!machine.Prepare(double_size)) return false;
  std::ofstream(tools::DemoScenarioPath(), std::ios::binary) << "# no sound, no events\n";
  setenv("DVR_SCENARIO", tools::DemoScenarioPath().c_str(), 1);
  PaneReader reader;
  if (!reader.Open()) {
    std::fprintf(stderr, "cannot read the X screen\n");
    return false;
  }
  Recorder recorder;
  if (!recorder.Start()) return false;
  // Until the pane shows the camera and the recorder records at its rate.
  const auto deadline = SteadyClock::now() + std::chrono::minutes(3);
  while (!reader.Read()) {
    if (SteadyClock::now() > deadline) {
      std::fprintf(stderr, "the live pane never showed camera 1\n");
      return false;
    }
    usleep(50000);
  }
  if (!bench::Settled()) {
    std::fprintf(stderr, "the recorder did not record\n");
    return false;
  }
  const std::string mode = double_size ? "double size" : "normal size";
  for (int i = 0; i < rounds; ++i) {
    const Round r = Measure(reader, seconds);
    figures.Add("live view, " + mode + ": pictures shown / frames captured, camera 1 at 30 fps",
                r.recorded > 0 ? r.shown / r.recorded : 0, "at least 0.9");
    figures.Add("live view, " + mode + ": pictures shown per second", r.shown, "no aim", 1);
    figures.Add("live view, " + mode + ": frames captured per second (recorded)", r.recorded, "no aim", 1);
    figures.Add("live view, " + mode + ": screen reads per second", r.reads, "no aim", 0);
    figures.Add("live view, " + mode + ": pictures missed between two reads", r.skipped, "no aim", 0);
    figures.NextRound();
  }
  recorder.Stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Always on an X server of its own, of the screen size the recorder is
  // made for (the pane is looked for where the main window puts it).
  if (!std::getenv("DVR_LIVE_VIEW_BENCH_SCREEN")) {
    setenv("DVR_LIVE_VIEW_BENCH_SCREEN", "1", 1);
    std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(DVR_XVFB_RUN)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("bash", args.data());
    std::perror("bash");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 8;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  bench::Rounds normal, doubled;
  const bool ok = RunMode(false, rounds, seconds, normal) && RunMode(true, rounds, seconds, doubled);
  normal.PrintMedians();
  doubled.PrintMedians();
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  return ok ? 0 : 1;
}
