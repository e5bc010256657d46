// Stored texts shown and stored again: UTF-8, read up to the field's end or
// its terminator, and a character cut by a field's width left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/stored_text.h"

namespace dvr::ui {
namespace {

TEST(StoredText, ShowsTheCharactersNotTheBytesAndLeavesOutACutOne) {
  const std::string korean = "\xEC\xA0\x95\xEB\xAC\xB8 \xED\x95\x9C\xEA\xB5\xAD";  // 정문 한국
  struct Case {
    std::string bytes;
    QString shown;
  };
  const Case cases[] = {
      {"Entr\xC3\xA9" "e caf\xC3\xA9 \xC3\xA9", QString::fromUtf16(u"Entrée café é")},
      {korean, QString::fromUtf16(u"정문 한국")},
      {korean.substr(0, korean.size() - 1), QString::fromUtf16(u"정문 한")},  // the last character cut
      {korean.substr(0, korean.size() - 2), QString::fromUtf16(u"정문 한")},
      {"caf\xC3", "caf"},
      {"\xF0\x9F\x93\xB7 cam", QString::fromUtf16(u"📷 cam")},
      {std::string("Cam\0garbage", 11), "Cam"},  // ends at the terminator
      {"", ""},
  };
  for (const Case& c : cases) {
    const QString shown = StoredText(c.bytes);
    EXPECT_EQ(shown, c.shown) << c.bytes;
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << c.bytes;
  }
}

TEST(StoredText, AFieldIsNeverReadPastItsEnd) {
  struct Record {
    char name[6];
    char next[4];
  } r;
  std::memcpy(r.name, "Gate\xC3\xA9", 6);  // full, no terminator; a neighbour follows
  std::memcpy(r.next, "XYZ", 4);
  EXPECT_EQ(StoredText(r.name), QString::fromUtf16(u"Gateé"));
  std::memcpy(r.name, "Gates\xC3", 6);  // "é" cut by the width
  EXPECT_EQ(StoredText(r.name), "Gates");
}

TEST(StoredText, WhatIsTypedIsStoredAsUtf8AndShownBackTheSame) {
  for (const QString& typed : {QString::fromUtf16(u"Entrée café é"), QString::fromUtf16(u"정문 한국 카메라"), QString("")}) {
    const std::string bytes = StoredBytes(typed);
    EXPECT_EQ(QByteArray::fromStdString(bytes), typed.toUtf8());
    EXPECT_EQ(StoredText(bytes), typed);
  }
}

}  // namespace
}  // namespace dvr::ui
