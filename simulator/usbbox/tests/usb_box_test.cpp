// The simulated box's encoder chip: the init stream it takes or refuses,
// pictures at the input rate of the virtual clock, their numbers, the frame
// step, key-frame requests, rate updates, notices and the scenario's faults.
#include <gtest/gtest.h>

#include <cstring>

#include "box_files.h"
#include "moving_grain.h"
#include "scenario/scenario.h"
#include "tavik/event.h"
#include "usb_capture_box.h"

namespace dvr::sim {
namespace {

// A command packet: type and parameter as little-endian 32-bit values, then a zeroed payload. Word
// counts 16-bit words from the start of the payload, so word 0 is at byte 8.
struct Packet {
  std::vector<std::uint8_t> bytes;
  explicit Packet(std::uint32_t type, std::uint32_t parameter, std::size_t payload = 0) : bytes(8 + payload, 0) {
    Put32(0, type);
    Put32(4, parameter);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void Word(std::size_t index, std::uint16_t v) {  // payload word
    bytes[8 + 2 * index] = static_cast<std::uint8_t>(v);
    bytes[9 + 2 * index] = static_cast<std::uint8_t>(v >> 8);
  }
};

// The defaults make a stream the box accepts, 22 x 15 macroblocks, so a test can change one field
// and know what caused a refusal.
struct InitSpec {
  int width = 352, height = 240, step = 0, gop = 6, qI = 5, qP = 7, qB = 9;
  bool field = false;  // picture structure 1
  std::uint16_t formatWord = 0x0501;
};

// A small init stream: one register list, the quantiser words and the frame
// parameters, as the library lays them out.
Packet InitStream(const InitSpec& s, int extraKind = 0) {
  const int count = 3 + (extraKind ? 1 : 0);
  // The upper half of the parameter is the buffer size, the lower half the number of 64-byte
  // chunks that follow.
  Packet p(1, 4096u << 16 | count, 64 * count);
  std::size_t w = 0;
  // A register list holds address and value pairs from word 2 on; this one puts 0x14B4 into
  // 0xC002.
  p.Word(w + 0, 0x200E);
  p.Word(w + 2, 0xC002), p.Word(w + 3, 0x14B4);
  w += 32;
  p.Word(w + 0, 0x4000 + 28);  // last write of the quantiser window
  p.Word(w + 1, 0x8000 + 0x3E00 + 80);
  p.Word(w + 2 + 3, static_cast<std::uint16_t>(s.qI * 256 + s.qI));
  p.Word(w + 2 + 11, static_cast<std::uint16_t>(s.qB * 256 + s.qB));
  p.Word(w + 31, 24);
  w += 32;
  // The extra chunk goes before the frame parameters, which the box accepts in last place only.
  if (extraKind) {
    p.Word(w, static_cast<std::uint16_t>(extraKind));
    w += 32;
  }
  p.Word(w + 0, 0x8000);
  // The top two bits choose the structure: 0x4003 gives structure 1, 0x8003 gives 2.
  p.Word(w + 8, s.field ? 0x4003 : 0x8003);
  // In structure 1 the step is sent as 2 x step + 1: a step of 2 is sent as 5 and read back as (5
  // - 1) / 2.
  p.Word(w + 11, static_cast<std::uint16_t>(s.field ? 2 * s.step + 1 : s.step));
  p.Word(w + 15, 0x0520);
  // Height in the upper byte and width in the lower, in macroblocks: 352x240 gives 0x0F16.
  p.Word(w + 16, static_cast<std::uint16_t>((s.height / 16) * 256 + s.width / 16));
  p.Word(w + 17, static_cast<std::uint16_t>(s.qP * 256 + s.qP));
  p.Word(w + 19, s.formatWord);
  p.Word(w + 30, static_cast<std::uint16_t>(s.gop));
  return p;
}

// One packet from the box, split into the first three header fields and what follows the 24 header
// bytes.
struct Read {
  std::uint32_t length = 0, number = 0, type = 0;
  std::vector<std::uint8_t> payload;
};

class UsbBoxTest : public ::testing::Test {
 protected:
  UsbBoxTest() {
    scenario_->SetOrigin(0);
    conn_ = box_.Open(0);
  }
  bool Write(const Packet& p) { return conn_->Write(p.bytes.data(), static_cast<std::uint32_t>(p.bytes.size())); }
  // Drains the queue until Read fails. A packet larger than the buffer would be cut, and the
  // length check would show it.
  std::vector<Read> ReadAll() {
    std::vector<Read> out;
    std::vector<std::uint8_t> buf(352 * 240 * 2);
    std::uint32_t got = 0;
    while (conn_->Read(buf.data(), static_cast<std::uint32_t>(buf.size()), &got)) {
      Read r;
      std::memcpy(&r.length, buf.data(), 4);
      std::memcpy(&r.number, buf.data() + 4, 4);
      std::memcpy(&r.type, buf.data() + 8, 4);
      EXPECT_EQ(got, r.length + 24);
      r.payload.assign(buf.begin() + 24, buf.begin() + got);
      out.push_back(std::move(r));
    }
    return out;
  }
  // Asks for one notice with request 13. An empty result means the request failed; with no notice
  // pending the answer still has 24 bytes and starts with 0xFF.
  std::vector<std::uint8_t> Notice() {
    Packet p(13, 0);
    std::vector<std::uint8_t> answer(24);
    std::uint32_t n = 0;
    if (!conn_->Control(p.bytes.data(), 8, answer.data(), 24, &n)) return {};
    answer.resize(n);
    return answer;
  }

