// Records 16 cameras at D1 (704 x 480) and full capture rate on a simulated
// TORVA200 board (8 groups of two cameras, 15 fps each) through the whole
// engine: board layer, capture threads, pipeline, encoder and store. Prints
// the capture threads' CPU time per recorded frame as a ratio to the
// encode-only CPU time per frame of the same simulated pictures measured in
// this run, and the frames per second the engine sustained. The encoder's own
// share is printed apart: encoding under 16 busy threads costs more than the
// same encode alone.
//
//   engine_bench [frames per camera=60] [quality=25]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "board/director_factory.h"
#include "codec/velmar_codec.h"
#include "device_manager.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "picture.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"

namespace {

using namespace dvr;
using namespace dvr::engine;

constexpr int kW = 704, kH = 480;

uint64_t CpuNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Encode-only cost of the simulated cameras' pictures: one encoder per
// camera, each picture drawn (not timed) just before it is encoded, as the
// board hands them to the engine.
double EncodeOnlyNsPerFrame(int per_camera, int quality) {
  std::vector<EncoderHandle> enc;
  for (int c = 0; c < 16; ++c) {
    enc.emplace_back(CreateEncoder(1));
    enc.back()->SetOption(15);
    enc.back()->Open(kW, kH, quality, kPictureUyvy, 1);
  }
  std::vector<uint8_t> picture(size_t{kW} * kH * 2), out(500'000);
  uint64_t busy = 0;
  for (int t = 0; t < per_camera; ++t) {
    for (int c = 0; c < 16; ++c) {
      sim::PictureRow row;
      row.camera = c + 1;
      row.frame = t;
      row.ms = t * 66;
      sim::DrawCameraPicture(row, kW, kH, picture.data());
      uint32_t size = 0;
      uint8_t key = 0;
      const uint64_t from = CpuNs(CLOCK_THREAD_CPUTIME_ID);
      const int token = enc[c]->Encode(picture.data(), out.data(), out.size(), &size, &key, 0);
      enc[c]->EndEncode(token);
      busy += CpuNs(CLOCK_THREAD_CPUTIME_ID) - from;
    }
  }
  return double(busy) / (16.0 * per_camera);
}

class Owner final : public EngineOwner {
 public:
  void PostRecordEvent(uint32_t, int64_t) override {}
  void Log(int, int) override {}
  void ShowMessage(std::string_view text) override { std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data()); }
};

class Ring final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

uint64_t RecordedFrames(const DirectoryStorePaths& paths, const Ring& ring) {
  std::vector<BoxListEntry> list;
  if (!ReadBoxList(paths, &list).ok()) return 0;
  uint64_t n = 0;
  for (uint32_t p = 0; p < ring.info.boxCount; ++p) {
    BoxFileHeader head{};
    std::ifstream in(paths.Map(NamesOfBox(list[p]).index), std::ios::binary);
    in.read(reinterpret_cast<char*>(&head), sizeof head);
    n += head.recordCount;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int per_camera = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 25;

  // The reference is measured before and after the engine run (the machine's
  // speed drifts), and their mean taken.
  double encode_ns = EncodeOnlyNsPerFrame(per_camera, quality);

  char tmpl[] = "/tmp/engine-bench-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  ::setenv("DVR_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root / "drives" / "C" / "WINDOWS");
  int rc = 0;
  {
    VirtualClock clock;
    auto scenario = std::make_shared<sim::Scenario>();
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva200};
    hardware::SimulatedMachine devices(clock, fitted, scenario);
    devices.Install();
    sim::PciMachine* machine = devices.pci().get();
    board::ResetBoardLayerForTest(nullptr);

    DirectoryStorePaths paths(root);
    Ring ring;
    const BoxGeometry geometry{64u << 20, kBoxHeaderSize + 32u * 8192};
    CFileMaker maker(paths, ring, geometry);
    if (!maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok() ||
        !maker.MakeBoxes({uint32_t(per_camera * 16 * 60 / (64 << 10) + 2)}).ok()) {
      std::fprintf(stderr, "could not prepare the boxes\n");
      return 1;
    }
    auto settings = std::make_unique<SetupRecords>();
    for (int k = 0; k < 16; ++k) {
      CameraInfo& c = settings->camera[k];
      c.enabled = 1;
      c.captureRate = 15;
      c.recordRate = 15;
      c.preEventFrames = 1;
      c.quality = static_cast<uint8_t>(quality);
      c.codec = 1;
      c.pictureSize = 0;  // D1
      std::memset(c.schedule, 1, sizeof c.schedule);
    }
    Owner owner;
    board::DirectorRef d = board::CreateDirector();
    CDeviceManager::Services services{clock, owner, *settings, *d, board::GetBoardType(), board::GetPciNumber(),
                                      paths, ring, 0, {}};
    auto engine = std::make_unique<CDeviceManager>(services);
    CDeviceManager::StartContext ctx;
    ctx.boxes.info = ring.info;
    ctx.boxes.geometry = geometry;
    (void)ReadBoxList(paths, &ctx.boxes.boxList);
    if (!engine->FindBoards() || !engine->OpenBoardDriver() || !engine->StartAudio(std::move(ctx)) ||
        !engine->StartVideo() || !engine->captureRunning()) {
      std::fprintf(stderr, "engine did not start\n");
      return 1;
    }
    // The first frames of each camera fill its pre-record ring and are not recorded.
    const uint64_t target = uint64_t(16) * (per_camera + 12);
    const auto t0 = std::chrono::steady_clock::now();
    while (engine->FramesCaptured() < target) {
      clock.Advance(4);
      machine->SyncWithClock();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t cpu = engine->CaptureCpuNs();
    const uint64_t in_encoder = engine->pipeline().EncodeCpuNs();
    const uint64_t captured = engine->FramesCaptured();
    engine->StopCaptureThreads();
    engine.reset();
    const uint64_t recorded = RecordedFrames(paths, ring);
    devices.Uninstall();
    board::ResetBoardLayerForTest(nullptr);
    encode_ns = (encode_ns + EncodeOnlyNsPerFrame(per_camera, quality)) / 2;

    if (recorded == 0) {
      std::fprintf(stderr, "nothing recorded\n");
      rc = 1;
    } else {
      const double per_frame = double(cpu) / recorded;
      std::printf("16 cameras D1, 15 fps each, quality %d\n", quality);
      std::printf("encode only:      %.2f ms CPU per frame\n", encode_ns / 1e6);
      std::printf("engine:           %.2f ms CPU per recorded frame (%llu captured, %llu recorded)\n",
                  per_frame / 1e6, (unsigned long long)captured, (unsigned long long)recorded);
      std::printf("  of which in the encoder: %.2f ms; the rest of the engine: %.2f ms\n", in_encoder / 1e6 / recorded,
                  (double(cpu) - double(in_encoder)) / 1e6 / recorded);
      std::printf("ratio engine/encode: %.2f\n", per_frame / encode_ns);
      std::printf("sustained: %.1f recorded frames/s (%.1f s)\n", recorded / wall, wall);
    }
  }
  std::filesystem::remove_all(root);
  return rc;
}
