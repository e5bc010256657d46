#include "net/modem_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/modem_words.h"

namespace dvr::net {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<ModemItem> FeedAll(ModemSplitter& s, const std::vector<uint8_t>& bytes) {
  std::vector<ModemItem> out;
  s.Feed(bytes, &out);
  return out;
}

std::vector<std::vector<uint8_t>> EveryViewerFrame() {
  return {LoginFrame("OK", "RING"),
          LoginFrame("ATZ", "NO CARRIER"),
          CameraMaskFrame(true, 0x0A03, 0x0A03),  // 03 0A inside the fields
          ViewerFrame(ModemKind::kLive),
          PtzFrame(3, 0x0A, 0x03),
          ViewerFrame(ModemKind::kIndexRequest),
          RecordSelectFrame(0x0A030A03),
          PlayControlFrame(143, 0x02030A02),
          ViewerFrame(ModemKind::kStop),
          ViewerFrame(ModemKind::kBlockAck)};
}

std::vector<std::vector<uint8_t>> EveryServerFrame() {
  ModemFrame video = MakeModemFrame(ModemKind::kVideoHeader, 0x0A03);
  video.entry = 0x0A030A03;
  video.camera = 2;
  const auto header = [](const ModemFrame& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(&f);
    return std::vector<uint8_t>(p, p + sizeof f);
  };
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  return {header(MakeModemFrame(ModemKind::kLoginReply, 0, kModemNak)),
          header(video),
          header(MakeModemFrame(ModemKind::kIndexHeader, 0x030A)),
          header(MakeModemFrame(ModemKind::kPlaybackEnd)),
          DataBlockFrame(ModemKind::kLiveBlock, 0x0A03, data),
          DataBlockFrame(ModemKind::kIndexBlock, 2, {}),
          DataBlockFrame(ModemKind::kPlaybackBlock, 0, std::vector<uint8_t>(4096, 0x0A)),
          DataBlockFrame(ModemKind::kLiveBlock, 1, Bytes("\r\nNO CARRIER\r\n\r\nRING\r\n"))};
}

// Each frame is found whole wherever the reads split it, also two per read.
TEST(ModemSplitter, EverySplitOfEveryFrame) {
  for (const bool server_side : {true, false}) {
    const auto frames = server_side ? EveryViewerFrame() : EveryServerFrame();
    for (size_t f = 0; f < frames.size(); ++f) {
      const auto& frame = frames[f];
      const auto& next = frames[(f + 1) % frames.size()];
      const auto stream = Cat({frame, next});
      for (size_t cut = 0; cut <= frame.size(); ++cut) {
        ModemSplitter s(server_side ? kFromViewer : kFromServer, 1024);
        std::vector<ModemItem> got;
        s.Feed(std::span(stream).first(cut), &got);
        s.Feed(std::span(stream).subspan(cut), &got);
        ASSERT_EQ(got.size(), 2u) << "frame " << f << " cut " << cut;
        EXPECT_EQ(got[0].type, ModemItem::Type::kFrame);
        EXPECT_EQ(got[0].bytes, frame);
        EXPECT_EQ(got[1].bytes, next);
        EXPECT_EQ(s.buffered(), 0u);
      }
    }
  }
}

TEST(ModemSplitter, WordsOnlyInText) {
  ModemSplitter s(kFromViewer, 1024);
  // A login whose ID and password hold words is a frame, not a word.
  auto got = FeedAll(s, Cat({Bytes("ATZ\r\r\nOK\r\n"), LoginFrame("OK", "ATZ"), Bytes("\r\nRING\r\n")}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].word, kWordReset);
  EXPECT_EQ(got[1].word, kWordOk);
  EXPECT_EQ(got[2].kind, ModemKind::kLogin);
  EXPECT_EQ(got[3].word, kWordRing);
  // "NO CARRIER" is 3, not 7, and a word split over reads is still found.
  got = FeedAll(s, Bytes("\r\nNO CARR"));
  EXPECT_TRUE(got.empty());
  got = FeedAll(s, Bytes("IER\r\nCONNECT 56000\r\n"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].word, kWordNoCarrier);
  EXPECT_EQ(got[1].word, kWordConnect);
  EXPECT_EQ(s.buffered(), 0u);
  // Text that becomes no word is dropped once a frame follows it.
  got = FeedAll(s, Cat({Bytes("garbage"), ViewerFrame(ModemKind::kLive)}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, ModemKind::kLive);
}

TEST(ModemSplitter, EchoWordsAreTheViewersOwn) {
  ModemSplitter s(kFromServer, 1 << 20);
  auto got = FeedAll(s, Bytes("AT&F1\r\n5551234\r\n"));
  EXPECT_TRUE(got.empty());
  s.SetEchoWords("AT&F1", "");
  got = FeedAll(s, Bytes("AT&F1\r\n5551234\r\n"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].word, kWordInitEcho);
}

TEST(ModemSplitter, BrokenFramesAreSkipped) {
  ModemSplitter s(kFromViewer, 1024);
  auto live = ViewerFrame(ModemKind::kLive);
  auto bad_end = live;
  bad_end[6] = 0x0B;
  auto unknown = live;
  unknown[3] = 0x99;
  auto other_side = live;
  other_side[1] = 'S';
  const auto got = FeedAll(s, Cat({bad_end, unknown, other_side, ViewerFrame(ModemKind::kStop)}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, ModemKind::kStop);
  // A block that announces more escaped data than a block can hold.
  ModemSplitter v(kFromServer, 1 << 20);
  auto block = DataBlockFrame(ModemKind::kLiveBlock, 0, std::vector<uint8_t>(10, 1));
  block[13] = 0x7F;
  const auto vgot = FeedAll(v, Cat({block, DataBlockFrame(ModemKind::kLiveBlock, 1, {})}));
  ASSERT_EQ(vgot.size(), 1u);
  EXPECT_EQ(BlockNumber(vgot[0].bytes), 1u);
}

// The modem ends the call inside a frame: its "NO CARRIER" line comes where
// the rest of the frame should. The word is found wherever the frame was cut,
// and nothing of the broken frame comes out.
TEST(ModemSplitter, ACarrierDropInsideAFrameGivesTheWord) {
  ModemFrame video = MakeModemFrame(ModemKind::kVideoHeader, 5000);
  video.entry = 0x0A0D0A0D;  // line ends in the fields
  video.year = 0x0A0D;
  const auto* v = reinterpret_cast<const uint8_t*>(&video);
  std::vector<uint8_t> payload(5000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i % 5 == 0 ? 0x0A : i * 13);
  struct Case {
    const char* what;
    uint8_t from;
    std::vector<uint8_t> frame;
  };
  const Case cases[] = {
      {"data block", kFromServer, DataBlockFrame(ModemKind::kPlaybackBlock, 0, std::span(payload).first(4096))},
      {"header frame", kFromServer, std::vector<uint8_t>(v, v + sizeof video)},
      {"login frame", kFromViewer, LoginFrame("OK\r\nRING", "1234")},
  };
  const auto drop = Bytes("\r\nNO CARRIER\r\n");
  for (const Case& c : cases) {
    for (size_t cut = 1; cut < c.frame.size(); ++cut) {
      ModemSplitter s(c.from, 1 << 20);
      std::vector<ModemItem> got;
      s.Feed(std::span(c.frame).first(cut), &got);
      s.Feed(drop, &got);
      ASSERT_FALSE(got.empty()) << c.what << " cut at " << cut;
      EXPECT_EQ(got.back().type, ModemItem::Type::kWord) << c.what << " cut at " << cut;
      EXPECT_EQ(got.back().word, kWordNoCarrier) << c.what << " cut at " << cut;
      for (const ModemItem& m : got) EXPECT_EQ(m.type, ModemItem::Type::kWord) << c.what << " cut at " << cut;
      EXPECT_EQ(s.buffered(), 0u) << c.what << " cut at " << cut;
    }
  }
  // Half a block, the drop, then the next call's words.
  ModemSplitter s(kFromServer, 1 << 20);
  std::vector<ModemItem> got;
  const auto block = cases[0].frame;
  s.Feed(std::span(block).first(block.size() / 2), &got);
  s.Feed(Cat({drop, Bytes("\r\nOK\r\n")}), &got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].word, kWordNoCarrier);
  EXPECT_EQ(got[1].word, kWordOk);
}

// Floods past the capacity never grow the buffer beyond it, and the next
// frame after the flood is still found.
TEST(ModemSplitter, FloodsStayBounded) {
  std::mt19937 rng(7);
  for (const bool server_side : {true, false}) {
    const size_t capacity = server_side ? 1024 : 16384;
    ModemSplitter s(server_side ? kFromViewer : kFromServer, capacity);
    std::vector<uint8_t> flood(capacity * 5);
    for (auto& b : flood) b = uint8_t(rng() | 0x80);  // no STX, no line end
    std::vector<ModemItem> got;
    s.Feed(flood, &got);
    EXPECT_LE(s.buffered(), capacity);
    EXPECT_GT(s.dropped(), 0u);
    // An STX that starts a frame that never ends: dropped as well.
    std::vector<uint8_t> stuck{kModemStx, server_side ? kFromViewer : kFromServer};
    stuck.insert(stuck.end(), server_side ? std::initializer_list<uint8_t>{0x86, 0x87, 0x82}
                                          : std::initializer_list<uint8_t>{0x88, 0x82, 0x82, 6, 0, 0, 0, 0, 0, 0x20, 0, 0});
    s.Feed(stuck, &got);
    std::vector<uint8_t> more(capacity * 2, 0x41);
    s.Feed(more, &got);
    EXPECT_LE(s.buffered(), capacity);
    const auto frame = server_side ? ViewerFrame(ModemKind::kLive) : EveryServerFrame()[3];
    s.Feed(frame, &got);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().bytes, frame);
    // Random bytes with STX among them: nothing past the capacity, no crash.
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> noise(rng() % 3000);
      for (auto& b : noise) b = uint8_t(rng() % 4 == 0 ? kModemStx : rng());
      s.Feed(noise, &got);
      EXPECT_LE(s.buffered(), s.capacity());
    }
  }
}

}  // namespace
}  // namespace dvr::net
