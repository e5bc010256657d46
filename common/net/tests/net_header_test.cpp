/*
 * Pins the byte layout of the 64-byte message header and of a few record structs, since both ends
 * of a connection must agree on it. The tests fill a header through its constructor, setters and
 * fields, then read it back either as raw bytes or as numbered 32-bit words. Word n starts at byte
 * 4n, so a moved or resized field shows up as a wrong word.
 */
#include "net/net_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/records.h"

namespace dvr::net {
namespace {

// The explicit length keeps zero bytes in the result; a plain C-string conversion would stop at
// the first one.
std::string Bytes(const NetHeader& h, int from, int n) {
  return std::string(reinterpret_cast<const char*>(&h) + from, n);
}

TEST(NetHeader, CommandWordsAreTheirTextOnTheWire) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {NETCMD_LOGIN, "/000"},        {NETCMD_PLAYMODE, "0000"},     {NETCMD_LIVE, "1000"},
      {NETCMD_FRAME, "2000"},        {NETCMD_PTZ, "3000"},          {NETCMD_RECORD, "4000"},
      {NETCMD_AUDIO, "8000"},        {NETCMD_RECAUDIO, "9000"},     {NETCMD_NAMES, "A000"},
      {NETCMD_VIDEOLOSS, "B000"},    {NETCMD_ALARM, "C000"},        {NETSUB_INDEX, "5000"},
      {NETSUB_SELECT, "6000"},       {NETSUB_PLAYSTART, "7000"},    {NETSUB_AUDIO_STOP, ":000"},
      {NETSUB_AUDIO_FORMAT, ";000"}, {NETSUB_AUDIO_ENABLE, "<000"}, {NETSUB_AUDIO_DATA, "=000"},
      {NETSUB_AUDIO_END, ">000"},    {NETSUB_MASK, "?000"},         {NETSUB_AUDIO_ON, "@000"},
  };
  for (const Case& c : cases) {
    NetHeader h(c.value);
    EXPECT_EQ(Bytes(h, 4, 4), c.text) << std::hex << c.value;
    EXPECT_EQ(Bytes(h, 0, 4), std::string("\x04\x10\x88\x05", 4));
    EXPECT_EQ(Bytes(h, 60, 4), std::string("\x82\x82\x58\x58", 4));
    EXPECT_TRUE(h.Valid());
  }
  NetHeader logout(NETCMD_LOGOUT);
  // The literal is split because a hex escape takes in every hex digit after it, so the three
  // zeros would become part of the escape.
  EXPECT_EQ(Bytes(logout, 4, 4), std::string("\x10" "000", 4));
}

TEST(NetHeader, LoginRequestCarriesIdAndPasswordAsText) {
  NetHeader h(NETCMD_LOGIN);
  h.SetLogin("ABCDEFGHIJKLMNOP", "pw");  // a 16-character ID has no zero inside the field
  EXPECT_EQ(Bytes(h, 12, 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Bytes(h, 28, 16), std::string("pw\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // Little-endian order puts the first character in the lowest byte: A is 41, D is 44.
  EXPECT_EQ(h.sub, 0x44434241u);  // word 3 holds ID bytes 0-3
  char id[16];
  h.LoginId(id);
  EXPECT_EQ(std::string(id, 16), "ABCDEFGHIJKLMNOP");
}

TEST(NetHeader, LiveFrameWordsSitAtTheirOffsets) {
  NetHeader h(NETCMD_FRAME);
  h.mask = 3;
  h.code = FRAME_DATA;
  // SYSTEMTIME holds the day of the week before the day, so the 1 is Monday and 14 is the date.
  SYSTEMTIME t{2026, 12, 1, 14, 6, 17, 5, 999};
  h.SetTime(t, false);
  h.format = FormatWord(2, true, 1, true);
  h.audio = 1;
  h.state = 5;
  h.length = 1234;
  EXPECT_EQ(h.Word(2), 3u);
  EXPECT_EQ(h.Word(4), 146u);
  EXPECT_EQ(h.Word(5), 0x07EA0C0Eu);  // 2026-12-14
  EXPECT_EQ(h.Word(6), 0x06110500u);  // 06:17:05, no milliseconds
  EXPECT_EQ(h.Word(7), 0u);
  // Each argument has its own hex digit, first argument highest: 2, 1, 1, 1.
  EXPECT_EQ(h.Word(8), 0x2111u);
  EXPECT_EQ(h.Word(10), 1u);
  EXPECT_EQ(h.Word(13), 5u);
  EXPECT_EQ(h.Word(14), 1234u);
  h.SetTime(t, true);
  EXPECT_EQ(h.Word(7), 999u << 16);
}

TEST(NetHeader, FormatAndRateWords) {
  EXPECT_EQ(FormatWord(0, false, 0, false), 0x0000u);  // PAL full size, not key
  EXPECT_EQ(FormatWord(1, false, 1, true), 0x1011u);
  EXPECT_TRUE(FormatKey(0x1011));
  EXPECT_FALSE(FormatKey(0x1010));
  EXPECT_EQ(RateWord(1, false), 0x10000u);
  EXPECT_EQ(RateWord(3, true), 0x1030000u);
  EXPECT_EQ(AudioRate(2), 22050u);
  EXPECT_EQ(AudioRate(4), 0u);
  int w = 0, ht = 0;
  EXPECT_TRUE(FrameSize(false, 0, &w, &ht));
  // Width and height are joined into one number, 7040576 here, so one check covers both.
  EXPECT_EQ(w * 10000 + ht, 704 * 10000 + 576);
  EXPECT_TRUE(FrameSize(true, 2, &w, &ht));
  EXPECT_EQ(w * 10000 + ht, 352 * 10000 + 240);
  EXPECT_FALSE(FrameSize(true, 3, &w, &ht));
}

TEST(NetRecords, FieldOffsets) {
  EXPECT_EQ(offsetof(ServerNameInfo, camera_name), 68u);
  EXPECT_EQ(offsetof(ConnListInfo, login_id), 68u);
  EXPECT_EQ(offsetof(ConnListInfo, port), 84u);
  EXPECT_EQ(offsetof(VideoLossNotice, time), 8u);
  EXPECT_EQ(offsetof(AlarmNotice, time), 4u);
}

}  // namespace
}  // namespace dvr::net
