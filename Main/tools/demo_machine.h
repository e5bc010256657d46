#pragma once
// A demo machine root for the recorder on the simulated board, and a summary
// of what the recorder stored there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"

namespace dvr::tools {

struct DemoOptions {
  int cameras = 16;            // enabled cameras (1-16)
  int captureRate = 5;         // frames per second per camera
  int liveLayout = 3;          // division kind 0-8 (3: 16 panes)
  bool server = true;          // start and feed the network server
  uint32_t serverPort = 0;     // TCP port of the server (P and P + 1); 0 keeps the default
  std::vector<char> drives = {'D', 'E'};  // recording drives, one box each
  uint32_t boxesPerDrive = 1;
  // Cameras (1-16) whose sound is recorded from the audio board, 8000 Hz,
  // level threshold 10; the first of them records on loud sound only
  // (audio detection around the clock), so that its sound raises events.
  std::vector<int> audioCameras = {1, 2};
  // Cameras (1-16) recorded otherwise than in Motion JPEG at 352 x 240: the
  // codec kind (0 MJPG, 1 Advanced MPEG4) and the picture size (0 full, 1
  // half height, 2 quarter).
  struct CameraLook {
    int camera = 1;
    uint8_t codec = 0;
    uint8_t pictureSize = 2;
  };
  std::vector<CameraLook> looks;
};

// The demo's scenario: a tone on the first sound camera, noise on the second.
std::string DemoScenario(const DemoOptions& options);
// Where the demo setup leaves that scenario in the machine root.
std::filesystem::path DemoScenarioPath();

// Prepares the machine root of DVR_ROOT: drive folders, the settings, the
// motion settings file and the recording store (made by the store's own
// preparation). An existing store is kept; only the settings are rewritten.
Status PrepareDemoMachine(const DemoOptions& options);

struct StoreSummary {
  uint32_t boxes = 0;       // boxes in the ring
  uint32_t usedBoxes = 0;   // boxes holding frames
  std::array<uint64_t, 16> frames{};
  std::array<uint8_t, 16> events{};  // event bits seen per camera
  uint64_t totalFrames = 0;
  // Sound files in the boxes, per camera: file sets, seconds of sound.
  std::array<uint32_t, 16> soundFiles{};
  std::array<double, 16> soundSeconds{};
  std::vector<std::string> logLines;  // today's event log file
  std::string autoExcute;
};
Status SummariseStore(StoreSummary* out);
std::string FormatSummary(const StoreSummary& s);

}  // namespace dvr::tools
