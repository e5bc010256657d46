#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "picture.h"

namespace dvr::sim {
namespace {

TEST(Picture, StampReadsBackAtEveryCaptureSize) {
  const struct {
    int width, height, full;
  } sizes[] = {{352, 240, 480}, {704, 480, 480}, {704, 240, 480}, {352, 288, 576}, {704, 576, 576}};
  for (const auto& s : sizes) {
    for (int camera : {1, 8, 16}) {
      PictureRow what;
      what.camera = camera;
      what.frame = 123456 + camera;
      what.full_height = s.full;
      what.motion = Rect{100, 200, 200, 100};
      std::vector<uint8_t> p(s.width * s.height * 2);
      DrawCameraPicture(what, s.width, s.height, p.data());
      const auto read = ReadFrameStamp(p.data(), s.width, s.height);
      ASSERT_TRUE(read) << s.width << "x" << s.height;
      EXPECT_EQ(read->camera, camera);
      EXPECT_EQ(read->frame, 123456 + camera);
    }
  }
}

TEST(Picture, StampSurvivesNoiseAndRefusesWhatIsNotAPicture) {
  PictureRow what;
  what.camera = 12;
  what.frame = 77;
  std::vector<uint8_t> p(352 * 240 * 2);
  DrawCameraPicture(what, 352, 240, p.data());
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (size_t i = 1; i < p.size(); i += 2) p[i] = static_cast<uint8_t>(std::clamp(p[i] + noise(rng), 0, 255));
  const auto read = ReadFrameStamp(p.data(), 352, 240);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->camera, 12);
  EXPECT_EQ(read->frame, 77);
  std::vector<uint8_t> grey(352 * 240 * 2, 128);
  EXPECT_FALSE(ReadFrameStamp(grey.data(), 352, 240));
  EXPECT_FALSE(ReadFrameStamp(p.data(), 20, 10));
}

// A row redrawn from the picture it held must come out as if drawn whole:
// the counter rolling over many digits, the bar wrapping round, motion that
// comes, moves and goes, at every capture width and both standards, wherever
// the rows lie in memory (whole cache lines are written where it can), each
// change redrawn over the whole picture as a field is (rows alike in
// content and place are drawn once and written out again), or only over
// the rows said to change.
TEST(Picture, RedrawnRowsAreWholeRows) {
  struct Change {
    int64_t frame, ms;
    std::optional<Rect> motion;
  };
  const Change changes[] = {{0, 0, std::nullopt},
                            {1, 66, Rect{100, 100, 300, 200}},
                            {2, 133, Rect{101, 130, 250, 400}},
                            {3, 200, std::nullopt},
                            {4, 266, std::nullopt},
                            {7, 466, std::nullopt},
                            {9, 3990, std::nullopt},
                            {10, 4010, Rect{0, 400, 704, 176}},
                            {199999, 2000, Rect{650, 0, 200, 50}},
                            {200000, 2066, std::nullopt},
                            {1000005, 0, Rect{-20, -20, 60, 60}}};
  for (int full : {480, 576}) {
    for (int width : {176, 352, 704}) {
      for (int offset : {0, 1, 40}) {
        for (int pitch : {2 * width, 2 * width + 8}) {
          SCOPED_TRACE(std::to_string(width) + " of " + std::to_string(full) + " at " + std::to_string(offset) +
                       ", pitch " + std::to_string(pitch));
          CameraPictures pictures, reference;
          std::vector<uint8_t> memory(static_cast<size_t>(pitch) * full + 128), whole(width * 2);
          uint8_t* held = memory.data() + (-reinterpret_cast<uintptr_t>(memory.data()) & 63) + offset;
          auto row = [&](int y) { return held + static_cast<size_t>(y) * pitch; };
          PictureRow before;
          before.camera = 5;
          before.full_height = full;
          for (int y = 0; y < full; ++y) pictures.DrawRow(before, y, width, row(y));
          for (const Change& c : changes) {
            PictureRow now = before;
            now.frame = c.frame;
            now.ms = c.ms;
            now.motion = c.motion;
            // At one pitch only the rows said to change are redrawn, as the board does.
            const auto changing = CameraPictures::ChangingRows(before, now);
            for (int y = 0; y < full; ++y) {
              if (pitch != 2 * width || changing.Holds(y)) pictures.RedrawRow(before, now, y, width, row(y));
            }
            CameraPictures::WritesDone();
            for (int y = 0; y < full; ++y) {
              reference.DrawRow(now, y, width, whole.data());
              ASSERT_TRUE(std::equal(whole.begin(), whole.end(), row(y))) << "row " << y << ", frame " << c.frame;
            }
            before = now;
          }
        }
      }
    }
  }
}

// Through a real lossy codec: JPEG at a poor quality, decoded again by ffmpeg.
TEST(Picture, StampSurvivesLossyCompression) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  PictureRow what;
  what.camera = 9;
  what.frame = 4321;
  what.motion = Rect{300, 250, 200, 150};
  std::vector<uint8_t> p(352 * 240 * 2);
  DrawCameraPicture(what, 352, 240, p.data());
  const std::string dir = ::testing::TempDir();
  const std::string raw = dir + "/stamp_in.uyvy", jpg = dir + "/stamp.jpg", back = dir + "/stamp_out.uyvy";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(p.data()), p.size());
  const std::string encode = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt uyvy422 -s 352x240 -i " + raw +
                             " -q:v 25 " + jpg;
  const std::string decode = "ffmpeg -loglevel error -y -i " + jpg + " -f rawvideo -pix_fmt uyvy422 " + back;
  ASSERT_EQ(std::system(encode.c_str()), 0);
  ASSERT_EQ(std::system(decode.c_str()), 0);
  std::vector<uint8_t> q(p.size());
  std::ifstream(back, std::ios::binary).read(reinterpret_cast<char*>(q.data()), q.size());
  const auto read = ReadFrameStamp(q.data(), 352, 240);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->camera, 9);
  EXPECT_EQ(read->frame, 4321);
  std::remove(raw.c_str());
  std::remove(jpg.c_str());
  std::remove(back.c_str());
}

}  // namespace
}  // namespace dvr::sim
