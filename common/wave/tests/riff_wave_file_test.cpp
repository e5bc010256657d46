/*
 * Checks a RIFF WAVE reader and writer against raw bytes, and against soxi, sox and ffprobe where
 * these are installed. The fixture gives each test a fresh temporary directory and one writer, and
 * its Write helper makes sample files with a known pattern. The tests cover the layout after
 * closing, the header of a file still being written, hand-built input with odd or wrong sizes,
 * lookup in a resource directory, and failed writes. Offsets in the written files follow from 12
 * bytes of RIFF header, 24 of fmt, 12 of fact and 8 of data header, which put the first sample at
 * byte 56.
 */
#include "wave/riff_wave_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/tool_output.h"

namespace dvr {
namespace {

using ::dvr::testing::HaveTool;
using ::dvr::testing::ToolOutput;

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  // A file that cannot be opened yields an empty vector, so callers check the size before they
  // index.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends and can
  // be read back at once.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Reads a little-endian 32-bit value at offset o: E8 03 00 00 gives 1000. The caller must make
// sure that o + 3 lies inside the buffer.
uint32_t At32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "wave-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable string t and not a
    // temporary.
    dir = ::mkdtemp(t.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  // With close false the member w stays open on the file, so a test can look at the bytes on disk
  // first and call Close itself.
  fs::path Write(const std::string& name, uint32_t samples, uint32_t rate = 8000, bool close = true) {
    fs::path p = dir / name;
    WAVEFORMATEX f = PcmFormat8Mono(rate);
    // Non-fatal checks are needed here, because the fatal ASSERT macros of GoogleTest work only in
    // functions returning void.
    EXPECT_EQ(w.Open(p.c_str(), &f, CRiffWaveFile::kWrite), S_OK);
    std::vector<uint8_t> s(samples);
    // A sawtooth around the 8-bit midpoint 128: it climbs from 103 to 152 and starts again after
    // 50 samples.
    for (uint32_t i = 0; i < samples; ++i) s[i] = uint8_t(128 + (i % 50) - 25);
    uint32_t n = 0;
    EXPECT_EQ(w.WriteData(samples, s.data(), &n), S_OK);
    EXPECT_EQ(n, samples);
    if (close) {
      EXPECT_EQ(w.Close(), S_OK);
    }
    return p;
  }
  fs::path dir;
  CRiffWaveFile w;
};

TEST_F(WaveTest, ClosedFileLayoutAndOutsideReaders) {
  auto p = Write("a.wav", 1000);
  auto b = ReadFile(p);
  ASSERT_EQ(b.size(), 1056u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte chunk header: 1056 - 8 = 1048.
  EXPECT_EQ(At32(b, 4), 1048u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "fact");
  EXPECT_EQ(At32(b, 44), 0u);
  EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "data");
  EXPECT_EQ(At32(b, 52), 1000u);
  // The first sample of the pattern, 103, proves that the data starts right after the 56 header
  // bytes.
  EXPECT_EQ(b[56], 128 - 25);
  if (HaveTool("soxi")) {
    EXPECT_EQ(ToolOutput("soxi -r " + p.string()), "8000\n");
    EXPECT_EQ(ToolOutput("soxi -c " + p.string()), "1\n");
    EXPECT_EQ(ToolOutput("soxi -b " + p.string()), "8\n");
    EXPECT_EQ(ToolOutput("soxi -s " + p.string()), "1000\n");
  }
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + p.string()),
              "pcm_u8,8000,1\n");
  }
}

// A writer that never gets to Close (crash) still leaves sizes that describe
// every sample written; an odd data chunk is padded when closed.
TEST_F(WaveTest, SizesValidWhileWritingAndOddChunkPadded) {
  auto p = Write("open.wav", 999, 11025, /*close=*/false);
  auto b = ReadFile(p);
  EXPECT_EQ(b.size(), 56u + 999);
  EXPECT_EQ(At32(b, 4), 48u + 999);
  EXPECT_EQ(At32(b, 52), 999u);
  // The fact value is all ones while the file is open and 0 once it is closed, as the previous
  // test checks.
  EXPECT_EQ(At32(b, 44), 0xFFFFFFFFu);
  if (HaveTool("soxi")) {
    EXPECT_EQ(ToolOutput("soxi -s " + p.string()), "999\n");
  }
  CRiffWaveFile r;
  // A second object reads the file while w still has it open, so the sizes must already be right
  // on disk.
  ASSERT_EQ(r.Open(p.c_str(), nullptr, CRiffWaveFile::kRead), S_OK);
  EXPECT_EQ(r.GetDataSize(), 999u);
  EXPECT_EQ(r.GetFormat()->nSamplesPerSec, 11025u);
  ASSERT_EQ(w.Close(), S_OK);
  b = ReadFile(p);
  EXPECT_EQ(b.size(), 56u + 1000);  // pad byte
  // The pad byte counts in the RIFF size, 1056 - 8 = 1048, but not in the data size, which stays
  // 999.
  EXPECT_EQ(At32(b, 4), 48u + 1000);
  EXPECT_EQ(At32(b, 52), 999u);
  if (HaveTool("sox")) {
    EXPECT_NE(ToolOutput("sox " + p.string() + " -n stat 2>&1 | grep 'Samples read'").find("999"), std::string::npos);
  }
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(ToolOutput("ffprobe -v error -count_packets -show_entries stream=sample_rate -of csv=p=0 " + p.string()),
              "11025\n");
  }
}

