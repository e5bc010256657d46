/*
 * Checks how a byte stream is cut back into messages, each a 64-byte header followed by as many
 * payload bytes as the header announces. The tests feed one prepared stream in different pieces,
 * then feed damaged headers and an oversized length. The last test returns used payload buffers to
 * the reader and checks by address which of them are used again.
 */
#include "net/net_reader.h"

#include <gtest/gtest.h>

#include <numeric>

namespace dvr::net {
namespace {

// The stream is 64 + 64 + 4097 + 64 = 4289 bytes. Only the middle message has a payload, whose
// bytes count up and wrap at 256, so byte 4096 is 0 again.
std::vector<uint8_t> Stream() {
  std::vector<uint8_t> s;
  AppendMessage(&s, NetHeader(NETCMD_LIVE), nullptr, 0);
  std::vector<uint8_t> payload(4097);
  std::iota(payload.begin(), payload.end(), 0);
  AppendMessage(&s, NetHeader(NETCMD_FRAME), payload.data(), uint32_t(payload.size()));
  AppendMessage(&s, NetHeader(NETCMD_NAMES), nullptr, 0);
  return s;
}

void ExpectThree(const std::vector<NetReader::Message>& got) {
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].header.command, NETCMD_LIVE);
  EXPECT_EQ(got[1].header.command, NETCMD_FRAME);
  ASSERT_EQ(got[1].payload.size(), 4097u);
  EXPECT_EQ(got[1].payload[4096], uint8_t(4096));
  EXPECT_EQ(got[2].header.command, NETCMD_NAMES);
}

TEST(NetReader, ReassemblesMessagesSplitAtAnyPoint) {
  const auto s = Stream();
  // The cuts fall inside the first header, right at its end, inside the second header and one byte
  // before the end of the stream.
  for (size_t split : {size_t(1), size_t(30), size_t(63), size_t(64), size_t(65), size_t(127), s.size() - 1}) {
    NetReader r(1 << 20);
    std::vector<NetReader::Message> got;
    ASSERT_TRUE(r.Feed(s.data(), split, &got));
    ASSERT_TRUE(r.Feed(s.data() + split, s.size() - split, &got));
    ExpectThree(got);
  }
  NetReader r(1 << 20);  // one byte at a time
  std::vector<NetReader::Message> got;
  for (uint8_t b : s) ASSERT_TRUE(r.Feed(&b, 1, &got));
  ExpectThree(got);
}

TEST(NetReader, DropsBadHeadersAndBreaksOnRepeats) {
  std::vector<uint8_t> s;
  NetHeader bad(NETCMD_LIVE);
  bad.magic2 = 0;  // right head magic, wrong tail: dropped like any bad header
  AppendMessage(&s, bad, nullptr, 0);
  AppendMessage(&s, NetHeader(NETCMD_NAMES), nullptr, 0);
  // A payload cap of 0 still lets through messages without a payload.
  NetReader r(0, 3);
  std::vector<NetReader::Message> got;
  ASSERT_TRUE(r.Feed(s.data(), s.size(), &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.command, NETCMD_NAMES);
  EXPECT_EQ(r.dropped_headers(), 1);

  // Three header-sized blocks of junk reach the limit of 3 given above.
  std::vector<uint8_t> junk(64 * 3, 0xEE);
  EXPECT_FALSE(r.Feed(junk.data(), junk.size(), &got));
  EXPECT_TRUE(r.broken());
}

TEST(NetReader, PayloadAboveTheCapBreaksTheStream) {
  std::vector<uint8_t> s;
  NetHeader h(NETCMD_LIVE);
  h.length = 0x7FFFFFFF;  // never sized into a buffer
  s.resize(64);
  std::memcpy(s.data(), &h, 64);
  NetReader r(64);
  std::vector<NetReader::Message> got;
  // The header alone is enough for the refusal; no payload byte has been fed.
  EXPECT_FALSE(r.Feed(s.data(), s.size(), &got));
  EXPECT_TRUE(got.empty());
}

// A payload given back is the next one's storage, holding only the new
// bytes; a buffer above the kept size is let go.
TEST(NetReader, GivenBackBuffersCarryTheNextPayloads) {
  const auto s = Stream();
  NetReader r(1 << 20);
  std::vector<NetReader::Message> got;
  ASSERT_TRUE(r.Feed(s.data(), s.size(), &got));
  std::vector<uint8_t> spent = std::move(got[1].payload);
  spent.resize(8000, 0xAB);  // longer than the next payload
  // The address is taken after the resize, which may move the data.
  const uint8_t* storage = spent.data();
  r.GiveBack(std::move(spent));
  got.clear();
  ASSERT_TRUE(r.Feed(s.data(), s.size(), &got));
  ExpectThree(got);
  // The message before it has no payload and must not use up the returned buffer.
  EXPECT_EQ(got[1].payload.data(), storage);

  std::vector<uint8_t> huge(2u << 20);
  const uint8_t* hugeStorage = huge.data();
  r.GiveBack(std::move(huge));
  got.clear();
  ASSERT_TRUE(r.Feed(s.data(), s.size(), &got));
  ExpectThree(got);
  EXPECT_NE(got[1].payload.data(), hugeStorage);
}

}  // namespace
}  // namespace dvr::net
