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
#include <optional>
#include <thread>

#include "audio/audio_records.h"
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

// Records with the real recorder on the demo machine of `o` (offscreen, the
// demo's sound scenario) until its box on D: holds `wanted` index entries;
// false when it did not, or did not end cleanly. The box's index path.
bool Record(const dvr::testing::ScopedMachineRoot& root, const tools::DemoOptions& o, uint32_t wanted,
            fs::path* index) {
  const fs::path main = BinaryDir() / "suite" / "Main" / "Main";
  EXPECT_TRUE(fs::exists(main)) << main;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  EXPECT_TRUE(tools::PrepareDemoMachine(o).ok());
  const fs::path scenario = root.path() / "scenario.txt";
  std::ofstream(scenario) << tools::DemoScenario(o);
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  const fs::path imagebox = root.path() / "drives" / "D" / "Imagebox";
  pid_t pid = 0;
  const bool spawned = SpawnProgram(main, {}, {}, &pid).ok();
  ::unsetenv("DVR_SCENARIO");
  if (!spawned) return false;
  uint32_t entries = 0;
  const bool recorded = WaitFor(
      [&] {
        RecordedIndex(imagebox, &entries);
        return entries >= wanted;
      },
      180000);
  ::kill(pid, SIGTERM);
  int status = 0;
  const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(recorded) << entries << " entries";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  *index = RecordedIndex(imagebox, &entries);
  return recorded && ended && !index->empty();
}

// The sound files the recorder kept beside the box of `index`.
std::vector<fs::path> SoundFilesOf(const fs::path& index) {
  const std::string number = index.stem().string().substr(3);  // "IMG%05d"
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(index.parent_path() / number, ec)) out.push_back(e.path());
  return out;
}

