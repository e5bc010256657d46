// Local recording: the minute files of marked panes and their sound, read
// back byte by byte and by outside tools, a recording killed and started
// again in its minute, a full disk, and site texts as folder names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "codec/velmar_codec.h"
#include "drives/drive_map.h"
#include "picture.h"
#include "testing/tool_output.h"
#include "viewer/local_recorder.h"
#include "testing/temp_folder.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;

// Every stamp falls on 14 March 2026, the day Video() has in its path, so the two must change
// together. wDayOfWeek and the milliseconds stay 0.
SYSTEMTIME At(int h, int mi, int s) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 14;
  t.wHour = uint16_t(h);
  t.wMinute = uint16_t(mi);
  t.wSecond = uint16_t(s);
  return t;
}

// A missing file reads as an empty vector, not an error, so tests check the size before they trust
// the contents.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Copies with memcpy because records start at odd offsets such as 885. A read past the end gives a
// zeroed T instead of touching foreign memory, so a short file shows up as wrong values.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t offset) {
  T v{};
  if (offset + sizeof v <= b.size()) std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// Gives each test its own machine root with drives C and D and a clock that moves only when told.
// The hooks and the clock belong to the fixture, so a recorder must not outlive it.
class LocalRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dvr::testing::NewTempFolder("client_record");
    setenv("DVR_ROOT", root_.c_str(), 1);
    fs::create_directories(root_ / "drives" / "C");
    fs::create_directories(root_ / "drives" / "D");
    clock_.SetWallUnixMs(UnixMsFromSystemTime(At(10, 5, 10)));
  }
  void TearDown() override { fs::remove_all(root_); }

  CLocalRecorder::Hooks Hooks() {
    CLocalRecorder::Hooks h;
    h.message = [this](const std::string& t) { messages_.push_back(t); };
    // cFree_ is read at each call, so a test can fill or empty drive C between two frames. Other
    // letters report 1 TiB.
    h.allFree = [this](char d) { return d == 'C' ? std::optional<uint64_t>(cFree_) : std::optional<uint64_t>(1ull << 40); };
    h.free = h.allFree;
    return h;
  }
  fs::path Video(const char* hourAndFile) { return root_ / "drives" / "C" / "Client" / "SaveFile" / "20260314" / hourAndFile; }

  // The frame only points into `data`, so the vector must live until RecordFrame returns. Pane and
  // camera get the same number.
  static CLocalRecorder::Frame FrameOf(int pane, const std::vector<uint8_t>& data, bool key, const SYSTEMTIME& stamp) {
    CLocalRecorder::Frame f;
    f.pane = pane;
    f.camera = pane;
    f.key = key;
    f.codec = 1;
    f.width = 352;
    f.height = 240;
    f.data = data.data();
    f.length = uint32_t(data.size());
    f.stamp = stamp;
    return f;
  }

  fs::path root_;
  VirtualClock clock_;
  std::vector<std::string> messages_;
  uint64_t cFree_ = 1ull << 40;
};

