// A recorder of sixteen simulated cameras, killed (SIGKILL) at twenty random
// moments and started again each time: every frame whose index entry and
// record were on the disk at a kill is still there, unchanged, after the
// recording went on; at the end every camera's frames decode with ffmpeg.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "drives/test_root.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "testing/tool_output.h"

extern char** environ;

namespace dvr::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 20;
const BoxGeometry kGeometry{4u << 20, kBoxHeaderSize + 32u * 1024};

class RingFile final : public RingStateFile {
 public:
  explicit RingFile(fs::path file) : file_(std::move(file)) {}
  Status Save(const ImageboxInfo& info) override { return WriteFileAtomic(file_, &info, sizeof info); }
  ImageboxInfo Load() const {
    ImageboxInfo info{};
    std::ifstream(file_, std::ios::binary).read(reinterpret_cast<char*>(&info), sizeof info);
    return info;
  }

 private:
  fs::path file_;
};

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The recorder program as a child, its standard output read line by line.
class Recorder {
 public:
  Recorder() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string data = std::to_string(kGeometry.dataSize), index = std::to_string(kGeometry.indexSize);
    char* argv[] = {const_cast<char*>(DVR_CRASH_RECORDER), data.data(), index.data(), nullptr};
    if (posix_spawn(&pid_, DVR_CRASH_RECORDER, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Recorder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Waits (bounded) for a line starting with `what`; every line read is kept.
  bool WaitFor(const std::string& what, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      for (size_t at; (at = buffer_.find('\n')) != std::string::npos;) {
        lines.push_back(buffer_.substr(0, at));
        buffer_.erase(0, at + 1);
        if (lines.back().rfind(what, 0) == 0) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;  // the child has gone
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The exit status (128 + signal when killed).
  int End(int signal) {
    if (pid_ <= 0) return -1;  // never a process group
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    Drain();  // keep what it printed last
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Reads what is left once the child has gone.
  void Drain() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(out_, chunk, sizeof chunk)) > 0;) buffer_.append(chunk, static_cast<size_t>(n));
    WaitFor("\x01", 0);
    if (!buffer_.empty()) lines.push_back(buffer_);
    buffer_.clear();
  }
  bool started() const { return pid_ > 0; }
  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// One frame as an outside reader finds it: its entry and its record's bytes.
struct StoredFrame {
  IdxEntry entry;
  std::vector<uint8_t> record;
};

class EngineCrash : public ::testing::Test {
 protected:
  EngineCrash() : paths(root.path()), ring(root.path() / "ring.bin") {}

  void MakeBoxes() {
    CFileMaker maker(paths, ring, kGeometry);
    ASSERT_TRUE(maker.Load(ImageboxInfo{}, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30},
                                            {'D', DriveType::Fixed, 100ull << 30, 50ull << 30}})
                    .ok());
    fs::create_directories(root.path() / "drives" / "D");
    const Status made = maker.MakeBoxes({0, 16});
    ASSERT_TRUE(made.ok()) << made.message();
    ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  }

  // Every box's frames as they lie on disk: the entries from 0 on that chain
  // (whether the head records them yet or not).
  std::map<std::pair<uint32_t, uint32_t>, StoredFrame> OnDisk() {
    std::map<std::pair<uint32_t, uint32_t>, StoredFrame> frames;
    for (uint32_t p = 0; p < ring.Load().boxCount; ++p) {
      const BoxNames names = NamesOfBox(list[p]);
      const std::vector<uint8_t> index = ReadAll(paths.Map(names.index));
      std::ifstream data(paths.Map(names.data), std::ios::binary);
      uint64_t offset = kBoxHeaderSize;
      for (uint32_t n = 0; kBoxHeaderSize + 32ull * (n + 1) <= index.size(); ++n) {
        StoredFrame f;
        std::memcpy(&f.entry, index.data() + kBoxHeaderSize + 32ull * n, sizeof f.entry);
        if (f.entry.recordLength < kFrameHeaderSize || f.entry.offset != offset ||
            offset + f.entry.recordLength > kGeometry.dataSize)
          break;
        f.record.resize(f.entry.recordLength);
        data.seekg(static_cast<std::streamoff>(f.entry.offset));
        if (!data.read(reinterpret_cast<char*>(f.record.data()), static_cast<std::streamsize>(f.record.size()))) break;
        offset += f.entry.recordLength;
        frames.emplace(std::make_pair(p, n), std::move(f));
      }
    }
    return frames;
  }

  // Index entries on disk in all boxes (the data files are not read).
  size_t EntriesOnDisk() {
    size_t count = 0;
    for (uint32_t p = 0; p < ring.Load().boxCount; ++p) {
      const std::vector<uint8_t> index = ReadAll(paths.Map(NamesOfBox(list[p]).index));
      for (size_t at = kBoxHeaderSize + 24; at + 8 <= index.size(); at += 32) {
        uint32_t length;
        std::memcpy(&length, index.data() + at, 4);
        if (length == 0) break;
        ++count;
      }
    }
    return count;
  }

  testing::ScopedMachineRoot root;
  DirectoryStorePaths paths;
  RingFile ring;
  std::vector<BoxListEntry> list;
};

TEST_F(EngineCrash, FramesOnDiskAtAKillAreKeptAndNeverOverwritten) {
  MakeBoxes();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(0, 1000);
  std::map<std::pair<uint32_t, uint32_t>, StoredFrame> kept;
  size_t recovered_runs = 0;
  for (int kill = 0; kill <= kKills; ++kill) {
    SCOPED_TRACE("run " + std::to_string(kill));
    Recorder recorder;
    ASSERT_TRUE(recorder.started());
    if (!recorder.WaitFor("recording", 60000)) {
      const int status = recorder.End(SIGKILL);
      std::string said;
      for (const auto& l : recorder.lines) said += l + "\n";
      FAIL() << "the recorder did not start (exit status " << status << ")\n" << said;
    }
    for (const auto& l : recorder.lines) recovered_runs += l.find("were kept") != std::string::npos;
    // The camera rings fill first; the moment is taken once frames are stored.
    const size_t before = EntriesOnDisk();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (EntriesOnDisk() <= before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(EntriesOnDisk(), before) << "the recorder stored no frame";
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    const int status = recorder.End(kill < kKills ? SIGKILL : SIGTERM);
    for (const auto& l : recorder.lines) EXPECT_NE(l.rfind("message:", 0), 0u) << l;

    if (kill == kKills) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(recorder.lines.back(), "closed");
    } else {
      ASSERT_EQ(status, 128 + SIGKILL);
    }
    // The frames on disk at every earlier kill are all still there, as they
    // were, after this run recovered them and recorded on.
    auto after = OnDisk();
    for (const auto& [at, frame] : kept) {
      const auto it = after.find(at);
      ASSERT_TRUE(it != after.end()) << "box " << at.first << " entry " << at.second << " was lost";
      ASSERT_EQ(std::memcmp(&it->second.entry, &frame.entry, sizeof frame.entry), 0)
          << "box " << at.first << " entry " << at.second << " was overwritten";
      ASSERT_EQ(it->second.record, frame.record) << "box " << at.first << " record " << at.second << " changed";
    }
    kept = std::move(after);
  }
  EXPECT_GT(recovered_runs, size_t{kKills / 2}) << "few kills left frames after a box head";
  ASSERT_EQ(ring.Load().oldestBox, 0u) << "the ring came round: raise the box count";

  // Every frame the store holds (closed cleanly at the end) decodes: each
  // camera's records in ring and index order make one stream.
  std::map<int, std::vector<uint8_t>> streams;
  std::map<int, int> counts;
  std::map<int, uint32_t> kinds;
  for (uint32_t p = 0; p < ring.Load().boxCount; ++p) {
    const BoxNames names = NamesOfBox(list[p]);
    BoxFileHeader head{};
    std::ifstream(paths.Map(names.index), std::ios::binary).read(reinterpret_cast<char*>(&head), sizeof head);
    for (uint32_t n = 0; n < head.recordCount; ++n) {
      const auto it = kept.find({p, n});
      ASSERT_TRUE(it != kept.end()) << "the head of box " << p << " names entry " << n << " that is not there";
      const StoredFrame& f = it->second;
      FrameHeader fh;
      std::memcpy(&fh, f.record.data(), sizeof fh);
      const int camera = f.entry.camera;
      EXPECT_STREQ(fh.title, ("Camera " + std::to_string(camera + 1)).c_str());
      kinds[camera] = fh.codecKind;
      streams[camera].insert(streams[camera].end(), f.record.begin() + kFrameHeaderSize, f.record.end());
      ++counts[camera];
    }
  }
  ASSERT_EQ(streams.size(), 16u);
  for (auto& [camera, bytes] : streams) {
    const fs::path file = root.path() / ("camera" + std::to_string(camera + 1));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string format = kinds[camera] == 0 ? "mjpeg" : "m4v";
    const std::string probe = "ffprobe -v error -f " + format +
                              " -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                              file.string() + "' 2>&1";
    EXPECT_EQ(dvr::testing::ToolOutput(probe), std::to_string(counts[camera]) + "\n") << "camera " << camera + 1;
  }
}

}  // namespace
}  // namespace dvr::engine