// Whether the box's pictures and its sound files' first and last blocks all
// fall in one minute of the clock.
bool WithinOneMinute(const fs::path& index) {
  std::vector<int64_t> minutes;
  auto minute = [](int year, int month, int day, int hour, int min) {
    return (((int64_t(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + min;
  };
  std::ifstream idx(index, std::ios::binary);
  idx.seekg(kBoxHeaderSize);
  IdxEntry e{};
  while (idx.read(reinterpret_cast<char*>(&e), sizeof e) && e.time.wYear != 0)
    minutes.push_back(minute(e.time.wYear, e.time.wMonth, e.time.wDay, e.time.wHour, e.time.wMinute));
  for (const fs::path& f : SoundFilesOf(index)) {
    if (f.extension() != ".INX") continue;
    audio::AudioIdxHeader h{};
    if (!std::ifstream(f, std::ios::binary).read(reinterpret_cast<char*>(&h), sizeof h)) return false;
    for (const audio::AudioTime& t : {h.firstBlock, h.lastBlock})
      minutes.push_back(minute(t.year, t.month, t.day, t.hour, t.minute));
  }
  return !minutes.empty() && std::all_of(minutes.begin(), minutes.end(), [&](int64_t m) { return m == minutes[0]; });
}

// Record() in a fresh root, made again while the recording straddles a turn
// of the minute: the export pairs sound with pictures by differences of their
// time numbers (the digits of year to millisecond), in which a minute's turn
// counts 40 s more, so sound begun a moment before the pictures but in the
// minute before is by that rule left out.
bool RecordInOneMinute(std::optional<dvr::testing::ScopedMachineRoot>* root, const tools::DemoOptions& o,
                       uint32_t wanted, fs::path* index) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    root->emplace();
    if (!Record(**root, o, wanted, index)) return false;
    if (WithinOneMinute(*index)) return true;
  }
  ADD_FAILURE() << "every recording straddled a turn of the minute";
  return false;
}

// Exports every channel of the box of `index`, with its audio files (given
// back in `audio`), into `folder`, copied or stamped; the files written.
std::vector<fs::path> Export(const fs::path& index, const fs::path& folder, bool stamp, std::vector<fs::path>* audio) {
  fs::path box = index;
  box.replace_extension(".BOX");
  std::error_code ec;
  *audio = SoundFilesOf(index);
  OwnCodecSlots codecs;
  CAviConverter c(box, index, codecs);
  EXPECT_TRUE(c.indexStatus()) << c.indexStatus().message();
  ConvertSettings s;
  s.allChannels = true;
  s.timeStamp = stamp;
  s.folder = folder;
  fs::create_directories(s.folder);
  s.stem = (s.folder / index.stem()).string();
  s.audio = *audio;
  Done done;
  if (!c.Start(s, &done)) return {};
  EXPECT_TRUE(WaitFor([&] { return done.finished(); }, 180000));
  EXPECT_TRUE(c.WaitForThread(60000));
  EXPECT_TRUE(done.result.ok()) << done.result.message();
  EXPECT_EQ(c.skipped(), 0u);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(s.folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Two cameras recording onto D:, each with sound from the audio board.
tools::DemoOptions TwoCamerasWithSound() {
  tools::DemoOptions o;
  o.cameras = 2;
  o.server = false;
  o.drives = {'D'};
  o.audioCameras = {1, 2};
  return o;
}

TEST(AviProgram, TheRecordersBoxWithSoundExports) {
  if (!testing::HaveTools()) GTEST_SKIP() << "ffprobe, ffmpeg, soxi and compare are needed";
  std::optional<dvr::testing::ScopedMachineRoot> root_holder;
  const tools::DemoOptions o = TwoCamerasWithSound();
  // The demo's sound on the simulated audio board: a tone on camera 1
  // (recorded while loud), noise on camera 2 (recorded around the clock).
  // A few seconds of both cameras.
  fs::path index;
  ASSERT_TRUE(RecordInOneMinute(&root_holder, o, 2 * 5 * 8, &index));
  const dvr::testing::ScopedMachineRoot& root = *root_holder;
  std::vector<fs::path> audio;
  const std::vector<fs::path> files = Export(index, root.path() / "out", false, &audio);
  // One file for each camera the recorder stored pictures of, each with the
  // camera's recorded sound.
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

// What the recorder stored for one camera: each frame's data and key flag.
struct RecordedFrame {
  testing::Bytes data;
  bool key = false;
};
std::vector<RecordedFrame> RecordedFrames(const fs::path& index, int camera, int* width, int* height) {
  fs::path box = index;
  box.replace_extension(".BOX");
  std::ifstream idx(index, std::ios::binary), data(box, std::ios::binary);
  std::vector<RecordedFrame> out;
  idx.seekg(kBoxHeaderSize);
  IdxEntry e{};
  while (idx.read(reinterpret_cast<char*>(&e), sizeof e) && e.time.wYear != 0) {
    if (e.camera != camera || e.recordLength <= kFrameHeaderSize) continue;
    FrameHeader fh{};
    RecordedFrame f;
    f.data.resize(e.recordLength - kFrameHeaderSize);
    data.seekg(e.offset);
    data.read(reinterpret_cast<char*>(&fh), sizeof fh);
    data.read(reinterpret_cast<char*>(f.data.data()), std::streamsize(f.data.size()));
    if (!data) break;
    f.key = fh.keyFrame != 0;
    *width = e.width;
    *height = e.height;
    out.push_back(std::move(f));
  }
  return out;
}

// The recorder records two cameras in MPEG-4, at D1 and at CIF, with sound.
// Copied, every exported picture is the recorder's own decode of the same
// frame; stamped, every picture stays within 40 dB (luma PSNR) of its frame
// above the stamp's rows. "ffmpeg -ss" to a few times lands on the picture
// the file holds at that time, in both.
TEST(AviProgram, Mpeg4RecordingsExportAsRecorded) {
  if (!testing::HaveTools()) GTEST_SKIP() << "ffprobe, ffmpeg, soxi and compare are needed";
  std::optional<dvr::testing::ScopedMachineRoot> root_holder;
  tools::DemoOptions o = TwoCamerasWithSound();
  o.captureRate = 7;
  o.looks = {{1, 1, 0}, {2, 1, 2}};
  fs::path index;
  ASSERT_TRUE(RecordInOneMinute(&root_holder, o, 2 * 7 * 4, &index));
  const dvr::testing::ScopedMachineRoot& root = *root_holder;
  std::vector<fs::path> audio;
  const std::vector<fs::path> copied = Export(index, root.path() / "copied", false, &audio);
  const std::vector<fs::path> stamped = Export(index, root.path() / "stamped", true, &audio);
  ASSERT_EQ(copied.size(), 2u);
  ASSERT_EQ(stamped.size(), 2u);
  const auto probed = testing::ProbeAvis(copied);
  for (int camera = 0; camera < 2; ++camera) {
    SCOPED_TRACE("camera " + std::to_string(camera + 1));
    int w = 0, h = 0;
    std::vector<RecordedFrame> frames = RecordedFrames(index, camera, &w, &h);
    EXPECT_EQ(w, camera == 0 ? 704 : 352);
    EXPECT_EQ(h, camera == 0 ? 480 : 240);
    // The files start at the camera's first key frame.
    const auto first = std::find_if(frames.begin(), frames.end(), [](const RecordedFrame& f) { return f.key; });
    ASSERT_NE(first, frames.end());
    std::vector<testing::Bytes> data;
    for (auto it = first; it != frames.end(); ++it) data.push_back(it->data);
    const std::vector<testing::Bytes> source = testing::OwnPictures(1, data, w, h);
    ASSERT_GT(source.size(), 10u);

    const fs::path& copy = copied[size_t(camera)];
    EXPECT_EQ(testing::KeyFlagMismatch(copy), "");
    EXPECT_TRUE(probed[size_t(camera)].hasAudio) << "sound on";
    const std::vector<testing::Bytes> got = testing::FfmpegPictures(copy, w, h);
    ASSERT_EQ(got.size(), source.size()) << "every frame is kept";
    for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(got[k] == source[k]) << "picture " << k;

    const fs::path& stamp = stamped[size_t(camera)];
    EXPECT_EQ(testing::KeyFlagMismatch(stamp), "");
    const std::vector<testing::Bytes> marked = testing::FfmpegPictures(stamp, w, h);
    ASSERT_GT(marked.size(), source.size() * 2 / 3);
    ASSERT_LE(marked.size(), source.size());
    // Each stamped picture is the next frames' best match: paced-out frames are skipped.
    size_t next = 0;
    for (size_t k = 0; k < marked.size(); ++k) {
      double best = 0;
      size_t at = next;
      for (size_t j = next; j < source.size() && j < next + 3; ++j) {
        const double psnr = testing::LumaPsnr(marked[k], source[j], w, h - 17);
        if (psnr > best) best = psnr, at = j;
      }
      EXPECT_GE(best, 40.0) << "stamped picture " << k;
      next = at + 1;
    }

    // Seeking: the picture at a time is the one the file holds there.
    for (const auto& [file, pictures] : {std::pair{copy, got}, std::pair{stamp, marked}}) {
      const double rate = testing::FrameRateOf(file);
      ASSERT_GT(rate, 0) << file;
      for (size_t n : {pictures.size() / 3, pictures.size() / 2, pictures.size() - 2}) {
        const testing::Bytes at = testing::FfmpegPictureAt(file, (double(n) - 0.25) / rate, w, h);
        EXPECT_TRUE(at == pictures[n]) << file.filename() << " at picture " << n;
      }
    }
  }
}

}  // namespace
}  // namespace dvr::avi
