/*
 * Checks the audio record helpers against fixed values: buffer and block sizes per rate, the exact
 * bytes of the index structs, sample conversion, the loudness limits and calendar roll-back. Most
 * tests walk a table of cases and compare each result with a hand-written one. The byte layouts
 * are compared as raw memory, so a changed field order or packing fails here.
 */
#include "audio/audio_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dvr::audio {
namespace {

// Leaves wDayOfWeek at 0 whatever the date, which matters to the tests that compare whole times.
SYSTEMTIME T(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME t{};
  t.wYear = uint16_t(y);
  t.wMonth = uint16_t(mo);
  t.wDay = uint16_t(d);
  t.wHour = uint16_t(h);
  t.wMinute = uint16_t(mi);
  t.wSecond = uint16_t(s);
  t.wMilliseconds = uint16_t(ms);
  return t;
}

TEST(AudioRecordsTest, BlockSizesAndDurationsPerRate) {
  struct Case {
    uint32_t rate, buffer, board_block;
    uint16_t board_ms;
  } cases[] = {
      {8000, 0x3E00, 3968, 496}, {11025, 0x5600, 5504, 499}, {22050, 0xAC00, 11008, 499}, {44100, 0xFE00, 16256, 368}};
  for (const Case& c : cases) {
    EXPECT_EQ(BoardCaptureBufferSize(c.rate), c.buffer);
    // At 8000 the buffer is 0x3E00 = 15872 bytes; half of it is 7936 bytes of 16-bit samples,
    // which shrink to 3968 stored bytes.
    EXPECT_EQ(c.buffer / 4, c.board_block);  // half a buffer of 16-bit samples, stored as 8-bit
    EXPECT_EQ(BlockDurationMs(c.board_block, c.rate), c.board_ms) << c.rate;
    EXPECT_EQ(BlockDurationMs(c.rate, c.rate), 1000) << "a sound-card block is one second";
    EXPECT_LE(c.rate, 45066u) << "every block fits the readers' buffers";
    // Going from rate to index and back also proves that the index is not empty for any rate in
    // the table.
    EXPECT_EQ(kRates[*RateIndexOf(c.rate)], c.rate);
  }
  EXPECT_FALSE(RateIndexOf(16000));
  EXPECT_EQ(BlockDurationMs(100, 0), 0);
}

TEST(AudioRecordsTest, HeaderAndEntryBytes) {
  AudioIdxHeader h{};
  h.magic = kAudioIndexMagic;
  h.blocks = 0x01020304;
  h.rateIndex = 2;
  h.channel = 15;
  // 0x0102 milliseconds has two different bytes, so a swapped byte order would show; it must be
  // stored as 02 01.
  h.lastBlock = PackTime(T(2026, 12, 14, 23, 59, 58, 0x0102));
  h.firstBlock = PackTime(T(2026, 1, 2, 3, 4, 5, 6));
  uint8_t b[32];
  std::memcpy(b, &h, 32);
  // The year 2026 is 0x07EA, stored low byte first as EA 07. The last block's time comes before
  // the first block's.
  const uint8_t want[32] = {'I', 'D', 'X', 'B', 4, 3, 2, 1, 0, 0, 0, 0, 2, 15,
                            0xEA, 0x07, 12, 14, 23, 59, 58, 0x02, 0x01,
                            0xEA, 0x07, 1, 2, 3, 4, 5, 6, 0};
  EXPECT_EQ(0, std::memcmp(b, want, 32));
  AudioIdxEntry e{3968, 3968, PackTime(T(2026, 1, 2, 3, 4, 5, 6)), PackTime(T(2026, 1, 2, 3, 4, 5, 502))};
  uint8_t eb[26];
  std::memcpy(eb, &e, 26);
  // 3968 is 0x0F80, and 502 milliseconds is 0x01F6, both low byte first.
  const uint8_t ewant[26] = {0x80, 0x0F, 0, 0, 0x80, 0x0F, 0, 0, 0xEA, 0x07, 1, 2, 3, 4, 5, 6, 0,
                             0xEA, 0x07, 1, 2, 3, 4, 5, 0xF6, 0x01};
  EXPECT_EQ(0, std::memcmp(eb, ewant, 26));
  EXPECT_EQ(AudioFileName("D:\\Imagebox\\00007", 7, 3, 12, "INX"), "D:\\Imagebox\\00007\\A0000703012.INX");
}

TEST(AudioRecordsTest, BoardSamplesBecomeUnsigned8Bit) {
  const uint8_t in[] = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0x34, 0x12, 0x99};
  uint8_t out[5] = {};
  Convert16To8(in, sizeof in, out);  // a stray odd byte is ignored
  // Only the high bytes 00, 7F, 80, FF and 12 count: with the top bit inverted, silence becomes
  // 0x80, the loudest positive sample 0xFF and the most negative 0x00.
  const uint8_t want[5] = {0x80, 0xFF, 0x00, 0x7F, 0x92};
  EXPECT_EQ(0, std::memcmp(out, want, 5));
}

