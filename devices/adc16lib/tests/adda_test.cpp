/*
 * Drives the exported ADDA functions against a simulated card and checks results, register words,
 * ring contents and files. The fixture installs the simulated driver, and the tests then look at
 * the same card object from behind, through its registers, waiters and DMA memory. Calls that
 * block for a DMA position run on a second thread while the test thread moves a virtual clock, so
 * captured and played lengths follow from the start word's divisor and not from the speed of the
 * machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <numbers>
#include <thread>

#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "testing/tool_output.h"

namespace dvr::adda {
namespace {

using sim::AudioSource;

class AddaTest : public ::testing::Test {
 protected:
  // The driver must be installed before ADDA_Init, which is where it takes effect.
  void SetUp() override {
    scenario->SetOrigin(0);
    UseAddaDriver(&driver);
    ASSERT_EQ(ADDA_Init(), 0u);
  }
  // The library closes its cards while the driver is still installed. The result of ADDA_End is
  // not checked, because a test may have closed the library already.
  void TearDown() override {
    ADDA_End();
    UseAddaDriver(nullptr);
  }

  // Waits (in real time, bounded) until a position wait is in progress on the card.
  void UntilWaiting(int dma_channel) {
    // Real time is used for the limit because the virtual clock must stand still here: moving it
    // could complete a half and end the wait being looked for.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (card->Waiters(dma_channel) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(card->Waiters(dma_channel), 1);
  }

  // Runs `fn` on another thread while virtual time moves on in 5 ms steps.
  // Runs a call that waits on DMA channel `dma_channel` (0-15 D/A, 16-31 A/D),
  // moving time only while it waits, so no half passes before its wait begins.
  template <typename F>
  auto Advancing(int dma_channel, F fn) {
    auto f = std::async(std::launch::async, fn);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.wait_for(std::chrono::microseconds(200)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
      // Each poll that sees a waiter adds 5 ms. A half of 3968 samples at about 8005 Hz lasts
      // 495.7 ms, so it takes about 100 such steps.
      if (card->Waiters(dma_channel) > 0) clock.Advance(5);
    }
    return f.get();
  }

  // Members are built in this order and each later one uses earlier ones: the card takes the clock
  // and the scenario, the driver takes the card.
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::AddaCard> card = std::make_shared<sim::AddaCard>(clock, scenario);
  sim::SimAddaDriver driver{{card}};
};

// Uses no fixture, since the fixture's SetUp requires ADDA_Init to succeed. With an empty card
// list, index 0 is already beyond the cards found.
TEST(AddaNoCard, InitFailsAndNothingAnswers) {
  sim::SimAddaDriver none{{}};
  UseAddaDriver(&none);
  EXPECT_EQ(ADDA_Init(), 1u);
  EXPECT_EQ(ADDA_GetMaxCards(), 0u);
  uint32_t v = 0;
  EXPECT_EQ(ADDA_ReadReg(0, 0x800, &v), kNoHandle);
  EXPECT_EQ(ADDA_GetID(0), -1);
  EXPECT_EQ(ADDA_DmaDacStop(0, 0), 1u);
  EXPECT_EQ(ADDA_End(), 1u);
  UseAddaDriver(nullptr);
}

TEST_F(AddaTest, OneCardIsFoundAndOthersAreRefused) {
  EXPECT_EQ(ADDA_GetMaxCards(), 1u);
  EXPECT_EQ(ADDA_GetMaxChannels(0), 32u);
  EXPECT_EQ(ADDA_GetMaxChannels(1), 0u);
  EXPECT_EQ(ADDA_GetID(0), 0);
  EXPECT_EQ(card->Register(0x00C), 15u);
  EXPECT_EQ(card->Register(0x808), 0xC0000u);  // monitor off
  uint32_t v = 0;
  EXPECT_EQ(ADDA_ReadReg(1, 0x800, &v), kNoHandle);  // index beyond the cards found
  // 0x1000 is a multiple of four, so the window bound must refuse it; 0x802 on the next line lies
  // inside the window but is off the 32-bit boundary.
  EXPECT_EQ(ADDA_WriteReg(0, 0x1000, 1), kChannelOverflow);
  EXPECT_EQ(ADDA_WriteReg(0, 0x802, 1), kChannelOverflow);
  EXPECT_EQ(ADDA_WriteReg(0, 0xC04, 0x55), 0u);
  EXPECT_EQ(card->Register(0xC04), 0x55u);
}

TEST_F(AddaTest, StartWordsAndLevels) {
  ASSERT_EQ(ADDA_DmaAdcStart(0, 2, 0x3E00, 8000), 0u);
  // The divisor is 8333333.33 / 8000 = 1041.67, cut to 1041. 0x300000 joins the single-ended and
  // signed bits, both set by the default masks. The A/D channels share this register, so it is
  // read before another call overwrites it.
  EXPECT_EQ(card->Register(0x804), ((2u | 8u << 8) << 16 | 1041u | 0xA0008000u | 0x300000u));
  EXPECT_EQ(card->RingBytes(16 + 2), 0x3E00u);
  ASSERT_EQ(ADDA_DmaDacStart(0, 1, 0xFE00, 44100), 0u);
  // 8333333.33 / 44100 = 188.96 gives 188. A D/A word has the signed bit but never the
  // single-ended one, and its default level is 31.
  EXPECT_EQ(card->Register(0x904), ((1u | 31u << 8) << 16 | 188u | 0xA0008000u | 0x200000u));

  ASSERT_EQ(ADDA_DmaAdcVol(0, 0, 40), 0u);
  EXPECT_EQ(card->Register(0x804), 40u << 24);  // (8 + 32) in the top byte
  EXPECT_EQ(card->Level(16), 8u);  // 40 AND 0x1F
  ASSERT_EQ(ADDA_SetAdcSingleMode(0, 0), 0u);
  ASSERT_EQ(ADDA_SetAdcSigned(0, 0), 0u);
  ASSERT_EQ(ADDA_DmaAdcStart(0, 0, 0x5600, 11025), 0u);
  // With both masks at 0 the bits in 0x300000 are gone; 8333333.33 / 11025 = 755.85 gives 755.
  EXPECT_EQ(card->Register(0x804), ((0u | 8u << 8) << 16 | 755u | 0xA0008000u));

  // In turn: a channel past 15, an empty ring, a ring larger than the 0x10000 bytes between
  // channel buffers, a zero rate, and a rate whose divisor of 83333 does not fit in 0x7FFF.
  struct Case {
    uint32_t channel, size, rate;
  } bad[] = {{16, 0x3E00, 8000}, {3, 0, 8000}, {3, 0x10004, 8000}, {3, 0x3E00, 0}, {3, 0x3E00, 100}};
  for (const Case& c : bad) {
    EXPECT_EQ(ADDA_DmaAdcStart(0, c.channel, c.size, c.rate), kChannelOverflow)
        << c.channel << " " << c.size << " " << c.rate;
    EXPECT_FALSE(card->Running(16 + 3));
  }
  EXPECT_EQ(ADDA_DmaAdcVol(0, 16, 3), kChannelOverflow);

  ASSERT_EQ(ADDA_DmaAdcStop(0, 2), 0u);
  EXPECT_EQ(card->Register(0x804), 0x80000000u | 2u << 16);  // single-ended mask now 0
  EXPECT_EQ(ADDA_DmaAdcStop(0, 2), kChannelOverflow);      // not running
  EXPECT_FALSE(card->Running(18));

  ASSERT_EQ(ADDA_MonitorVol(0, 0x13, 5), 0u);
  // The mask clears the input in bits 0-3 and the volume in bits 16-20, which also removes the
  // initial 0xC0000. Input 0x13 is stored as 3, so the register holds 0x00050003.
  EXPECT_EQ(card->Register(0x808), (0xC0000u & 0xFFE0FFF0u) | 5u << 16 | 3u);
  ASSERT_EQ(ADDA_MonitorMode(0, 1), 0u);
  EXPECT_EQ(card->Register(0x808) >> 31, 1u);
  ASSERT_EQ(ADDA_SetTrgSrc(0, 0x13, 0x20000000), 0u);
  EXPECT_EQ(card->Register(0xC00), (3u + 0x200) << 16);
}

TEST_F(AddaTest, BuffersLieInTheDmaMemory) {
  uint8_t* dac0 = nullptr;
  uint8_t* adc3 = nullptr;
  ASSERT_EQ(ADDA_GetDacBuf(0, 0, &dac0), 0u);
  ASSERT_EQ(ADDA_GetAdcBuf(0, 3, &adc3), 0u);
  EXPECT_EQ(dac0, card->DmaMemory());
  // Sixteen D/A buffers of 0x10000 bytes fill the first 0x100000, so A/D channel 3 starts at
  // 0x130000.
  EXPECT_EQ(adc3, dac0 + 0x100000 + 3 * 0x10000);
  // Starts non-null so that the check below proves the refused call itself stored null.
  uint8_t* none = dac0;
  EXPECT_EQ(ADDA_GetAdcBuf(0, 16, &none), kChannelOverflow);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ADDA_GetDacBuf(2, 0, &none), kNoHandle);
}

TEST_F(AddaTest, CaptureFillsTheRingAndReportsHalvesAndPeaks) {
  card->SetSource(2, AudioSource{AudioSource::Kind::kTone, 1000, 0.5, ""});
  scenario->SetAudio(8, AudioSource{AudioSource::Kind::kNoise, 0, 1.0, ""});  // channel 7
  // 0x3E00 bytes are 7936 samples of 16 bits, or two halves of 3968. Channel 9 has been given no
  // source and must show a peak of 0.
  const uint32_t size = 0x3E00;
  for (uint32_t ch : {2u, 7u, 9u}) ASSERT_EQ(ADDA_DmaAdcStart(0, ch, size, 8000), 0u);
  uint8_t* ring = nullptr;
  ASSERT_EQ(ADDA_GetAdcBuf(0, 2, &ring), 0u);

  std::vector<uint32_t> positions;
  for (int i = 0; i < 3; ++i) {
    uint32_t pos = 0;
    ASSERT_EQ(Advancing(16 + 2, [&] { return ADDA_GetDmaAdcPosOvl(0, 2, &pos); }), 0u);
    positions.push_back(pos);
  }
  // The position is the number of the half just completed, so the third wait reports 1 again.
  EXPECT_EQ(positions, (std::vector<uint32_t>{1, 2, 1}));
  // Three halves of 3968 samples at 8333333 / 1041 Hz.
  EXPECT_GE(clock.NowMs(), int64_t(std::ceil(3 * 3968 * 1000.0 / (8333333.333333334 / 1041))));

  uint32_t peak = 0;
  ASSERT_EQ(ADDA_GetAdcPeak(0, 2, &peak), 0u);
  // Peaks run to about 255 at full amplitude, so a tone of amplitude 0.5 lands near 127.
  EXPECT_NEAR(double(peak), 127, 1);
  ASSERT_EQ(ADDA_GetAdcPeak(0, 7, &peak), 0u);
  EXPECT_GE(peak, 250u);
  ASSERT_EQ(ADDA_GetAdcPeak(0, 9, &peak), 0u);
  EXPECT_EQ(peak, 0u);
  EXPECT_EQ(ADDA_GetAdcPeak(0, 16, &peak), kChannelOverflow);

  // The ring holds the tone, 16-bit signed: the third half went over the first.
  double rate = 8333333.333333334 / 1041;
  for (int n : {1, 2, 3, 100, 3967, 7935}) {
    int16_t s = int16_t(ring[2 * n] | ring[2 * n + 1] << 8);
    // Samples below 3968 come from the third half, one full ring later: n = 1 holds sample 7937 of
    // the tone, while n = 7935 still belongs to the second half.
    int index = n < 3968 ? n + 7936 : n;
    EXPECT_NEAR(s, 0.5 * 32767 * std::sin(2 * std::numbers::pi * 1000 * index / rate), 2) << n;
  }
  for (uint32_t ch : {2u, 7u, 9u}) EXPECT_EQ(ADDA_DmaAdcStop(0, ch), 0u);
}

// The clock never advances in this test, so no half can complete and both waits can end only by
// being cancelled.
TEST_F(AddaTest, OneWaitPerChannelAndCancelEndsIt) {
  ASSERT_EQ(ADDA_DmaAdcStart(0, 4, 0x3E00, 8000), 0u);
  auto waiter = std::async(std::launch::async, [] {
    uint32_t pos = 0;
    return ADDA_GetDmaAdcPosOvl(0, 4, &pos);
  });
  // DMA channel 20 is A/D channel 4, as the A/D channels follow the 16 D/A ones.
  UntilWaiting(20);
  uint32_t pos = 99;
  EXPECT_EQ(ADDA_GetDmaAdcPosOvl(0, 4, &pos), 1u);  // already pending: refused, no value
  EXPECT_EQ(pos, 99u);
  ASSERT_EQ(ADDA_CancelGetDmaAdcPos(0, 4), 0u);
  // The cancelled control call comes back with an error, which WaitPosition turns into 1. It has
  // cleared the pending flag by then, so the wait started below is accepted.
  EXPECT_EQ(waiter.get(), 1u);

  // Closing the library ends a wait in progress too.
  auto again = std::async(std::launch::async, [] {
    uint32_t p = 0;
    return ADDA_GetDmaAdcPosOvl(0, 4, &p);
  });
  UntilWaiting(20);
  EXPECT_EQ(ADDA_End(), 0u);
  EXPECT_NE(again.get(), 0u);
  EXPECT_FALSE(card->Running(20));
  EXPECT_EQ(ADDA_GetDmaAdcPosOvl(0, 4, &pos), kNoHandle);
}

TEST_F(AddaTest, PlaybackDrainsIntoAWaveFileThatSoxReads) {
  auto dir = std::filesystem::temp_directory_path() / ("adda_play_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "dac0.wav").string();
  ASSERT_TRUE(card->SetPlaybackSink(0, path));

  // 0x5600 bytes are 11008 samples, so each half holds 5504.
  const uint32_t h = 0x5600, half = h / 2;
  uint8_t* ring = nullptr;
  ASSERT_EQ(ADDA_GetDacBuf(0, 0, &ring), 0u);
  // A running counter makes every sample written here distinct, so a repeated, skipped or swapped
  // half shows up in the comparison. It passes 32767 only in the last refill, which is not
  // compared.
  int16_t next = 0;
  std::vector<int16_t> written;
  auto fill = [&](uint32_t offset, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i += 2, ++next) {
      ring[offset + i] = uint8_t(next);
      ring[offset + i + 1] = uint8_t(uint16_t(next) >> 8);
      written.push_back(next);
    }
  };
  fill(0, h);
  ASSERT_EQ(ADDA_DmaDacStart(0, 0, h, 11025), 0u);
  for (int i = 0; i < 4; ++i) {
    uint32_t pos = 0;
    ASSERT_EQ(Advancing(0, [&] { return ADDA_GetDmaDacPosOvl(0, 0, &pos); }), 0u);
    ASSERT_TRUE(pos == 1 || pos == 2);
    // Position 1 maps to offset 0 and position 2 to the middle of the ring; the card is playing
    // the other half meanwhile.
    fill(half * (pos - 1), half);  // refill the half just played
  }
  ASSERT_EQ(ADDA_DmaDacStop(0, 0), 0u);

  // Four halves played, exactly the samples we wrote, in order.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(1 << 20);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  // 44 bytes of header and four halves of 11008 bytes make 44076. The file may be longer, since
  // the clock can step past the end of the fourth half before the stop.
  ASSERT_GE(bytes.size(), 44u + 4 * half);
  // The stride of 997 does not divide the half length, so the 23 samples checked fall at different
  // places in the halves.
  for (size_t i = 0; i < 4 * half / 2; i += 997)
    ASSERT_EQ(int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8), written[i]) << i;

  if (!dvr::testing::HaveTool("soxi")) GTEST_SKIP() << "soxi not installed";
  std::string cmd = "soxi -r '" + path + "' && soxi -c '" + path + "' && soxi -b '" + path +
                    "' && soxi -s '" + path + "'";
  int status = -1;
  const std::string out = dvr::testing::ToolOutput(cmd, &status);
  EXPECT_EQ(status, 0);
  // Taken from the file's own size, because the number of samples played after the fourth half is
  // not fixed.
  long samples = (long)(bytes.size() - 44) / 2;
  EXPECT_EQ(out, "11025\n1\n16\n" + std::to_string(samples) + "\n");
  std::filesystem::remove_all(dir);
}

TEST_F(AddaTest, FlashProgrammingReadsIntelHex) {
  // The card keeps only a pointer to the reporter, so it has to outlive the last ADDA_Prog call
  // below.
  struct Reporter : CProgressReporter {
    std::vector<std::pair<int, int>> seen;
    void Report(int stage, int value) override { seen.emplace_back(stage, value); }
  } reporter;
  ASSERT_EQ(ADDA_SetRpt(0, &reporter), 0u);
  EXPECT_EQ(ADDA_Prog(0, "/nonexistent/flash.hex"), 7u);
  EXPECT_EQ(reporter.seen.back().first, 7);

  auto path = std::filesystem::temp_directory_path() / ("adda_" + std::to_string(getpid()) + ".hex");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    // Only the first record counts, with bytes 1 to 4. The second is type 1, the third has no
    // colon, and the fourth claims 16 bytes, needing 41 characters where its line has 12.
    std::fputs(":0400000001020304F2\n:00000001FF\nno record\n:10000000AA\n", f);  // last one damaged
    std::fclose(f);
  }
  reporter.seen.clear();
  // The simulated card has no flash chip: every byte reads back different.
  EXPECT_EQ(ADDA_Prog(0, path.c_str()), 4u);
  ASSERT_FALSE(reporter.seen.empty());
  EXPECT_EQ(reporter.seen.front().first, 8);
  // Stage 6 is reported after the read-back and carries the same count that ADDA_Prog returns.
  EXPECT_EQ(reporter.seen.back(), (std::pair<int, int>{6, 4}));
  EXPECT_EQ(card->Register(0xB00), 0u);  // programming disabled again

  // A record may carry up to 255 data bytes: a long line is read whole.
  {
    // 0xC8 is 200 and the line is 413 characters long, within the reader's 524. A shorter buffer
    // would split it, the length check would drop the record, and the result would be 0.
    std::string record = ":C8000000" + std::string(2 * 200, '1') + "00\r\n";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(record.c_str(), f);
    std::fclose(f);
  }
  EXPECT_EQ(ADDA_Prog(0, path.c_str()), 200u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace dvr::adda
