// The codec pool: every channel open at 352 x 240 from the start, channels
// outside the pool refused, a decoder re-created per change of kind and
// opened again per change of size, a failed factory decoding nothing and
// saying so once, replacements through the slot, every object released once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_pool.h"

namespace dvr::search {
namespace {

class CountingDecoder final : public CVelmarDecoder {
 public:
  explicit CountingDecoder(int* releases) : releases_(releases) {}
  bool Open(int, int, int, int) override { return true; }
  bool Decode(const uint8_t*, uint8_t* out, uint32_t) override {
    out[0] = 42;
    return true;
  }
  void Release() override {
    ++*releases_;
    delete this;
  }

 private:
  ~CountingDecoder() override = default;
  int* releases_;
};

TEST(CodecPool, ChannelsStartOpenAndOutsideOnesAreRefused) {
  std::vector<std::string> log;
  CCodecPool pool(kPoolChannels, [&](const std::string& t) { log.push_back(t); });
  ASSERT_EQ(pool.channels(), 16);
  for (int c = 0; c < 16; ++c) {
    CCodecPool::Access slot = pool.Slot(c);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->ready());
    EXPECT_TRUE(slot->encoder());
    EXPECT_EQ(slot->kind(), 0u);
    EXPECT_EQ(slot->width(), 352);
    EXPECT_EQ(slot->height(), 240);
  }
  EXPECT_TRUE(log.empty());
  for (int c : {-1, 16, 255, 256}) EXPECT_FALSE(pool.Slot(c)) << c;
  std::vector<uint8_t> out(352 * 240 * 4);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(pool.Decode(16, data, out.data(), 4));
  uint32_t size = 0;
  uint8_t key = 0;
  EXPECT_EQ(pool.Encode(16, out.data(), out.data(), out.size(), &size, &key, 0), 0);
  // A pool of fewer channels refuses the rest.
  CCodecPool small(2);
  EXPECT_TRUE(small.Slot(1));
  EXPECT_FALSE(small.Slot(2));
}

TEST(CodecPool, FollowsKindAndSizeWithOneChangeEach) {
  std::vector<std::string> log;
  CCodecPool pool(1, [&](const std::string& t) { log.push_back(t); });
  CCodecPool::Access slot = pool.Slot(0);
  CVelmarDecoder* first = slot->decoder();
  EXPECT_EQ(slot->Follow(0, 352, 240), kSlotSame);
  EXPECT_EQ(slot->decoder(), first);
  EXPECT_EQ(slot->Follow(0, 704, 480), kSlotReopened);
  EXPECT_EQ(slot->decoder(), first);
  EXPECT_EQ(slot->Follow(0, 704, 480), kSlotSame);
  EXPECT_EQ(slot->Follow(1, 704, 480), kSlotRecreated);
  EXPECT_EQ(slot->kind(), 1u);
  EXPECT_TRUE(slot->ready());
  EXPECT_EQ(slot->Follow(1, 704, 480), kSlotSame);
  EXPECT_TRUE(log.empty());
  // A kind no factory knows: nothing decodes, said once, until the next change.
  EXPECT_EQ(slot->Follow(9, 352, 240), kSlotRecreated);
  EXPECT_FALSE(slot->ready());
  EXPECT_EQ(slot->Follow(9, 352, 240), kSlotSame);
  std::vector<uint8_t> out(352 * 240 * 4, 7);
  const uint8_t data[8] = {0xFF, 0xD8, 0, 0, 0, 0, 0xFF, 0xD9};
  EXPECT_FALSE(slot->Decode(data, sizeof data, out.data()));
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(slot->Follow(2, 352, 240), kSlotRecreated);
  EXPECT_TRUE(slot->ready());
  // A size no decoder opens at.
  EXPECT_EQ(slot->Follow(2, 0, 240), kSlotReopened);
  EXPECT_FALSE(slot->ready());
  EXPECT_EQ(log.size(), 2u);
}

TEST(CodecPool, ReplacementsGoThroughTheSlotAndEveryObjectIsReleasedOnce) {
  int releases = 0;
  {
    CCodecPool pool(2);
    {
      CCodecPool::Access slot = pool.Slot(1);
      slot->ReplaceDecoder(DecoderHandle(new CountingDecoder(&releases)), 3, 720, 576);
      EXPECT_EQ(slot->kind(), 3u);
      EXPECT_EQ(slot->width(), 720);
      slot->frameKind = 3;
      // The player finds the decoder it was given for that kind and size.
      EXPECT_EQ(slot->Follow(3, 720, 576), kSlotSame);
      std::vector<uint8_t> out(720 * 576 * 4);
      const uint8_t data[1] = {0};
      EXPECT_TRUE(slot->Decode(data, 1, out.data()));
      EXPECT_EQ(out[0], 42);
    }
    // The window's end releases every object, the pool's end finds none left.
    pool.ReleaseAll();
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(pool.Slot(1)->decoder());
    pool.ReleaseAll();
  }
  EXPECT_EQ(releases, 1);
}

}  // namespace
}  // namespace dvr::search