  // The order matters: the box keeps a reference to the clock, so the clock is built before it and
  // destroyed after it.
  VirtualClock clock_;
  std::shared_ptr<Scenario> scenario_ = std::make_shared<Scenario>();
  UsbCaptureBox box_{clock_, scenario_};
  std::unique_ptr<usb::Go7007Connection> conn_;
};

TEST_F(UsbBoxTest, MalformedInitStreamsAreRefusedWhole) {
  ASSERT_TRUE(conn_);
  EXPECT_FALSE(Write(InitStream({}, 0x7000))) << "unknown packet kind";
  EXPECT_FALSE(Write(InitStream({.width = 0})));
  EXPECT_FALSE(Write(InitStream({.qP = 0})));
  // This quantiser is judged after the register list has been processed, so the last check also
  // shows that such work is discarded.
  EXPECT_FALSE(Write(InitStream({.qI = 40})));
  Packet shortCount = InitStream({});
  // Three chunks are sent but two are declared.
  shortCount.Put32(4, 4096u << 16 | 2);
  EXPECT_FALSE(Write(shortCount));
  Packet badSize = InitStream({});
  // 3000 is not a power of two.
  badSize.Put32(4, 3000u << 16 | 3);
  EXPECT_FALSE(Write(badSize));
  Packet noFrame = InitStream({});
  // Cut to two chunks with a matching count, so the missing frame parameters are the sole reason
  // to refuse.
  noFrame.bytes.resize(8 + 128);
  noFrame.Put32(4, 4096u << 16 | 2);
  EXPECT_FALSE(Write(noFrame));
  const UsbBoxEncoder e = box_.Encoder();
  EXPECT_FALSE(e.running);
  EXPECT_EQ(e.refusedInits, 7);
  EXPECT_EQ(box_.ChipRegister(0xC002), 0) << "nothing of a refused stream is taken";
}

TEST_F(UsbBoxTest, PicturesComeAtTheInputRateNumberedFromOneAndSkippedByTheStep) {
  ASSERT_TRUE(Write(InitStream({.step = 0, .gop = 6})));
  UsbBoxEncoder e = box_.Encoder();
  EXPECT_TRUE(e.running);
  EXPECT_EQ(e.width, 352);
  EXPECT_EQ(e.height, 240);
  EXPECT_EQ(e.gopLength, 6);
  EXPECT_EQ(e.quantiserI, 5);
  EXPECT_EQ(e.quantiserP, 7);
  EXPECT_EQ(e.quantiserB, 9);
  EXPECT_EQ(e.formatCode, 4);
  EXPECT_EQ(box_.ChipRegister(0xC002), 0x14B4);
  clock_.Advance(1000);
  auto frames = ReadAll();
  ASSERT_EQ(frames.size(), 30u) << "29.97 a second: 30 input frames by 1000 ms";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].number, i + 1);
    EXPECT_EQ(frames[i].type, i % 6 == 0 ? 0u : 1u) << i;
  }
  // The box keeps its last 16 raw pictures, so number 30 is still there.
  EXPECT_EQ(box_.RawPicture(30), frames.back().payload);

