/*
 * Pins the dial-up link's byte layout with hex strings written out by hand, so a change to a
 * field, type byte or escape shows up as a text difference. Encoders are also run through their
 * decoders where both exist, and the tables at the end cover the word scanner and the command text
 * check.
 */
#include "net/modem_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/modem_words.h"

namespace dvr::net {
namespace {

std::string Hex(std::span<const uint8_t> bytes) {
  std::string s;
  // Room for two digits, the space and the terminating zero.
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// ModemFrame is packed, so its memory is the frame as sent and can be printed directly.
std::string Hex(const ModemFrame& f) { return Hex({reinterpret_cast<const uint8_t*>(&f), sizeof f}); }

TEST(ModemFrame, EscapingTable) {
  struct Case {
    uint8_t in;
    std::string out;
  };
  // The first seven rows are the escaped bytes; the rest are neighbours and high-bit values that
  // must pass unchanged. 0x80 and 0xFB matter because they also occur as the second byte of an
  // escape.
  const Case cases[] = {{0x00, "1B 80"}, {0x02, "1B 82"}, {0x03, "1B 83"}, {0x0A, "1B 8A"},
                        {0x1B, "1B 9B"}, {0x7B, "1B FB"}, {0x7D, "1B FD"}, {0x01, "01"},
                        {0x80, "80"},    {0xFB, "FB"},    {0x7C, "7C"},    {0xFF, "FF"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EscapeModemData(std::vector<uint8_t>{c.in}, &out);
    EXPECT_EQ(Hex(out), c.out) << int(c.in);
  }
  // Every byte value comes back; no framing byte is left in the escaped data.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  std::vector<uint8_t> escaped, back;
  EscapeModemData(all, &escaped);
  // Seven of the 256 values take a second byte. 1B is absent from the check below because it
  // remains as the escape mark.
  EXPECT_EQ(escaped.size(), 256u + 7u);
  for (uint8_t b : escaped) EXPECT_TRUE(b != 0x02 && b != 0x03 && b != 0x0A && b != 0x00);
  ASSERT_TRUE(UnescapeModemData(escaped, 256, &back));
  EXPECT_EQ(back, all);
}

TEST(ModemFrame, UnescapeStaysInsideWhatItWasGiven) {
  // The 9 stands for data from earlier blocks, which a failed call must leave alone.
  std::vector<uint8_t> out{9};
  // A trailing escape is broken; nothing is appended.
  EXPECT_FALSE(UnescapeModemData(std::vector<uint8_t>{0x41, 0x1B}, 100, &out));
  EXPECT_EQ(out, std::vector<uint8_t>{9});
  // Never past the limit, counted on the whole output.
  EXPECT_FALSE(UnescapeModemData(std::vector<uint8_t>{1, 2, 3}, 3, &out));
  EXPECT_EQ(out.size(), 1u);
  // Three input bytes give two output bytes, as 1B FB becomes 7B, which reaches the limit exactly.
  EXPECT_TRUE(UnescapeModemData(std::vector<uint8_t>{1, 0x1B, 0xFB}, 3, &out));
  EXPECT_EQ(Hex(out), "09 01 7B");
  // With nothing to append the call succeeds, although out already holds more than the limit of 0.
  EXPECT_TRUE(UnescapeModemData({}, 0, &out));
}

TEST(ModemFrame, BlockCounts) {
  struct Case {
    uint32_t length, blocks, last;
  };
  // The lengths sit on both sides of a block boundary: 4096 fills one block, 4097 needs a second
  // one with a single byte.
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {4096, 1, 4096}, {4097, 2, 1}, {8192, 2, 4096}};
  for (const Case& c : cases) {
    EXPECT_EQ(ModemBlockCount(c.length), c.blocks) << c.length;
    if (c.blocks) {
      EXPECT_EQ(ModemBlockLength(c.length, c.blocks - 1), c.last) << c.length;
    }
    EXPECT_EQ(ModemBlockLength(c.length, c.blocks), 0u) << c.length;
  }
  // The largest payload is 167,772,000 bytes: 40,959 full blocks make 167,768,064, and 3936 bytes
  // remain for the last.
  EXPECT_EQ(ModemBlockCount(kModemMaxPayload), 40960u);
  EXPECT_EQ(ModemBlockLength(kModemMaxPayload, 40959), 3936u);
}

TEST(ModemFrame, GoldenServerHeaderFrames) {
  ModemFrame login = MakeModemFrame(ModemKind::kLoginReply);
  EXPECT_EQ(Hex(login),
            "02 53 87 82 81 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 0A");
  ModemFrame refused = MakeModemFrame(ModemKind::kLoginReply, 0, kModemNak);
  // Six bytes print as 17 characters, which takes in the status byte: 0x15 is 21.
  EXPECT_EQ(Hex(refused).substr(0, 17), "02 53 87 82 81 15");

  // 8193 is 0x2001, sent as 01 20 00 00, and it needs three blocks because one byte is left after
  // two full ones. In the same byte order the year 2026 goes out as EA 07 and 789 ms as 15 03.
  ModemFrame video = MakeModemFrame(ModemKind::kVideoHeader, 8193);
  video.camera = 3;
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 15;
  t.wHour = 4;
  t.wMinute = 5;
  t.wSecond = 6;
  t.wMilliseconds = 789;
  SetModemTime(&video, t);
  video.key = 1;
  video.codec = 1;
  video.standard = 1;
  video.size = 2;
  video.entry = 0x01020304;
  EXPECT_EQ(Hex(video),
            "02 53 88 82 81 06 03 01 20 00 00 03 00 00 00 EA 07 0C 0F 04 05 06 15 03 00 01 01 01 02 04 03 02 01 03 0A");
  const ModemFrame back = ReadModemFrame({reinterpret_cast<const uint8_t*>(&video), sizeof video});
  EXPECT_EQ(ModemTime(back).wMilliseconds, 789);
  // The braces make a copy: entry lies unaligned in the packed struct, and the macro's reference
  // parameter cannot bind to such a member.
  EXPECT_EQ(uint32_t{back.entry}, 0x01020304u);

  // 44 characters cover 15 bytes, up to the end of the block count: 320 is 0x140 and fits in one
  // block.
  EXPECT_EQ(Hex(MakeModemFrame(ModemKind::kIndexHeader, 320)).substr(0, 44), "02 53 8A 83 81 06 00 40 01 00 00 01 00 00 00");
  EXPECT_EQ(Hex(MakeModemFrame(ModemKind::kPlaybackEnd)).substr(0, 17), "02 53 8A 82 91 06");
}

TEST(ModemFrame, GoldenViewerFrames) {
  struct Case {
    std::vector<uint8_t> frame;
    std::string hex;
  };
  // Both login texts are cut to 10 bytes or zero-padded. Position 0x0A03 puts a raw 03 0A inside
  // the camera mask frame, so the end of a viewer frame has to be found by its length. Without a
  // position, 77 is sent as zero and the last type byte plus one differs, 88 instead of 8A.
  const Case cases[] = {
      {LoginFrame("operator12345", "secretword99"),
       "02 43 86 87 82 6F 70 65 72 61 74 6F 72 31 32 73 65 63 72 65 74 77 6F 72 64 03 0A"},
      {LoginFrame("ab", "c"),
       "02 43 86 87 82 61 62 00 00 00 00 00 00 00 00 63 00 00 00 00 00 00 00 00 00 03 0A"},
      {CameraMaskFrame(true, 0x0A03, 0x000F), "02 43 86 89 82 8A 03 0A 00 00 0F 00 03 0A"},
      {CameraMaskFrame(false, 77, 0x8001), "02 43 86 89 82 88 00 00 00 00 01 80 03 0A"},
      {ViewerFrame(ModemKind::kLive), "02 43 85 88 82 03 0A"},
      {PtzFrame(2, 7, 1), "02 43 86 8B 82 02 07 01 03 0A"},
      {ViewerFrame(ModemKind::kIndexRequest), "02 43 85 8A 83 03 0A"},
      {RecordSelectFrame(0x12345678), "02 43 86 8A 84 78 56 34 12 03 0A"},
      {PlayControlFrame(142, 99), "02 43 85 8A 82 8E 00 00 00 00 03 0A"},
      {PlayControlFrame(143, 300), "02 43 85 8A 82 8F 2C 01 00 00 03 0A"},
      {ViewerFrame(ModemKind::kStop), "02 43 86 8D 82 03 0A"},
      {ViewerFrame(ModemKind::kBlockAck), "02 43 85 80 06 03 0A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.frame), c.hex);
    // The kind is looked up from the bytes just built, which ties the table's type bytes and
    // length to what the builders produce.
    const ModemKindInfo* info = FindModemKind(kFromViewer, &c.frame[2]);
    ASSERT_NE(info, nullptr) << c.hex;
    EXPECT_EQ(info->length, c.frame.size());
  }
  // Live takes no fields, so one extra byte gives an empty result, as does a server kind on the
  // next line.
  EXPECT_TRUE(ViewerFrame(ModemKind::kLive, std::vector<uint8_t>{1}).empty());
  EXPECT_TRUE(ViewerFrame(ModemKind::kLoginReply).empty());
}

TEST(ModemFrame, DataBlockFrame) {
  // 41 stays one byte and the other four become two each, so the head announces 9 escaped bytes
  // for 5 of data.
  const std::vector<uint8_t> data{0x41, 0x00, 0x7B, 0x03, 0x0A};
  const auto f = DataBlockFrame(ModemKind::kIndexBlock, 1, data);
  EXPECT_EQ(Hex(f), "02 53 8A 83 82 06 01 00 00 00 09 00 00 00 41 1B 80 1B FB 1B 83 1B 8A 03 0A");
  EXPECT_EQ(BlockNumber(f), 1u);
  std::vector<uint8_t> back;
  ASSERT_TRUE(UnescapeModemData(BlockEscapedData(f), 4096, &back));
  EXPECT_EQ(back, data);
  // An empty block is still a whole frame: 14 bytes of head and the two closing bytes.
  EXPECT_EQ(Hex(DataBlockFrame(ModemKind::kLiveBlock, 0, {})), "02 53 88 82 82 06 00 00 00 00 00 00 00 00 03 0A");
  EXPECT_EQ(Hex(DataBlockFrame(ModemKind::kPlaybackBlock, 0, {})).substr(0, 14), "02 53 8A 82 82");
}

TEST(ModemWords, ScanTable) {
  struct Case {
    std::string text;
    int code;
  };
  // The "NO CARRIER" row also guards the table order, since that text contains "CARRIER". "ok"
  // must fail because case counts.
  const Case cases[] = {
      {"\r\nOK\r\n", kWordOk},         {"CONNECT 56000", kWordConnect}, {"RING", kWordRing},
      {"NO CARRIER", kWordNoCarrier},  {"NO DIALTONE", kWordNoDialtone}, {"BUSY", kWordBusy},
      {"NO ANSWER", kWordNoAnswer},    {"CARRIER 28800", kWordCarrier}, {"COMPRESSION: V.42", kWordCompression},
      {"PROTOCOL: LAPM", kWordProtocol}, {"atz", kWordReset},            {"ATZ", kWordReset},
      {"ATDT 0123", kWordDial},        {"hello", -1},                   {"", -1},
      {"ok", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanModemWords(c.text), c.code) << c.text;
  EXPECT_EQ(ScanModemWords("AT&F1", "AT&F1", "555"), kWordInitEcho);
  EXPECT_EQ(ScanModemWords("555", "AT&F1", "555"), kWordPhoneEcho);
  // Empty echo words never match.
  EXPECT_EQ(ScanModemWords("anything", "", ""), -1);
}

TEST(ModemWords, CommandTexts) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The literal with the zero byte is split so that the 2 is not read as part of the octal escape,
  // and its length is given because a plain C string would end at the zero.
  const Case cases[] = {
      {"0,W123 (45) A#", true}, {"*70,9W555-0100", true}, {"+44 20 7946 0000", true},
      {"!@[]wpt abcd", true},   {"AT&FE0V1", true},       {"", true},
      {"123\r", false},         {"123\nATH", false},      {"12;ATH", false},
      {std::string("1\0" "2", 3), false},                  {"12\t3", false},
      {"12\x7F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ModemCommandTextValid(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace dvr::net