TEST(AudioRecordsTest, LoudnessTable) {
  // 128 is silence in unsigned 8-bit sound, so the single byte changed by a case decides its
  // result.
  std::vector<uint8_t> quiet(64, 128);
  struct Case {
    size_t at;
    uint8_t value;
    int level;
    uint32_t stride;
    bool loud;
  } cases[] = {
      {0, 129, 0, 8, true},    // threshold 0: any non-silent examined sample
      {0, 128, 0, 8, false},   // silence never
      {8, 150, 22, 8, false},  // at the edge 128 + L
      {8, 151, 22, 8, true},
      {16, 106, 22, 8, false},  // 128 - L
      {16, 105, 22, 8, true},
      {4, 255, 0, 8, false},  // not an examined byte on the board
      {4, 255, 0, 4, true},   // but on the sound card
      {0, 255, 127, 4, false},  // 128 + 127 is the top
      {0, 0, 127, 4, true},
      {0, 255, 128, 4, false},  // 128 or more: never loud
      {0, 0, 128, 4, false},
      {0, 0, 200, 4, false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so a loud byte does not carry over to the next.
    auto s = quiet;
    s[c.at] = c.value;
    EXPECT_EQ(IsLoud(s.data(), uint32_t(s.size()), c.level, c.stride), c.loud)
        << "at " << c.at << " value " << int(c.value) << " level " << c.level;
  }
}

TEST(AudioRecordsTest, StartTimesRollBackAcrossSecondMinuteAndMidnight) {
  struct Case {
    SYSTEMTIME end;
    uint32_t ms;
    SYSTEMTIME start;
  } cases[] = {
      {T(2026, 5, 6, 10, 20, 30, 700), 496, T(2026, 5, 6, 10, 20, 30, 204)},
      {T(2026, 5, 6, 10, 20, 30, 100), 496, T(2026, 5, 6, 10, 20, 29, 604)},  // second
      {T(2026, 5, 6, 10, 20, 0, 100), 1000, T(2026, 5, 6, 10, 19, 59, 100)},  // minute
      {T(2026, 5, 6, 0, 0, 0, 200), 368, T(2026, 5, 5, 23, 59, 59, 832)},     // midnight
      {T(2026, 3, 1, 0, 0, 0, 0), 1, T(2026, 2, 28, 23, 59, 59, 999)},        // month
      {T(2024, 3, 1, 0, 0, 0, 0), 1, T(2024, 2, 29, 23, 59, 59, 999)},        // leap day
      {T(2027, 1, 1, 0, 0, 0, 500), 1000, T(2026, 12, 31, 23, 59, 59, 500)},  // year
  };
  for (const Case& c : cases) {
    SYSTEMTIME s = TimeMinusMs(c.end, c.ms);
    // TimeMinusMs fills in the real weekday while the expected times hold 0, so it is cleared
    // before comparing.
    s.wDayOfWeek = 0;
    EXPECT_EQ(CompareSystemTime(s, c.start), 0)
        << c.end.wHour << ":" << c.end.wMinute << ":" << c.end.wSecond << "." << c.end.wMilliseconds << " -> "
        << s.wDay << " " << s.wHour << ":" << s.wMinute << ":" << s.wSecond << "." << s.wMilliseconds;
  }
  // The input's own weekday is 0 too, but TimeMinusMs derives the result from the date, and 0
  // stands for Sunday.
  EXPECT_EQ(TimeMinusMs(T(2026, 12, 14, 0, 0, 0, 0), 1).wDayOfWeek, 0);  // Sunday the 13th
}

}  // namespace
}  // namespace dvr::audio
