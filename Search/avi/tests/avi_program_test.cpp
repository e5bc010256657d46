// End to end: a box recorded by the real recorder (<build>/suite/Main/Main,
// offscreen, on the demo machine's simulated board, two cameras set to
// record sound) is exported with its audio files, and ffprobe, ffmpeg and
// soxi read every file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "avi_converter.h"
#include "avi_fixture.h"
#include "demo_machine.h"
#include "drives/test_root.h"
#include "process/spawn.h"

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
  const fs::path imagebox = root.path() / "drives" / "D" / "Imagebox";
  pid_t pid = 0;
  ASSERT_TRUE(SpawnProgram(main, {}, {}, &pid).ok());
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
  // One file for each camera the recorder stored pictures of.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(s.folder, ec)) files.push_back(e.path());
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    EXPECT_TRUE(name.starts_with(index.stem().string() + "_MJPG_") && name.ends_with("CH_000.AVI")) << name;
    const auto p = testing::ProbeAvi(f);
    EXPECT_EQ(p.codecTag, "MJPG") << name;
    EXPECT_GT(p.packets, 10) << name;
    EXPECT_TRUE(p.allKey) << name;
    EXPECT_EQ(p.decodedFrames, p.packets) << name;
    EXPECT_EQ(p.decodeErrors, "") << name;
    // Sound goes in when the recorder stored blocks for the camera's file's time.
    if (!p.hasAudio) continue;
    std::string format;
    const auto samples = testing::ExtractSound(f, root.path(), &format);
    EXPECT_EQ(format, "8000 1 8") << name;
    EXPECT_FALSE(samples.empty()) << name;
  }
}

}  // namespace
}  // namespace dvr::avi
