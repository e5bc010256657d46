// The sound's index read with its counts checked, and the relations of the
// index to the box and of a block to the frame, with differences in
// milliseconds across minutes, hours and days.
#include "audio_align.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using audio::AudioIdxEntry;
using audio::AudioIdxHeader;
using audio::PackTime;

// The third field is the day of the week, left at 0. The day of the month comes last in the
// parameters so that most cases can omit it and stay on 14 May 2024.
SYSTEMTIME T(int h, int m, int s, int ms, int day = 14) { return SYSTEMTIME{2024, 5, 0, uint16_t(day), uint16_t(h), uint16_t(m), uint16_t(s), uint16_t(ms)}; }

AudioIdxEntry Block(uint32_t offset, uint32_t length, const SYSTEMTIME& start, const SYSTEMTIME& end) {
  return AudioIdxEntry{offset, length, PackTime(start), PackTime(end)};
}

TEST(AudioAlign, MillisecondsAcrossMinutesHoursAndDays) {
  EXPECT_EQ(MsBetween(T(12, 0, 59, 500), T(12, 1, 0, 500)), 1000);
  EXPECT_EQ(MsBetween(T(12, 59, 59, 0), T(13, 0, 2, 0)), 3000);
  // 2024 is a leap year, so 29 February and 1 March are neighbours and the two times lie 2 ms
  // apart. A fixed month length would miss this.
  EXPECT_EQ(MsBetween(SYSTEMTIME{2024, 2, 0, 29, 23, 59, 59, 999}, SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 1}), 2);
  // The result is signed: a second time that lies earlier gives a negative difference.
  EXPECT_EQ(MsBetween(T(10, 0, 0, 0), T(9, 59, 59, 750)), -250);
  // Only the order of the two numbers matters here: the larger seconds and milliseconds must not
  // outweigh the next minute.
  EXPECT_LT(TimeNumber(T(12, 0, 59, 999)), TimeNumber(T(12, 1, 0, 0)));
}

TEST(AudioAlign, BlockAgainstTheFrame) {
  // The block lasts 400 ms and ends just short of a minute. Relation 1 means the frame is strictly
  // inside, 2 after it, 3 before it, and 0 exactly on an edge. Offsets count from the block's
  // start even when the frame comes after its end: 12:01:00.500 is 1000 ms from the start, though
  // 600 from the end.
  const AudioIdxEntry b = Block(0, 8000, T(12, 0, 59, 500), T(12, 0, 59, 900));
  struct Case {
    SYSTEMTIME frame;
    int relation;
    uint32_t offset;
  } cases[] = {
      {T(12, 0, 59, 700), 1, 0},     // inside
      {T(12, 0, 59, 500), 0, 0},     // exactly at the block's start
      {T(12, 0, 59, 900), 0, 0},     // exactly at its end
      {T(12, 1, 0, 500), 2, 1000},   // after it, across the minute
      {T(13, 0, 0, 0), 2, 3540500},  // across the hour
      {T(11, 59, 59, 0), 3, 60500},  // before it, across the hour
  };
  for (const Case& c : cases) {
    const BlockRelation r = CompareAudioBlock(b, c.frame);
    EXPECT_EQ(r.relation, c.relation) << c.frame.wHour << ":" << c.frame.wMinute << ":" << c.frame.wSecond;
    EXPECT_EQ(r.offsetMs, c.offset) << c.frame.wHour << ":" << c.frame.wMinute;
  }
}

TEST(AudioAlign, CoveringBlockAndBlockOfADataOffset) {
  // The first two blocks touch at 9:00:00.500; a gap of one second comes before the third. Data
  // offsets run on without a gap, 4000 bytes a block.
  const std::vector<AudioIdxEntry> blocks = {Block(0, 4000, T(9, 0, 0, 0), T(9, 0, 0, 500)),
                                             Block(4000, 4000, T(9, 0, 0, 500), T(9, 0, 1, 0)),
                                             Block(8000, 4000, T(9, 0, 2, 0), T(9, 0, 2, 500))};
  // The seek counts both edges as covered, unlike CompareAudioBlock, which answers 0 there.
  EXPECT_EQ(SeekAudioBlock(blocks, T(9, 0, 0, 0)), 0);    // a block starting at the frame covers it
  EXPECT_EQ(SeekAudioBlock(blocks, T(9, 0, 0, 500)), 0);  // the first of two that touch
  EXPECT_EQ(SeekAudioBlock(blocks, T(9, 0, 0, 700)), 1);
  EXPECT_EQ(SeekAudioBlock(blocks, T(9, 0, 1, 500)), -1);  // a gap
  EXPECT_EQ(SeekAudioBlock({}, T(9, 0, 0, 0)), -1);
  // Byte 9000 belongs to the third block, which starts at 9:00:02.000. The frame at 9:00:00.250
  // lies 1750 ms before it, hence relation 3.
  EXPECT_EQ(FindAudioBlock(blocks, 9000, T(9, 0, 0, 250)).relation, 3);
  EXPECT_EQ(FindAudioBlock(blocks, 9000, T(9, 0, 0, 250)).offsetMs, 1750u);
  EXPECT_EQ(FindAudioBlock(blocks, 2000, T(9, 0, 0, 250)).relation, 1);
  // Byte 20000 is past the last block, which ends at 12000, so no block is found and the relation
  // is 0.
  EXPECT_EQ(FindAudioBlock(blocks, 20000, T(9, 0, 0, 250)).relation, 0);
}