  Packet stop(2, 0);
  ASSERT_TRUE(Write(stop));
  ASSERT_TRUE(Write(InitStream({.step = 2, .field = true})));
  clock_.Advance(400);
  frames = ReadAll();
  ASSERT_EQ(frames.size(), 4u);  // input frames 0, 3, 6, 9 of 12
  // Structure 1 doubles the number: input frame 0 gives (0 + 1) x 2 = 2 and frame 3 gives 8.
  EXPECT_EQ(frames[0].number, 2u);
  EXPECT_EQ(frames[1].number, 8u);
  EXPECT_EQ(box_.Encoder().frameStep, 2);
}

TEST_F(UsbBoxTest, KeyRequestsAndRateUpdatesChangeTheNextPictures) {
  ASSERT_TRUE(Write(InitStream({.gop = 100})));
  clock_.Advance(100);
  EXPECT_EQ(ReadAll().size(), 3u);  // input frames at 0, 33.4 and 66.7 ms
  // Command 3 with first word 0x0800 asks for a key picture; the gop of 100 would not bring one
  // this early.
  Packet key(3, 1, 64);
  key.Word(0, 0x0800);
  ASSERT_TRUE(Write(key));
  clock_.Advance(100);
  auto frames = ReadAll();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, 0u);
  EXPECT_EQ(frames[1].type, 1u);
  EXPECT_EQ(box_.Encoder().keyRequests, 1);

  Packet update(16, 1, 64);
  // The update carries the gop in word 2, the step in word 5 and the I, P and B quantisers in the
  // upper bytes of words 9, 11 and 13.
  update.Word(0, 0x0010);
  update.Word(2, 10);
  update.Word(5, 1);
  update.Word(9, 12 * 256), update.Word(11, 14 * 256), update.Word(13, 16 * 256);
  ASSERT_TRUE(Write(update));
  const UsbBoxEncoder e = box_.Encoder();
  EXPECT_EQ(e.quantiserI, 12);
  EXPECT_EQ(e.quantiserP, 14);
  EXPECT_EQ(e.quantiserB, 16);
  EXPECT_EQ(e.frameStep, 1);
  EXPECT_EQ(e.gopLength, 10);
  update.Word(11, 0);
  EXPECT_FALSE(Write(update)) << "quantiser 0";
}