TEST_F(LocalRecording, TwoPanesAcrossAMinute) {
  CLocalRecorder r(clock_, Hooks());
  r.FindFixedDrives();
  std::array<uint8_t, 16> marks{};
  marks[0] = marks[3] = 1;
  const std::vector<uint8_t> data(500, 0x11);
  // An inter frame first: nothing until a key frame.
  r.RecordFrame(marks, FrameOf(0, data, false, At(9, 58, 30)));
  EXPECT_FALSE(r.recordingActive());
  CLocalRecorder::Frame f = FrameOf(0, data, true, At(9, 58, 30));
  f.names = "Site : Camera 1";
  f.aux = 5;
  r.RecordFrame(marks, f);
  // Pane 3 has had no key frame of its own, yet this inter frame is kept as the second entry: pane
  // 0's key frame has already started the recording.
  r.RecordFrame(marks, FrameOf(3, data, false, At(9, 58, 31)));
  // Moving the PC clock to 10:06 is what turns the minute. The next frame's own stamp, 9:59:30,
  // only picks the hour folder, so it belongs to 09/V06.
  clock_.SetWallUnixMs(UnixMsFromSystemTime(At(10, 6, 0)));
  r.RecordFrame(marks, FrameOf(3, data, false, At(9, 59, 30)));  // alone in its minute
  r.CloseAll();

  // The hour folder follows the frames (the server), date and minute the PC.
  const std::vector<uint8_t> idx = ReadFile(Video("09/V05.IDX"));
  const std::vector<uint8_t> box = ReadFile(Video("09/V05.BOX"));
  ASSERT_EQ(idx.size(), 128u + 2 * 32);
  EXPECT_EQ(At<uint32_t>(idx, 0), kIndexMagic);
  EXPECT_EQ(At<uint32_t>(idx, 4), 1u);
  EXPECT_EQ(At<uint32_t>(idx, 56), 2u);
  EXPECT_EQ(At<uint32_t>(idx, 60), 1u);
  const IdxEntry e0 = At<IdxEntry>(idx, 128), e1 = At<IdxEntry>(idx, 160);
  EXPECT_EQ(e0.offset, 128u);
  // 129 bytes of frame header and 500 of data.
  EXPECT_EQ(e0.recordLength, 629u);
  // The box header takes 128 bytes, the first record 629, and 128 more follow each record: 128 +
  // 629 + 128 = 885. The same sum from 885 gives the box size checked below.
  EXPECT_EQ(e1.offset, 885u);
  EXPECT_EQ(e0.camera, 0);
  EXPECT_EQ(e1.camera, 3);
  EXPECT_EQ(e0.events, 5);
  EXPECT_EQ(e0.width, 352);
  // The entry carries the PC's time, 10:05, while the frame header in the box keeps the server's
  // stamp with minute 58.
  EXPECT_EQ(e0.time.wMinute, 5);
  // The day of week is left at 0 even though this date is a Saturday, which would be 6.
  EXPECT_EQ(e0.time.wDayOfWeek, 0);
  // The last 32 bytes of the 128-byte index header repeat the newest entry.
  EXPECT_EQ(std::memcmp(idx.data() + 96, &e1, 32), 0);
  ASSERT_EQ(box.size(), 885u + 629 + 128);
  EXPECT_EQ(At<uint32_t>(box, 0), kBoxMagic);
  EXPECT_EQ(At<uint32_t>(box, 4), 1u);
  const FrameHeader h0 = At<FrameHeader>(box, 128), h1 = At<FrameHeader>(box, 885);
  EXPECT_EQ(h0.codecKind, 1u);
  EXPECT_EQ(h0.keyFrame, 1u);
  EXPECT_EQ(At<uint32_t>(box, 128 + 9), kTitleMarker);
  EXPECT_EQ(At<SYSTEMTIME>(box, 128 + 13).wMinute, 58);
  // The 4-byte marker and the 16-byte SYSTEMTIME come first, so the name starts 20 bytes in. A
  // frame without names has its "Ch : 3" right at the start of the title.
  EXPECT_STREQ(h0.title + 20, "Site : Camera 1");
  EXPECT_STREQ(h1.title, "Ch : 3");
  EXPECT_EQ(box[128 + 129], 0x11);
  // The minute with one frame left nothing behind.
  EXPECT_FALSE(fs::exists(Video("09/V06.IDX")));
  EXPECT_FALSE(fs::exists(Video("09/V06.BOX")));
}

TEST_F(LocalRecording, AKeyFrameCutOutByItsEntryDecodes) {
  CLocalRecorder r(clock_, Hooks());
  r.FindFixedDrives();
  std::array<uint8_t, 16> marks{};
  marks[2] = 1;
  EncoderHandle enc(CreateEncoder(1));
  enc->SetOption(15);
  enc->Open(352, 240, 20, kPictureUyvy, 1);
  std::vector<uint8_t> pic(352 * 240 * 2), out(256 * 1024);
  for (int n = 0; n < 3; ++n) {
    sim::PictureRow row;
    row.camera = 3;
    row.frame = 40 + n;
    sim::DrawCameraPicture(row, 352, 240, pic.data());
    uint32_t size = 0;
    uint8_t key = 0;
    const int v = enc->Encode(pic.data(), out.data(), out.size(), &size, &key, 0);
    // `out` is a fixed buffer reused for each picture, so only the `size` bytes just encoded are
    // taken.
    const std::vector<uint8_t> data(out.begin(), out.begin() + size);
    enc->EndEncode(v);
    r.RecordFrame(marks, FrameOf(2, data, key != 0, At(10, 5, 10)));
  }
  r.CloseAll();
  const std::vector<uint8_t> idx = ReadFile(Video("10/V05.IDX"));
  const std::vector<uint8_t> box = ReadFile(Video("10/V05.BOX"));
  const IdxEntry e = At<IdxEntry>(idx, 128);
  ASSERT_EQ(At<FrameHeader>(box, e.offset).keyFrame, 1u);
  const fs::path cut = root_ / "key.m4v", raw = root_ / "key.uyvy";
  // The temporary stream closes at the end of this statement, so the cut is fully on disk before
  // ffmpeg opens it.
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(box.data() + e.offset + 129), e.recordLength - 129);
  int status = -1;
  const std::string said = dvr::testing::ToolOutput(
      "ffmpeg -v error -y -f m4v -c:v mpeg4 -i " + cut.string() + " -f rawvideo -pix_fmt uyvy422 " + raw.string() + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << said;
  const std::vector<uint8_t> picture = ReadFile(raw);
  ASSERT_EQ(picture.size(), 352u * 240 * 2);
  const auto stamp = sim::ReadFrameStamp(picture.data(), 352, 240);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->camera, 3);
  // Pictures are numbered 40, 41 and 42, so 40 proves that the first entry led to the first
  // picture.
  EXPECT_EQ(stamp->frame, 40);
}