TEST_F(WaveTest, ReadingSkipsUnknownChunksAndStopsAtTheEnd) {
  // RIFF with an odd LIST chunk (padded) before fmt, and a data chunk whose size overruns the file.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                            'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,
                            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                            'd', 'a', 't', 'a', 0xFF, 0xFF, 0, 0, 10, 20, 30, 40, 50};
  // The file has 61 bytes: 12 of RIFF header, 12 of padded LIST, 24 of fmt, 8 of data header and 5
  // samples. The RIFF size is therefore 53.
  uint32_t riff = uint32_t(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
  WriteFile(dir / "x.wav", b);
  CRiffWaveFile r;
  ASSERT_EQ(r.Open((dir / "x.wav").c_str(), nullptr, CRiffWaveFile::kRead), S_OK);
  // The data header claims 65535 bytes, but the size is cut to the 5 that the file holds.
  EXPECT_EQ(r.GetDataSize(), 5u);
  uint8_t buf[16];
  uint32_t n = 0;
  // Seeking counts from the first sample, so 2 lands on the value 30 and leaves three bytes to
  // read.
  ASSERT_EQ(r.SeekData(2), S_OK);
  ASSERT_EQ(r.ReadData(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(buf[0], 30);
  EXPECT_EQ(r.IsAtEnd(), 1);
  // Reading at the end is no error: it succeeds with a count of 0.
  EXPECT_EQ(r.ReadData(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(r.ReadData(nullptr, 4, &n), E_INVALIDARG);
  // Position 6 lies past the 5 data bytes.
  EXPECT_EQ(r.SeekData(6), E_FAIL);

  // A header never patched (RIFF and data sizes 0): the samples are those in the file.
  b[4] = b[5] = b[6] = b[7] = 0;
  // Bytes 52 and 53 are the low half of the data size; the high half is 0 already.
  b[52] = b[53] = 0;
  WriteFile(dir / "y.wav", b);
  ASSERT_EQ(r.Open((dir / "y.wav").c_str(), nullptr, CRiffWaveFile::kRead), S_OK);
  EXPECT_EQ(r.GetDataSize(), 5u);

  // Refused: not RIFF, fmt too short, missing file that is no resource.
  struct Case {
    size_t at;
    uint8_t value;
  } bad[] = {{0, 'X'}, {28, 8}};
  // Offset 0 spoils the RIFF tag, and offset 28 is the low byte of the fmt size, cut from 16 to 8.
  // A failed Open must also drop the format of the file that r had open before.
  for (const Case& c : bad) {
    auto broken = b;
    broken[c.at] = c.value;
    WriteFile(dir / "z.wav", broken);
    EXPECT_EQ(r.Open((dir / "z.wav").c_str(), nullptr, CRiffWaveFile::kRead), E_FAIL) << c.at;
    EXPECT_EQ(r.GetFormat(), nullptr);
  }
  EXPECT_EQ(r.Open(nullptr, nullptr, CRiffWaveFile::kRead), E_INVALIDARG);
}

TEST_F(WaveTest, ResourceFallbackAndItsNames) {
  auto p = Write("src.wav", 300);
  fs::create_directories(dir / "res" / "WAV");
  // The copy has no extension: the resource is found as WAV/ALARM1 under the resource directory.
  fs::copy_file(p, dir / "res" / "WAV" / "ALARM1");
  CRiffWaveFile r;
  r.SetResourceDir(dir / "res");
  ASSERT_EQ(r.Open("ALARM1", nullptr, CRiffWaveFile::kRead), S_OK);
  EXPECT_EQ(r.GetDataSize(), 300u);
  uint8_t buf[400];
  uint32_t n = 0;
  EXPECT_EQ(r.ReadData(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 300u);
  EXPECT_EQ(r.WriteData(1, buf, &n), E_NOTIMPL);
  // Joined to the resource directory this path would reach the copied file, yet Open has to refuse
  // it.
  EXPECT_EQ(r.Open("../res/WAV/ALARM1", nullptr, CRiffWaveFile::kRead), E_FAIL);
  EXPECT_EQ(r.Open("NOSUCH", nullptr, CRiffWaveFile::kRead), E_FAIL);
}

TEST_F(WaveTest, WriteFailuresAreReported) {
  CRiffWaveFile x;
  uint8_t data[4000] = {};
  uint32_t n = 0;
  EXPECT_EQ(x.WriteData(4, data, &n), CO_E_NOTINITIALIZED);
  WAVEFORMATEX f = PcmFormat8Mono(8000);
  // On Linux /dev/full can be opened but fails each write for lack of space, so Open must notice
  // that its header was not written.
  EXPECT_EQ(x.Open("/dev/full", &f, CRiffWaveFile::kWrite), E_FAIL);
  EXPECT_EQ(x.Open((dir / "no" / "such.wav").c_str(), &f, CRiffWaveFile::kWrite), E_FAIL);

  // A file size limit stands in for a full disk.
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Lowering just the soft limit lets the process raise it again afterwards. With SIGXFSZ ignored,
  // a write past the limit returns an error instead of killing the process.
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto p = dir / "full.wav";
  HRESULT open = x.Open(p.c_str(), &f, CRiffWaveFile::kWrite);
  HRESULT first = x.WriteData(500, data, &n);
  // Header and first block take 556 bytes, so 4000 more would cross the limit of 1000.
  HRESULT second = x.WriteData(4000, data, &n);
  uint32_t second_n = n;
  HRESULT closed = x.Close();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);
  // The results are checked after the limit is restored, since it applies to any file the process
  // writes, including a test log.
  EXPECT_EQ(open, S_OK);
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, E_FAIL);
  EXPECT_EQ(second_n, 0u);
  EXPECT_EQ(closed, S_OK);
  auto b = ReadFile(p);
  EXPECT_EQ(b.size(), 556u);  // the failed block left nothing behind
  EXPECT_EQ(At32(b, 52), 500u);
}

}  // namespace
}  // namespace dvr
