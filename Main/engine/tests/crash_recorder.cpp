// A recorder without its console, for the crash test: sixteen cameras of the
// simulated board (installed as the recorder's start installs it, on real
// time) recorded through the real engine and store into the boxes of
// DVR_ROOT, until it is killed, or, on SIGTERM, until it has stopped and
// closed the box as the recorder does.
//
//   engine_crash_recorder <data bytes per box> <index bytes per box>
//
// The ring state is kept in "ring.bin" in the machine root. It prints
// "recording" once every capture thread runs, and the store's log lines.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "board/director_factory.h"
#include "device_manager.h"
#include "drives/drive_map.h"
#include "hardware/machine_hardware.h"
#include "store/box_list.h"

namespace {

volatile std::sig_atomic_t g_end = 0;
void OnTerm(int) { g_end = 1; }

class RingFile final : public dvr::RingStateFile {
 public:
  explicit RingFile(std::filesystem::path file) : file_(std::move(file)) {}
  dvr::Status Save(const dvr::ImageboxInfo& info) override { return dvr::WriteFileAtomic(file_, &info, sizeof info); }

 private:
  std::filesystem::path file_;
};

// Everything the engine has to say goes to the standard output, one line each.
class PrintingOwner final : public dvr::engine::EngineOwner {
 public:
  void PostRecordEvent(uint32_t, int64_t) override {}
  void Log(int, int) override {}
  void ShowMessage(std::string_view text) override { Print("message", text); }
  void LogText(std::string_view text) override { Print("log", text); }

 private:
  void Print(const char* kind, std::string_view text) {
    std::lock_guard g(mu_);
    std::printf("%s: %.*s\n", kind, static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  }
  std::mutex mu_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace dvr;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <data bytes> <index bytes>\n", argv[0]);
    return 2;
  }
  std::signal(SIGTERM, OnTerm);
  const std::filesystem::path root = MachineRoot();
  auto settings = std::make_unique<SetupRecords>();
  settings->common.videoStandard = 0;  // NTSC
  for (int k = 0; k < 16; ++k) {
    CameraInfo& c = settings->camera[k];
    c.enabled = 1;
    c.captureRate = c.recordRate = 7;  // a converter group's 30 frames a second
    c.preEventFrames = c.postEventFrames = 1;
    c.pictureSize = 2;  // 352 x 240
    c.quality = 25;
    c.codec = static_cast<uint8_t>(k % 2);  // motion JPEG and MPEG-4
    std::memset(c.schedule, 1, sizeof c.schedule);
    std::snprintf(c.title, sizeof c.title, "Camera %d", k + 1);
  }
  DirectoryStorePaths paths(root);
  RingFile ring(root / "ring.bin");
  engine::CDeviceManager::StartContext ctx;
  ctx.channelCount = 16;
  ctx.boxes.geometry = BoxGeometry{static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)),
                                   static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))};
  {
    std::FILE* f = std::fopen((root / "ring.bin").c_str(), "rb");
    if (!f || std::fread(&ctx.boxes.info, sizeof ctx.boxes.info, 1, f) != 1) {
      std::fprintf(stderr, "no ring state in %s\n", root.c_str());
      return 2;
    }
    std::fclose(f);
  }
  if (const Status s = ReadBoxList(paths, &ctx.boxes.boxList); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 2;
  }
  settings->imagebox = ctx.boxes.info;

  hardware::InstallMachineHardware();  // the simulated board, as the recorder's start installs it
  board::DirectorRef director = board::CreateDirector();
  if (!director.ok()) return 3;
  PrintingOwner owner;
  engine::CDeviceManager::Services services{RealClock(), owner, *settings, *director, board::GetBoardType(),
                                            board::GetPciNumber(), paths, ring, 0, {}};
  auto engine = std::make_unique<engine::CDeviceManager>(services);
  if (!engine->FindBoards() || !engine->OpenBoardDriver() || !engine->StartAudio(std::move(ctx)) ||
      !engine->StartVideo() || !engine->captureRunning())
    return 4;
  std::printf("recording\n");
  std::fflush(stdout);
  while (!g_end) ::usleep(20000);
  engine->StopCaptureThreads();
  engine.reset();  // closes the box and keeps the ring state
  std::printf("closed\n");
  return 0;
}
