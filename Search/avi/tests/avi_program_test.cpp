// End to end: a box recorded by the real recorder (<build>/suite/Main/Main,
// offscreen, on the demo machine's simulated board, two cameras recording
// the simulated audio board's sound) is exported with its audio files;
// ffprobe and ffmpeg read every file, and the sound track holds the samples
// sox reads from the recorder's sound files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "avi_converter.h"
#include "avi_fixture.h"
#include "demo_machine.h"
#include "drives/test_root.h"
#include "process/spawn.h"
#include "testing/tool_output.h"

namespace dvr::avi {
namespace {

namespace fs = std::filesystem;

fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class Done final : public backup::IBackupProgress {
 public:
  void OnProgress(int) override {}
  void OnAfterBackup() override {}
  void OnComplete(const Status& s) override {
    std::lock_guard lock(mu);
    result = s;
    done = true;
  }
  bool finished() {
    std::lock_guard lock(mu);
    return done;
  }
  std::mutex mu;
  Status result;
  bool done = false;
};

// The recorder's box on D: with the most index entries, and its entries.
fs::path RecordedIndex(const fs::path& imagebox, uint32_t* entries) {
  fs::path best;
  *entries = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(imagebox, ec)) {
    if (e.path().extension() != ".IDX") continue;
    std::ifstream in(e.path(), std::ios::binary);
    IdxEntry entry{};
    uint32_t n = 0;
    in.seekg(kBoxHeaderSize);
    while (in.read(reinterpret_cast<char*>(&entry), sizeof entry) && entry.time.wYear != 0) ++n;
    if (n > *entries) {
      *entries = n;
      best = e.path();
    }
  }
  return best;
}

// The samples of a recorded sound file (a WAVE file), as sox reads them.
testing::Bytes RecordedSamples(const fs::path& wave, const fs::path& raw) {
  dvr::testing::ToolOutput("sox -t wav '" + wave.string() + "' -t raw -e unsigned -b 8 '" + raw.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The exported track is recorded files whole, in order, with 0x80 silence
// (whole units of 1,024 bytes) before and between them; files recorded
// outside the video's time may be left out, but one at least is in.
bool HoldsRecordedSound(const testing::Bytes& track, const std::vector<testing::Bytes>& recorded) {
  size_t at = 0, used = 0;
  for (const testing::Bytes& r : recorded) {
    const auto found = std::search(track.begin() + std::ptrdiff_t(at), track.end(), r.begin(), r.end());
    if (found == track.end()) continue;
    const size_t from = size_t(found - track.begin());
    const bool silent =
        std::all_of(track.begin() + std::ptrdiff_t(at), found, [](uint8_t b) { return b == 0x80; });
    if ((from - at) % 1024 != 0 || !silent) return false;
    at = from + r.size();
    ++used;
  }
  return used > 0 && at == track.size();
}

TEST(AviProgram, TheRecordersBoxWithSoundExports) {
  if (!testing::HaveTools()) GTEST_SKIP() << "ffprobe, ffmpeg, soxi and compare are needed";
  const fs::path main = BinaryDir() / "suite" / "Main" / "Main";
  ASSERT_TRUE(fs::exists(main)) << main;
  dvr::testing::ScopedMachineRoot root;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  tools::DemoOptions o;
  o.cameras = 2;
  o.server = false;
  o.drives = {'D'};
  o.audioCameras = {1, 2};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  // The demo's sound on the simulated audio board: a tone on camera 1
  // (recorded while loud), noise on camera 2 (recorded around the clock).
  const fs::path scenario = root.path() / "scenario.txt";
  std::ofstream(scenario) << tools::DemoScenario(o);
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  const fs::path imagebox = root.path() / "drives" / "D" / "Imagebox";
  pid_t pid = 0;
  ASSERT_TRUE(SpawnProgram(main, {}, {}, &pid).ok());
  ::unsetenv("DVR_SCENARIO");
  uint32_t entries = 0;
  // A few seconds of both cameras.
  const bool recorded = WaitFor(
      [&] {
        RecordedIndex(imagebox, &entries);
        return entries >= 2 * 5 * 8;
      },
      180000);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
  ASSERT_TRUE(recorded) << entries << " entries";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const fs::path index = RecordedIndex(imagebox, &entries);
  fs::path box = index;
  box.replace_extension(".BOX");
  const std::string number = index.stem().string().substr(3);  // "IMG%05d"
  std::vector<fs::path> audio;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(imagebox / number, ec)) audio.push_back(e.path());
  OwnCodecSlots codecs;
  CAviConverter c(box, index, codecs);
  ASSERT_TRUE(c.indexStatus()) << c.indexStatus().message();
  ConvertSettings s;
  s.allChannels = true;
  s.folder = root.path() / "out";
  fs::create_directories(s.folder);
  s.stem = (s.folder / index.stem()).string();
  s.audio = audio;
  Done done;
  ASSERT_TRUE(c.Start(s, &done));
  ASSERT_TRUE(WaitFor([&] { return done.finished(); }, 180000));
  ASSERT_TRUE(c.WaitForThread(60000));
  ASSERT_TRUE(done.result.ok()) << done.result.message();
  EXPECT_EQ(c.skipped(), 0u);
  // One file for each camera the recorder stored pictures of, each with the
  // camera's recorded sound.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(s.folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  const auto probed = testing::ProbeAvis(files);
  const auto sounds = testing::ExtractSounds(files, root.path());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].filename().string();
    EXPECT_TRUE(name.starts_with(index.stem().string() + "_MJPG_") && name.ends_with("CH_000.AVI")) << name;
    const auto& p = probed[i];
    EXPECT_EQ(p.codecTag, "MJPG") << name;
    EXPECT_GT(p.packets, 10) << name;
    EXPECT_EQ(testing::KeyFlagMismatch(files[i]), "") << name;
    EXPECT_EQ(p.firstType, "I") << name;
    EXPECT_EQ(p.decodedFrames, p.packets) << name;
    EXPECT_EQ(p.decodeErrors, "") << name;
    EXPECT_EQ(p.decodedSize, "352x240") << name;
    ASSERT_TRUE(p.hasAudio) << name;
    EXPECT_EQ(sounds[i].format, "8000 1 8") << name;
    // The recorder's sound files of the camera, as sox reads them, in order.
    const int camera = std::stoi(name.substr(name.size() - 12, 2)) - 1;
    std::vector<testing::Bytes> recorded;
    for (const fs::path& f : audio) {
      const std::string n = f.filename().string();
      if (f.extension() != ".BOX" || std::stoi(n.substr(6, 2)) != camera) continue;
      recorded.push_back(RecordedSamples(f, root.path() / (n + ".u8")));
      EXPECT_FALSE(recorded.back().empty()) << n;
    }
    ASSERT_FALSE(recorded.empty()) << name;
    EXPECT_TRUE(HoldsRecordedSound(sounds[i].samples, recorded))
        << name << ": " << sounds[i].samples.size() << " bytes exported";
  }
}

}  // namespace
}  // namespace dvr::avi
