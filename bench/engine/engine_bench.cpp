// The recording engine on a simulated TORVA200 board (8 converter groups),
// D1 (704 x 480) pictures, with 4, 8 and 16 cameras in one run.
//
// The board delivers as fast as it is asked: its virtual clock runs ahead
// only while the engine has taken what it delivered, so nothing paces the
// run but the engine. For each camera count it prints
//   - the engine's CPU per recorded frame: every capture thread's whole CPU
//     time, its wait for the board included, over the frames recorded;
//   - the encode-only cost of the same pictures in the same cache state:
//     threads that take the same board's pictures the same way and only
//     encode them, counted the same way (their whole CPU time, the wait for
//     the board included: on a virtual machine a thread's sleep and wake
//     costs tens of microseconds, which both sides pay for every frame);
//     the CPU of their encode calls alone is printed beside it;
//   - their ratio, the frames per second the engine recorded and the cores
//     it used, the simulator's share of the run's CPU and the capture
//     threads' wake-ups per frame.
// Each round prints its figures, then the median of the rounds follows.
//
//   engine_bench [frames per camera=300] [quality=25] [rounds=21] [camera counts=4,8,16]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/director_factory.h"
#include "codec/velmar_codec.h"
#include "device_manager.h"
#include "figure.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "slices.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "store/records.h"

namespace {

using namespace dvr;
using namespace dvr::engine;

constexpr int kW = 704, kH = 480;
constexpr int kGroups = 8;  // TORVA200: cameras k and k + 8 share converter k
constexpr int kWarmUpFrames = 20;  // per camera, before anything is measured

uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the threads of this process whose names start with `prefix` have
// used so far: CPU time (scheduler statistics, in ns) and voluntary context
// switches (the times they went to sleep and were woken).
struct ThreadUse {
  uint64_t cpu_ns = 0;
  uint64_t wakeups = 0;
};

ThreadUse ThreadsNamed(const std::string& prefix) {
  ThreadUse use;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind(prefix, 0) != 0) continue;
    uint64_t run_ns = 0;
    std::ifstream(task.path() / "schedstat") >> run_ns;
    use.cpu_ns += run_ns;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakeups += std::strtoull(line.c_str() + 24, nullptr, 10);
    }
  }
  return use;
}

class Owner final : public EngineOwner {
 public:
  void PostRecordEvent(uint32_t, int64_t) override {}
  void Log(int, int) override {}
  void ShowMessage(std::string_view text) override {
    std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data());
  }
};

class Ring final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

// Frames the store holds that were taken at or after `since` (local Unix ms),
// read from the boxes' indexes.
uint64_t RecordedFrames(const DirectoryStorePaths& paths, const Ring& ring, int64_t since) {
  std::vector<BoxListEntry> list;
  if (!ReadBoxList(paths, &list).ok()) return 0;
  uint64_t n = 0;
  for (uint32_t p = 0; p < ring.info.boxCount && p < list.size(); ++p) {
    std::ifstream in(paths.Map(NamesOfBox(list[p]).index), std::ios::binary);
    BoxFileHeader head{};
    in.read(reinterpret_cast<char*>(&head), sizeof head);
    in.seekg(kBoxHeaderSize);
    for (uint32_t i = 0; i < head.recordCount && in; ++i) {
      IdxEntry e{};
      in.read(reinterpret_cast<char*>(&e), sizeof e);
      if (in && UnixMsFromSystemTime(e.time) >= since) ++n;
    }
  }
  return n;
}

// Every camera shares its converter with one other, as 16 cameras do, so
// each delivers 15 frames a second however many there are: cameras k and
// k + 8 for k below half the count.
constexpr int kRate = 15;
std::vector<int> CamerasOf(int cameras) {
  std::vector<int> list;
  for (int k = 0; k < cameras / 2; ++k) list.push_back(k);
  for (int k = 0; k < cameras / 2; ++k) list.push_back(kGroups + k);
  return list;
}