TEST_F(LocalRecording, SoundOfAMarkedCameraAndAViewerRestart) {
  std::array<uint8_t, 16> marks{};
  marks[2] = 1;
  std::vector<uint8_t> sent(3 * 11025);
  // The i / 300 term breaks the 256-byte cycle of i * 7, so blocks that are swapped or shifted no
  // longer compare equal.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7 + i / 300);
  // Sound is filed by the block's own time: minute 7 here, although the PC clock stands at 10:05.
  // In the name A0000702000 the digits are minute 00007, camera 02 and sequence 000.
  const fs::path folder = root_ / "drives" / "C" / "Client" / "SaveFile" / "10.1.2.3" / "20260314" / "10" / "00007";
  {
    // CloseAll is not called here: leaving the scope has to be enough to finish the files read
    // below.
    CLocalRecorder r(clock_, Hooks());
    r.FindFixedDrives();
    for (int s = 0; s < 3; ++s) {
      CLocalRecorder::Block b;
      b.camera = 2;
      b.data = sent.data() + s * 11025;
      b.length = 11025;
      b.first = At(10, 7, 10 + s);
      b.second = At(10, 7, 11 + s);
      b.rateCode = -1;  // not exactly one pane with sound
      b.blockRate = 1;
      b.site = "10.1.2.3";
      r.RecordAudioBlock(marks, b);
      b.camera = 5;  // an unmarked camera records nothing
      r.RecordAudioBlock(marks, b);
    }
  }
  const std::vector<uint8_t> inx = ReadFile(folder / "A0000702000.INX");
  ASSERT_EQ(inx.size(), 32u + 3 * 26);
  EXPECT_EQ(At<uint32_t>(inx, 0), audio::kAudioIndexMagic);
  EXPECT_EQ(At<uint32_t>(inx, 4), 3u);
  EXPECT_EQ(inx[12], 0xFF);
  EXPECT_EQ(At<audio::AudioTime>(inx, 23).second, 10);
  // The header holds the start of the first block, second 10, and the end of the last one, 11 + 2
  // = 13.
  EXPECT_EQ(At<audio::AudioTime>(inx, 14).second, 13);
  // Offsets count sound bytes only, without the WAV header: the second block starts where the
  // first 11025 bytes end.
  EXPECT_EQ(At<audio::AudioIdxEntry>(inx, 32 + 26).offset, 11025u);
  EXPECT_FALSE(fs::exists(folder / "A0000705000.INX"));
  // sox reads the sound as 8-bit mono at the stream's rate.
  int status = -1;
  const std::string info = dvr::testing::ToolOutput("soxi " + (folder / "A0000702000.BOX").string() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_NE(info.find("Sample Rate    : 11025"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
  EXPECT_NE(info.find("8-bit"), std::string::npos) << info;
  const fs::path raw = root_ / "sound.raw";
  (void)dvr::testing::ToolOutput("sox -t wav " + (folder / "A0000702000.BOX").string() + " -t raw " + raw.string(), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFile(raw), sent);
  // Started again in the same minute: the next sequence.
  CLocalRecorder again(clock_, Hooks());
  again.FindFixedDrives();
  CLocalRecorder::Block b;
  b.camera = 2;
  b.data = sent.data();
  b.length = 8000;
  b.first = At(10, 7, 20);
  b.second = At(10, 7, 21);
  b.rateCode = 0;
  b.site = "10.1.2.3";
  again.RecordAudioBlock(marks, b);
  again.CloseAll();
  EXPECT_EQ(ReadFile(folder / "A0000702001.INX")[12], 0);
}

TEST_F(LocalRecording, AFullDiskIsToldOnce) {
  CLocalRecorder::Hooks h = Hooks();
  // C and D share cFree_ and the other letters do not exist, so there is no roomier drive to turn
  // to. h.free keeps the fixture's version, copied before this change.
  h.allFree = [this](char d) { return d == 'C' || d == 'D' ? std::optional<uint64_t>(cFree_) : std::nullopt; };
  CLocalRecorder r(clock_, h);
  r.FindFixedDrives();
  std::array<uint8_t, 16> marks{};
  marks[0] = 1;
  const std::vector<uint8_t> data(100, 1);
  // The limit is 1 MiB: 1048575 bytes free is refused, 1048576 is enough. Three refused frames
  // give one message and not even a folder.
  cFree_ = 1024 * 1024 - 1;
  for (int n = 0; n < 3; ++n) r.RecordFrame(marks, FrameOf(0, data, true, At(10, 5, 10)));
  EXPECT_EQ(messages_, std::vector<std::string>{kNoSpaceText});
  EXPECT_FALSE(fs::exists(root_ / "drives" / "C" / "Client"));
  cFree_ = 1024 * 1024;
  r.RecordFrame(marks, FrameOf(0, data, true, At(10, 5, 10)));
  // The frame accepted in between ends the first shortage, so this new one is told again and makes
  // the second message.
  cFree_ = 0;
  r.RecordFrame(marks, FrameOf(0, data, true, At(10, 5, 10)));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST(SiteFolders, TextsToFolderNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"0123 456-7", "0123 456-7"}, {"a/b", "a_b"},       {"a\\b", "a_b"}, {"..", std::nullopt},
      {".", std::nullopt},          {"", std::nullopt},   {"x\ty", "x_y"}, {"192.168.0.9", "192.168.0.9"},
      {"...", "..."},
  };
  for (const auto& [text, folder] : cases) EXPECT_EQ(SiteFolderName(text), folder) << text;
}

// A recording killed in the middle of its minute and started again there
// continues its pair: every entry points at a whole record of its own.
TEST_F(LocalRecording, KilledAndStartedAgainInTheSameMinute) {
  // Each frame is 200 to 249 bytes of a single value, n modulo 256, so a record mixed with another
  // one's bytes shows at once.
  const auto frameData = [](int n) { return std::vector<uint8_t>(200 + size_t(n % 50), uint8_t(n)); };
  const fs::path idxPath = Video("10/V05.IDX");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CLocalRecorder r(clock_, Hooks());
    r.FindFixedDrives();
    std::array<uint8_t, 16> marks{};
    marks[1] = 1;
    // The loop has no end, so the child never returns into the test runner and only SIGKILL stops
    // it, with no destructor run. Its copy of the clock stands still, which keeps all frames in
    // one minute.
    for (int n = 0;; ++n) {
      const std::vector<uint8_t> d = frameData(n);
      r.RecordFrame(marks, FrameOf(1, d, true, At(10, 5, 10)));
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // Waits for 40 entries, 1408 bytes. While the file is missing, file_size returns the largest
    // value and sets `ec`, so the size alone would end the wait too early.
    if (fs::file_size(idxPath, ec) >= 128 + 40 * 32 && !ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Once the child is reaped nothing writes to the pair any more, so the entries can be counted.
  // The division drops an entry cut short by the kill.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const size_t before = (fs::file_size(idxPath) - 128) / 32;
  ASSERT_GE(before, 40u);
  {
    CLocalRecorder r(clock_, Hooks());
    r.FindFixedDrives();
    std::array<uint8_t, 16> marks{};
    marks[1] = 1;
    for (int n = 1000; n < 1005; ++n) r.RecordFrame(marks, FrameOf(1, frameData(n), true, At(10, 5, 10)));
  }
  const std::vector<uint8_t> idx = ReadFile(idxPath);
  const std::vector<uint8_t> box = ReadFile(Video("10/V05.BOX"));
  const uint32_t count = At<uint32_t>(idx, 56);
  EXPECT_EQ(count, (idx.size() - 128) / 32);
  EXPECT_GE(count, before + 5);
  uint64_t end = 128;
  for (uint32_t k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    const IdxEntry e = At<IdxEntry>(idx, 128 + k * 32);
    ASSERT_GE(e.offset, end);  // records never overlap
    // Widened to 64 bits so that a huge offset or length cannot wrap round and pass. The 128 bytes
    // after the record must be in the file too.
    ASSERT_LE(e.offset + uint64_t{e.recordLength} + 128, box.size());
    const FrameHeader h = At<FrameHeader>(box, e.offset);
    EXPECT_EQ(h.keyFrame, 1u);
    EXPECT_STREQ(h.title, "Ch : 1");
    const uint8_t first = box[e.offset + 129];
    for (uint32_t i = 129; i < e.recordLength; ++i) ASSERT_EQ(box[e.offset + i], first);
    end = e.offset + uint64_t{e.recordLength} + 128;
  }
  // The last five are the restarted recording's.
  EXPECT_EQ(box[At<IdxEntry>(idx, 128 + (count - 1) * 32).offset + 129], uint8_t(1004));
}

}  // namespace
}  // namespace dvr::client