TEST(AudioAlign, IndexAgainstTheBox) {
  // Leaves the block count at 0: the alignment is tested on the header's first and last times
  // alone.
  auto head = [](const SYSTEMTIME& first, const SYSTEMTIME& last) {
    AudioIdxHeader h{};
    h.magic = audio::kAudioIndexMagic;
    h.firstBlock = PackTime(first);
    h.lastBlock = PackTime(last);
    return h;
  };
  // Relation 1 is sound reaching past the box at both ends, 2 sound that starts before it and ends
  // inside, 3 sound wholly inside, 4 sound that starts inside and ends after. Lead is how far the
  // sound starts before the box, delay how far after: a box from 9:30 with sound from 9:40 has a
  // delay of 600000 ms. The last row still expects its delay although the frame is outside.
  struct Case {
    SYSTEMTIME first, last, boxStart, boxEnd, frame;
    int relation;
    int64_t lead, delay;
  } cases[] = {
      {T(9, 0, 0, 0), T(11, 0, 0, 0), T(9, 30, 0, 0), T(10, 0, 0, 0), T(9, 45, 0, 0), 1, 1800000, 0},
      {T(9, 0, 0, 0), T(9, 50, 0, 0), T(9, 30, 0, 0), T(10, 0, 0, 0), T(9, 45, 0, 0), 2, 1800000, 0},
      {T(9, 40, 0, 0), T(9, 50, 0, 0), T(9, 30, 0, 0), T(10, 0, 0, 0), T(9, 45, 0, 0), 3, 0, 600000},
      {T(9, 59, 59, 500), T(10, 30, 0, 0), T(9, 59, 0, 0), T(10, 1, 0, 0), T(10, 0, 30, 0), 4, 0, 59500},
      // The frame outside the sound's span.
      {T(9, 40, 0, 0), T(9, 50, 0, 0), T(9, 30, 0, 0), T(10, 0, 0, 0), T(9, 55, 0, 0), 0, 0, 600000},
  };
  for (const Case& c : cases) {
    const BoxRelation r = AlignAudioToBox(head(c.first, c.last), c.boxStart, c.boxEnd, c.frame);
    EXPECT_EQ(r.relation, c.relation) << c.relation;
    EXPECT_EQ(r.frameOutside, c.relation == 0);
    EXPECT_EQ(r.leadMs, c.lead) << c.relation;
    EXPECT_EQ(r.delayMs, c.delay) << c.relation;
  }
}

class IndexFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = dvr::testing::NewTempFolder("audio_index");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The count claimed in the header is separate from the number of entries written, so a test can
  // make the two disagree; extra adds zero bytes at the end.
  fs::path Write(const char* name, uint32_t count, size_t entries, size_t extra = 0) {
    AudioIdxHeader h{};
    h.magic = audio::kAudioIndexMagic;
    h.blocks = count;
    std::vector<AudioIdxEntry> e(entries, Block(0, 10, T(9, 0, 0, 0), T(9, 0, 0, 10)));
    const fs::path p = dir / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(&h, 1, sizeof h, f);
    if (entries) std::fwrite(e.data(), sizeof(AudioIdxEntry), entries, f);
    for (size_t i = 0; i < extra; ++i) std::fputc(0, f);
    std::fclose(f);
    return p;
  }
  fs::path dir;
};

TEST_F(IndexFiles, CountsMustFitTheFile) {
  // One index object serves all the reads, so the failing ones can be checked for leaving the
  // earlier result in place.
  AudioIndex index;
  // An index without blocks is valid and reads as an empty list; the seek below then finds
  // nothing.
  ASSERT_TRUE(ReadAudioIndex(Write("zero.INX", 0, 0), &index));
  EXPECT_TRUE(index.entries.empty());
  EXPECT_EQ(SeekAudioBlock(index.entries, T(9, 0, 0, 5)), -1);
  ASSERT_TRUE(ReadAudioIndex(Write("three.INX", 3, 3), &index));
  EXPECT_EQ(index.entries.size(), 3u);
  AudioIndex kept = index;
  // The largest 32-bit count over two real entries must be refused and not used to size a table.
  EXPECT_FALSE(ReadAudioIndex(Write("hostile.INX", 0xFFFFFFFFu, 2), &index));
  // Four entries are claimed and three are there; the 25 trailing bytes must not pass for the
  // fourth.
  EXPECT_FALSE(ReadAudioIndex(Write("past.INX", 4, 3, 25), &index));
  EXPECT_EQ(index.entries.size(), kept.entries.size());  // untouched
  EXPECT_FALSE(ReadAudioIndex(dir / "missing.INX", &index));
  std::FILE* f = std::fopen((dir / "short.INX").c_str(), "wb");
  // Four bytes cannot hold the header, so the read must fail before any count is used.
  std::fputs("IDXB", f);
  std::fclose(f);
  EXPECT_FALSE(ReadAudioIndex(dir / "short.INX", &index));
}

}  // namespace
}  // namespace dvr::search