// The simulated machine on a virtual clock that runs ahead only while the
// engine has taken what the board delivered, one frame per camera aside: the
// board delivers as fast as it is asked, and no faster. Once that far ahead,
// it waits until the engine has taken half of it, not for every frame (each
// wait puts the simulator to sleep and wakes it again). Frames the cameras'
// phases let a newer one replace are written off after a short real-time wait.
class PacedBoard {
 public:
  explicit PacedBoard(int cameras) : cameras_(CamerasOf(cameras)) {
    for (int k : cameras_) camera_bits_ |= 1u << k;
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva200};
    devices_ = std::make_unique<hardware::SimulatedMachine>(clock_, fitted, std::make_shared<sim::Scenario>());
    devices_->Install();
    machine_ = devices_->pci();
    board::ResetBoardLayerForTest(nullptr);
  }
  ~PacedBoard() {
    devices_->Uninstall();
    board::ResetBoardLayerForTest(nullptr);
  }
  VirtualClock& clock() { return clock_; }

  // Runs until `taken()` reaches `target`; returns the wall-clock seconds.
  template <typename Taken>
  double RunUntil(uint64_t target, Taken taken) {
    // Small steps: the engine takes a frame at the clock's time, and a frame
    // taken a step late could come before its camera's next recording is due.
    // The board's pump moves the clock itself while the engine keeps up, and
    // pauses when it has not taken what was delivered.
    constexpr int64_t step_ms = 4;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t most = int64_t(cameras_.size()), resume = most / 2;
    auto lead = [&] { return int64_t(Delivered()) - int64_t(taken()) - int64_t(written_off_.load()); };
    machine_->RunAhead(&clock_, step_ms, [&, held = false]() mutable {
      held = lead() >= (held ? resume + 1 : most);
      return !held;
    });
    uint64_t seen = taken();
    auto progress = t0;
    while (seen < target) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const auto now = std::chrono::steady_clock::now();
      if (const uint64_t n = taken(); n != seen) {
        seen = n;
        progress = now;
        if (lead() <= resume) machine_->Poke();
      } else if (now - progress > std::chrono::milliseconds(5) && machine_->Paused()) {
        written_off_ = Delivered() - seen;
        progress = now;
        machine_->Poke();
      }
    }
    machine_->RunAhead(nullptr, 0, {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

 private:
  // Frames the board has written so far: a D1 frame is two fields.
  uint64_t Delivered() {
    return machine_->DmaFramesOf(0, camera_bits_) / 2;
  }

  std::vector<int> cameras_;
  uint32_t camera_bits_ = 0;
  std::atomic<uint64_t> written_off_{0};  // read by the pump
  VirtualClock clock_;
  std::unique_ptr<hardware::SimulatedMachine> devices_;
  std::shared_ptr<sim::PciMachine> machine_;
};

struct Figures {
  double ns_per_frame = 0;  // the threads' whole CPU per recorded (engine) or encoded (reference) frame
  double encoder_ns = 0;    // of that, in the encoder
  double fps = 0;
  double cores = 0;
  double sim_share = 0;
  double sim_ns = 0;  // engine only: the simulator's CPU per frame taken
  double wakeups = 0;  // capture thread wake-ups per frame taken
  double recorded_share = 0;  // engine only: of the frames taken while measured, the share recorded
  bool ok = false;
};

// The engine takes `per_camera` frames of each camera, measured.
Figures RunEngine(const std::filesystem::path& root, int cameras, int per_camera, int quality) {
  Figures f;
  std::filesystem::remove_all(root / "drives");
  std::filesystem::create_directories(root / "drives" / "C" / "WINDOWS");
  PacedBoard board(cameras);
  DirectoryStorePaths paths(root);
  Ring ring;
  const BoxGeometry geometry{64u << 20, kBoxHeaderSize + 32u * 8192};
  CFileMaker maker(paths, ring, geometry);
  if (!maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok() ||
      !maker.MakeBoxes({uint32_t(uint64_t(per_camera + 20) * cameras * 60 / (64 << 10) + 2)}).ok()) {
    std::fprintf(stderr, "could not prepare the boxes\n");
    return f;
  }
  auto settings = std::make_unique<SetupRecords>();
  for (int k : CamerasOf(cameras)) {
    CameraInfo& c = settings->camera[k];
    c.enabled = 1;
    c.captureRate = kRate;
    c.recordRate = c.captureRate;
    c.preEventFrames = 1;
    c.quality = static_cast<uint8_t>(quality);
    c.codec = 1;
    c.pictureSize = 0;  // D1
    std::memset(c.schedule, 1, sizeof c.schedule);
  }
  Owner owner;
  board::DirectorRef d = board::CreateDirector();
  if (!d.ok()) return f;
  CDeviceManager::Services services{board.clock(), owner, *settings, *d, board::GetBoardType(), board::GetPciNumber(),
                                    paths, ring, 0, {}};
  auto engine = std::make_unique<CDeviceManager>(services);
  CDeviceManager::StartContext ctx;
  ctx.boxes.info = ring.info;
  ctx.boxes.geometry = geometry;
  (void)ReadBoxList(paths, &ctx.boxes.boxList);
  if (!engine->FindBoards() || !engine->OpenBoardDriver() || !engine->StartAudio(std::move(ctx)) ||
      !engine->StartVideo() || !engine->captureRunning()) {
    std::fprintf(stderr, "engine did not start\n");
    return f;
  }
  // The first frames of each camera fill its pre-record ring and are
  // recorded only as later ones come: measured once the rings are full, when
  // every frame taken has one recorded in turn.
  auto taken = [&] { return engine->FramesCaptured(); };
  board.RunUntil(uint64_t(cameras) * kWarmUpFrames, taken);
  const int64_t since = UnixMsFromSystemTime(board.clock().LocalTime());
  const uint64_t taken0 = taken(), encoder0 = engine->pipeline().EncodeCpuNs();
  const ThreadUse capture0 = ThreadsNamed("capture "), sim0 = ThreadsNamed("sim pci");
  const double cpu0 = ProcessCpuSeconds();
  const double wall = board.RunUntil(taken0 + uint64_t(cameras) * per_camera, taken);
  const double cpu = ProcessCpuSeconds() - cpu0;
  const ThreadUse capture1 = ThreadsNamed("capture "), sim1 = ThreadsNamed("sim pci");
  const uint64_t frames = taken() - taken0, in_encoder = engine->pipeline().EncodeCpuNs() - encoder0;
  engine->StopCaptureThreads();
  engine.reset();
  const uint64_t recorded = RecordedFrames(paths, ring, since);
  if (recorded == 0 || frames == 0) {
    std::fprintf(stderr, "nothing recorded\n");
    return f;
  }
  f.recorded_share = double(recorded) / double(frames);
  f.ns_per_frame = double(capture1.cpu_ns - capture0.cpu_ns) / double(recorded);
  f.encoder_ns = double(in_encoder) / double(recorded);
  f.fps = double(recorded) / wall;
  f.cores = cpu / wall;
  f.sim_share = double(sim1.cpu_ns - sim0.cpu_ns) / 1e9 / cpu;
  f.sim_ns = double(sim1.cpu_ns - sim0.cpu_ns) / double(frames);
  f.wakeups = double(capture1.wakeups - capture0.wakeups) / double(frames);
  f.ok = true;
  return f;
}

// The same board, the same pictures, taken the same way by one thread per
// camera; each only encodes what it takes.
Figures RunEncodeOnly(int cameras, int per_camera, int quality) {
  Figures f;
  PacedBoard paced(cameras);
  board::DirectorRef d = board::CreateDirector();
  if (!d.ok()) return f;
  board::CDirector& board = *d;
  board::SearchRecord found;
  board::DetailRecord detail;
  std::array<uint8_t, kCameras> formats{}, rates{};
  uint32_t open_formats[16] = {};
  for (int k : CamerasOf(cameras)) {
    formats[k] = 1;  // D1, both fields
    rates[k] = kRate;
    open_formats[k] = 1;
  }
  if (board.VeLTBDSearch(&found) != 0 || board.VeLTBDDetailInfo(0, &detail, 1, 0) != 0 ||
      board.BoardOpen(1, 0, open_formats) != 0 || board.BoardInit(0, 0) != 0) {
    return f;
  }
  const GroupLayout layout{int(board.i_GetMAX_INPUT_ADC()), int(board.i_GetMAX_CHANNEL()),
                           int(board.i_GetCHANNEL_PER_GROUP())};
  const SliceResult slices = ComputeChannelSlices(formats, rates, true, layout);
  for (int g = 0; g < layout.maxInputAdc; ++g) {
    const auto values = GroupSliceValues(g, slices.shares, formats, layout.maxInputAdc);
    board.CaptureGroupSliceCtrl(uint32_t(g), values.data());
  }
  if (board.CaptureVideoTransferON() != 0) return f;

  std::atomic<bool> run{true};
  std::atomic<uint64_t> taken{0}, encode_ns{0};
  std::vector<std::thread> threads;
  for (int k : CamerasOf(cameras)) {
    threads.emplace_back([&, k] {
      const std::string name = "encode " + std::to_string(k + 1);
      pthread_setname_np(pthread_self(), name.c_str());
      EncoderHandle enc(CreateEncoder(1));
      enc->SetOption(15);
      enc->Open(kW, kH, quality, kPictureUyvy, 1);
      std::vector<uint8_t> out(1 << 20);
      while (run) {
        uint8_t* picture = nullptr;
        if (board.LockWait4GetImageAddr(uint32_t(k), &picture, nullptr, nullptr, nullptr) != 0) continue;
        uint32_t size = 0;
        uint8_t key = 0;
        const uint64_t from = ThreadCpuNs();
        const int token = enc->Encode(picture, out.data(), out.size(), &size, &key, 0);
        enc->EndEncode(token);
        encode_ns += ThreadCpuNs() - from;
        board.UnLockWait4GetImageAddr(uint32_t(k));
        ++taken;
      }
    });
  }
  auto count = [&] { return taken.load(); };
  paced.RunUntil(uint64_t(cameras) * kWarmUpFrames, count);
  const uint64_t taken0 = taken, encode0 = encode_ns;
  const ThreadUse use0 = ThreadsNamed("encode ");
  paced.RunUntil(taken0 + uint64_t(cameras) * per_camera, count);
  const ThreadUse use1 = ThreadsNamed("encode ");
  const uint64_t measured = taken - taken0;
  f.ns_per_frame = double(use1.cpu_ns - use0.cpu_ns) / double(measured);
  f.encoder_ns = double(encode_ns - encode0) / double(measured);
  f.wakeups = double(use1.wakeups - use0.wakeups) / double(measured);
  run = false;
  for (int k : CamerasOf(cameras)) board.CancelLockWait4GetImageAddr(uint32_t(k));
  for (auto& t : threads) t.join();
  board.CaptureVideoTransferOFF();
  board.BoardClose();
  f.ok = measured > 0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int per_camera = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 25;
  // A round swings by 10-20% as the host's neighbours come and go: with nine the
  // median of 4 cameras still moved from 0.99 to 1.18 between runs, with 21 by 0.02.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
  char tmpl[] = "/tmp/engine-bench-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  ::setenv("DVR_ROOT", root.c_str(), 1);
  std::printf("TORVA200, D1 cameras, %d recorded frames per camera, quality %d, median of %d rounds, %u cores\n",
              per_camera, quality, rounds, std::thread::hardware_concurrency());
  std::vector<int> counts;
  for (const char* p = argc > 4 ? argv[4] : "4,8,16"; *p != 0;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    if (n >= 2 && n <= 16 && n % 2 == 0) counts.push_back(int(n));
    p = *end == ',' ? end + 1 : end;
  }
  int rc = 0;
  for (int cameras : counts) {
    // Engine runs alternate with reference runs (the machine's speed drifts);
    // each engine run is set against the mean of the references either side.
    const std::string n = "engine " + std::to_string(cameras) + " cameras: ";
    bench::Rounds figures;
    Figures before = RunEncodeOnly(cameras, per_camera, quality);
    for (int r = 0; r < rounds && before.ok; ++r, figures.NextRound()) {
      const Figures engine = RunEngine(root, cameras, per_camera, quality);
      const Figures after = RunEncodeOnly(cameras, per_camera, quality);
      if (!engine.ok || !after.ok) {
        before.ok = false;
        break;
      }
      const double reference = (before.ns_per_frame + after.ns_per_frame) / 2;
      const double encode_calls = (before.encoder_ns + after.encoder_ns) / 2;
      figures.Add(n + "encode-only CPU per frame, ms", reference / 1e6, "no aim", 3);
      figures.Add(n + "of which in the encode calls, ms", encode_calls / 1e6, "no aim", 3);
      figures.Add(n + "engine CPU per recorded frame, ms", engine.ns_per_frame / 1e6, "no aim", 3);
      figures.Add(n + "of which in the encoder, ms", engine.encoder_ns / 1e6, "no aim", 3);
      figures.Add(n + "engine CPU / encode-only CPU", engine.ns_per_frame / reference, "aim: at most 1.1");
      figures.Add(n + "engine CPU / the encode calls alone", engine.ns_per_frame / encode_calls, "no aim");
      figures.Add(n + "recorded frames per second", engine.fps, "no aim", 1);
      figures.Add(n + "cores used", engine.cores, "no aim", 1);
      figures.Add(n + "simulator share of the run's CPU", engine.sim_share, "aim: below 0.1", 3);
      figures.Add(n + "simulator CPU per frame / encode-only CPU", engine.sim_ns / reference, "no aim", 3);
      figures.Add(n + "capture thread wake-ups per frame", engine.wakeups, "aim: at most 2");
      figures.Add(n + "encode-only thread wake-ups per frame", after.wakeups, "no aim");
      figures.Add(n + "frames recorded / frames taken", engine.recorded_share, "no aim", 3);
      before = after;
    }
    if (!before.ok) {
      std::fprintf(stderr, "%d cameras: a run failed\n", cameras);
      rc = 1;
      continue;
    }
    figures.PrintMedians();
  }
  std::filesystem::remove_all(root);
  return rc;
}
