// Byte layout of the records against hand-made bytes, the sensor hold text and
// the login comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "settings/login_match.h"
#include "settings/sensor_hold.h"
#include "settings/settings_records.h"
#include "settings/setup_records.h"
#include "settings/text_field.h"

namespace dvr {
namespace {

// Copies a packed field so that the check does not bind a reference to it.
template <typename T>
T Field(T v) {
  return v;
}

void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(RecordLayout, CameraInfoFieldsSitAtTheirBytes) {
  std::vector<uint8_t> bytes(678, 0);
  bytes[3] = 2;
  bytes[6] = 1;
  bytes[176] = 'G';
  bytes[177] = 'a';
  bytes[439] = ' ';
  bytes[440] = ' ';
  bytes[441] = '3';
  bytes[442] = '0';
  bytes[443] = 'Z';
  bytes[571] = 0xD8;  // -40
  bytes[574] = 0xFF;  // -1
  bytes[575] = 5;
  bytes[578 + 15] = 44;
  bytes[642] = 0x01;
  bytes[643] = 0x80;
  bytes[652] = 2;
  bytes[660 + 1] = 2;
  bytes[676] = 0x34;
  bytes[677] = 0x12;
  CameraInfo c;
  std::memcpy(&c, bytes.data(), sizeof c);
  EXPECT_EQ(c.preEventFrames, 2);
  EXPECT_EQ(c.pictureSize, 1);
  EXPECT_EQ(ReadText(c.title), "Ga");
  EXPECT_EQ(SensorHoldTime(c), 30);
  EXPECT_EQ(c.sensorText2[0], 'Z');
  EXPECT_EQ(c.brightness, -40);
  EXPECT_EQ(c.hue, -1);
  EXPECT_EQ(c.rectCount, 5);
  EXPECT_EQ(c.rectLeft[15], 44);
  EXPECT_EQ(GetMask16(c.motionOutputs1), 0x8001);
  EXPECT_EQ(c.codec, 2);
  EXPECT_EQ(c.rectClass[1], 2);
  EXPECT_EQ(GetMask16(c.motionOutputs2), 0x1234);
}

TEST(RecordLayout, LittleEndianWordsOfBackupImageboxAndMotionRecords) {
  std::vector<uint8_t> backup(800, 0);
  backup[108] = 0x65;
  backup[109] = 0xC3;
  PutLE32(backup, 116, 0x00FF8040);
  BackupInfo b;
  std::memcpy(&b, backup.data(), sizeof b);
  EXPECT_EQ(Field(b.serverPort), 50021u);
  EXPECT_EQ(Field(b.titleColour), 0x00FF8040u);

  std::vector<uint8_t> box(116, 0);
  PutLE32(box, 8, 7);
  PutLE32(box, 12 + 25 * 4, 99);
  ImageboxInfo ib;
  std::memcpy(&ib, box.data(), sizeof ib);
  EXPECT_EQ(Field(ib.currentBox), 7u);
  EXPECT_EQ(Field(ib.driveBoxes[25]), 99u);

  std::vector<uint8_t> md(37648, 0);
  PutLE32(md, 524, 1);
  const size_t zone2 = 528 + 2320;
  PutLE32(md, zone2 + 140, 3);                          // polygon count of camera 2
  PutLE32(md, zone2 + 144 + 136 + 4, 5);                // polygon 2: point count
  PutLE32(md, zone2 + 144 + 136 + 8 + 15 * 8 + 4, 0xFFFFFFF6);  // its last point's y = -10
  auto m = std::make_unique<MDSetInfo>();
  std::memcpy(m.get(), md.data(), sizeof *m);
  EXPECT_EQ(Field(m->playKind2), 1);
  EXPECT_EQ(Field(m->zones[1].polygonCount), 3);
  EXPECT_EQ(Field(m->zones[1].polygons[1].pointCount), 5);
  EXPECT_EQ(Field(m->zones[1].polygons[1].points[15].y), -10);
}

TEST(SensorHold, ThirtyIsTwoBlanksAndDigitsAndKeepsTheNextByte) {
  CameraInfo c{};
  c.sensorText2[0] = 'Q';
  SetSensorHoldTime(c, 30);
  EXPECT_EQ(std::memcmp(c.sensorHoldText, "  30", 4), 0);
  EXPECT_EQ(c.sensorText2[0], 'Q');
  EXPECT_EQ(SensorHoldText(c), "  30");
  EXPECT_EQ(SensorHoldTime(c), 30);
  SetSensorHoldTime(c, 255);
  EXPECT_EQ(std::memcmp(c.sensorHoldText, " 255", 4), 0);
  EXPECT_EQ(c.sensorText2[0], 'Q');
}

TEST(SensorHold, ReadersTakeAtMostFourCharacters) {
  struct Case {
    const char field[5];  // four bytes of the field
    char next;            // byte 443
    int value;
    const char* text;
  } cases[] = {
      {{'1', '2', '3', '4'}, '5', 1234, "1234"},  // unterminated: the next byte is not read
      {{0, 0, 0, 0}, 'x', 0, ""},                 // default zeros
      {{' ', '7', 0, 0}, 'x', 7, " 7"},
      {{' ', ' ', ' ', ' '}, '9', 0, "    "},
  };
  for (const Case& t : cases) {
    CameraInfo c{};
    std::memcpy(c.sensorHoldText, t.field, 4);
    c.sensorText2[0] = t.next;
    EXPECT_EQ(SensorHoldTime(c), t.value) << t.text;
    EXPECT_EQ(SensorHoldText(c), t.text);
  }
}

TEST(TextField, WriterCutsAndTerminatesReaderStopsAtTheField) {
  char f[4];
  EXPECT_FALSE(WriteText(f, "abcdef"));
  EXPECT_EQ(ReadText(f), "abc");
  EXPECT_TRUE(WriteText(f, "ab"));
  EXPECT_EQ(f[3], 0);
  std::memcpy(f, "wxyz", 4);
  EXPECT_EQ(ReadText(f), "wxyz");
}

// A text cut at a field's width keeps whole characters only, for every
// length of character and every place of the cut.
TEST(TextField, WholeUtf8LeavesOutOnlyACharacterCutAtTheEnd) {
  for (const std::string ch : {"a", "\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x93\xB7"}) {
    const std::string text = "ab" + ch;
    for (size_t cut = 2; cut <= text.size(); ++cut)
      EXPECT_EQ(WholeUtf8(std::string_view(text).substr(0, cut)), cut == text.size() ? text : "ab")
          << ch.size() << "-byte character cut after " << cut - 2;
  }
  EXPECT_EQ(WholeUtf8(""), "");
  EXPECT_EQ(WholeUtf8("\x80\x80\x80\x80\x80"), "\x80\x80\x80\x80\x80");  // not a cut: left as it is
  char f[6];
  EXPECT_FALSE(WriteTextWhole(f, "abc\xED\x95\x9C"));  // the 3-byte character does not fit in 5
  EXPECT_EQ(ReadText(f), "abc");
  EXPECT_TRUE(WriteTextWhole(f, "ab\xED\x95\x9C"));
  EXPECT_EQ(ReadText(f), "ab\xED\x95\x9C");
}

TEST(Login, RowsInUseOnlyExactBytesAndNeverAnEmptyPair) {
  auto records = std::make_unique<SetupRecords>();
  auto& a = records->account;
  WriteText(a[0].adminId, "kwaxo");
  WriteText(a[0].adminPassword, "kwaxo");
  WriteText(a[0].userId, "pemb");
  WriteText(a[0].userPassword, "pemb");
  WriteText(a[2].adminId, "boss");
  WriteText(a[2].adminPassword, "pw");
  WriteText(a[3].adminId, "nopass");  // password empty
  std::memcpy(a[4].adminId, "sixteen-chars-xx", 16);  // no terminator
  std::memcpy(a[4].adminPassword, "p", 1);

  struct Case {
    bool admin;
    uint8_t last;
    const char* id;
    const char* pw;
    int row;
  } cases[] = {
      {true, 0, "kwaxo", "kwaxo", 0},
      {true, 0, "KWAXO", "kwaxo", -1},  // case-sensitive
      {true, 0, "kwaxo", "kwax", -1},
      {true, 0, "boss", "pw", -1},      // beyond the last row in use
      {true, 2, "boss", "pw", 2},
      {true, 5, "", "", -1},            // empty rows 1.. never match
      {true, 5, "nopass", "", -1},
      {true, 5, "sixteen-chars-xx", "p", 4},
      {true, 255, "boss", "pw", 2},     // a last row past the table is cut to it
      {false, 0, "pemb", "pemb", 0},
      {false, 0, "kwaxo", "kwaxo", -1},
  };
  for (const Case& t : cases) {
    int row = t.admin ? FindAdminLogin(a, t.last, t.id, t.pw) : FindUserLogin(a, t.last, t.id, t.pw);
    EXPECT_EQ(row, t.row) << t.id << "/" << t.pw << " last " << int(t.last);
  }
}

}  // namespace
}  // namespace dvr