TEST_F(UsbBoxTest, NoticesRemovalAndFaultsFromTheScenario) {
  tavik::CEventHandle event("WIS7007NotifyEvent0");
  event.CreateManual();
  // Parameter 0 selects the event whose name ends in 0, the one created above.
  ASSERT_TRUE(Write(Packet(15, 0)));
  ASSERT_TRUE(Write(InitStream({})));
  clock_.Advance(1000);
  EXPECT_EQ(ReadAll().size(), 30u);
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  auto n = Notice();
  ASSERT_EQ(n.size(), 24u);
  EXPECT_EQ(n[0], 3);
  // Pictures 1 to 30 were queued, and the thirtieth raises a type 3 notice whose first value
  // starts at byte 4.
  EXPECT_EQ(n[4], 30) << "first value: the picture number";

  scenario_->AddFault("usb_notice_257", 1100, 1200);
  scenario_->AddFault("usb_length_mismatch", 1100, 1200);
  clock_.Advance(100);
  std::vector<std::uint8_t> buf(200000);
  std::uint32_t got = 0;
  int mismatched = 0;
  while (conn_->Read(buf.data(), 200000, &got)) {
    std::uint32_t declared;
    std::memcpy(&declared, buf.data(), 4);
    mismatched += declared != got - 24;
  }
  // Between 1000 and 1100 ms input frames 30, 31 and 32 fall due, and each is read with a wrong
  // length.
  EXPECT_EQ(mismatched, 3);
  n = Notice();
  ASSERT_EQ(n.size(), 24u);
  EXPECT_EQ(n[0] | n[1] << 8, 257);
  EXPECT_TRUE(Notice()[0] == 0xFF) << "nothing more to report";

  scenario_->AddFault("usb_burst", 1300, 1600);
  clock_.Advance(200);
  ReadAll();
  clock_.Advance(200);
  EXPECT_TRUE(ReadAll().empty()) << "held back";
  clock_.Advance(200);
  // Input frames 33 to 50 have been coded since 1100 ms and all become readable here, 18 in all.
  EXPECT_GE(ReadAll().size(), 9u) << "then all at once";

  scenario_->AddFault("usb_control_fail", 1800, 2000);
  clock_.Advance(200);
  EXPECT_TRUE(Notice().empty());
  clock_.Advance(100);
  // At 2000 ms the fault is over.
  EXPECT_FALSE(Notice().empty());

  event.Reset();
  box_.Unplug();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(Notice().empty());
  EXPECT_FALSE(conn_->Read(buf.data(), 1000, &got));
  EXPECT_EQ(box_.Open(0), nullptr);
  box_.Plug();
  EXPECT_NE(box_.Open(0), nullptr);
  // Plugging in starts a new generation, so the connection from the fixture keeps failing while a
  // new one opens.
  EXPECT_TRUE(Notice().empty()) << "an old handle stays dead";
}

TEST(UsbBoxFilesTest, SyntheticFilesHaveTheirLayout) {
  const auto init = SyntheticInitFile();
  // 13 bytes, so the terminating zero is compared as well.
  EXPECT_EQ(std::memcmp(init.data(), "WISGO7007INI", 13), 0);
  const auto table = SyntheticDecoderTable();
  EXPECT_EQ(table[0], 3);
  EXPECT_EQ(table[1], 0x88);
  // The table is a 6-byte head and records of 16 bytes; byte 2 holds the number of records.
  EXPECT_EQ((table.size() - 6) % 16, 0u);
  EXPECT_EQ(table[2], (table.size() - 6) / 16);
}

// The grain where motion is: only inside the motion's place (scaled to the
// picture), only in the luma, new in every picture, the same for the same
// picture number, and about level on average.
TEST(UsbBoxGrainTest, GrainIsNewEachPictureAndStaysInTheMotion) {
  // The picture is a quarter of 704x480 in each direction's half scale: the motion's corner at
  // 352, 240 falls on 88, 60.
  constexpr int w = 176, h = 120;
  auto grained = [](std::uint32_t number) {
    std::vector<std::uint8_t> p(w * h * 2);
    for (std::size_t i = 0; i < p.size(); i += 2) p[i] = 128, p[i + 1] = 100;
    AddMovingGrain(p.data(), w, h, Rect{352, 240, 352, 240}, 480, number);  // the lower right quarter
    return p;
  };
  const auto a = grained(7), b = grained(8);
  EXPECT_EQ(a, grained(7));
  EXPECT_NE(a, b);
  long sum = 0, inside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 2;
      EXPECT_EQ(a[i], 128) << "chroma stays";
      const int luma = a[i + 1];
      if (x < w / 2 || y < h / 2) {
        ASSERT_EQ(luma, 100) << x << "," << y;
        continue;
      }
      EXPECT_LE(std::abs(luma - 100), kGrainAmplitude);
      sum += luma - 100;
      ++inside;
    }
  // A quarter of the samples, 5280, must have been visited, so the average below is not taken over
  // an empty area.
  EXPECT_EQ(inside, w * h / 4);
  EXPECT_LT(std::abs(static_cast<double>(sum) / inside), 1.0);
}

}  // namespace
}  // namespace dvr::sim
