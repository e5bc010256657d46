/*
 * Checks the text, caption, icon and owner of the boxes the exceptions put up, and the file
 * wrapper against real files. The fixture swaps the message box handler for one that records each
 * request and returns a preset answer, so no test needs a user. It also gives the tests a scratch
 * directory, which is removed afterwards. The file tests run through both the handle and the free
 * functions and look at the exception's text as well as its type.
 */
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "tavik/exceptions.h"
#include "tavik/file.h"

namespace dvr::tavik {
namespace {

namespace fs = std::filesystem;

class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds this fixture's address, so TearDown has to uninstall it before the fixture
    // is destroyed.
    SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      shown.push_back(r);
      return answer;
    });
    // The process id keeps test processes running at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("dvr-tavik-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    fs::remove_all(dir);
  }
  std::string P(const char* name) const { return (dir / name).string(); }

  std::vector<MessageBoxRequest> shown;
  // What the handler replies; a test sets it before the call that asks.
  MessageResult answer = MessageResult::Ok;
  fs::path dir;
};

TEST_F(Boxes, ExceptionTexts) {
  CBaseException base("Disc is full");
  base.ReportError();
  base.Show(77);
  CTooManyObjException many;
  many.ReportError();
  many.Show(78);
  CGettingLastException exists(EEXIST, "");
  exists.ReportError();
  exists.Show(79);
  // A code the system has no text for: the fallback replaces the whole message, so the "x" does
  // not appear in the last expected box.
  CGettingLastException unknown(987654, "x");
  unknown.ReportError();

  // Two boxes each from base, many and exists, and one from unknown. It is an ASSERT because the
  // loop below indexes expect by the same count.
  ASSERT_EQ(shown.size(), 7u);
  struct Expect {
    std::string text;
    std::optional<std::string> caption;
    MessageIcon icon;
    WindowId owner;
  } expect[] = {
      {"Disc is full", "Infomation", MessageIcon::None, 0},
      {"Disc is full", std::nullopt, MessageIcon::None, 77},
      {"", std::nullopt, MessageIcon::None, 0},
      {"Too many objects...", std::nullopt, MessageIcon::None, 78},
      {"File exists ", "Error", MessageIcon::Information, 0},
      {"File exists ", "Error", MessageIcon::Information, 79},
      {"fail to output message", "Error", MessageIcon::Information, 0},
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].text, expect[i].text) << i;
    EXPECT_EQ(shown[i].caption, expect[i].caption) << i;
    EXPECT_EQ(shown[i].icon, expect[i].icon) << i;
    EXPECT_EQ(shown[i].owner, expect[i].owner) << i;
    EXPECT_EQ(shown[i].buttons, MessageButtons::Ok) << i;
  }
}

TEST_F(Boxes, LastErrorTakenAtConstructionAndLongTextsKept) {
  // Set right before the construction, since the one-argument constructor reads errno at that
  // moment.
  errno = ENOENT;
  CGettingLastException e(std::string(300, 'n'));
  EXPECT_EQ(e.error_code(), ENOENT);
  // 25 characters of system text, a blank and all 300 of the given text: 326 in total, with
  // nothing cut off.
  EXPECT_EQ(e.message(), "No such file or directory " + std::string(300, 'n'));
  try {
    ThrowTooManyObjException();
  } catch (const CBaseException& caught) {
    // Caught by reference to the base, the object keeps its real type, which the cast confirms.
    EXPECT_NE(dynamic_cast<const CTooManyObjException*>(&caught), nullptr);
  }
  EXPECT_THROW(ThrowBaseException("t"), CBaseException);
  EXPECT_THROW(ThrowGettingLastException("t"), CGettingLastException);
}

TEST_F(Boxes, DebugPromptAsks) {
  // With No as the answer, DebugPrompt does not go on to stop in a debugger.
  answer = MessageResult::No;
  DebugPrompt("Capture");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Do you Start Debugging?");
  EXPECT_EQ(shown[0].caption, "Capture");
  EXPECT_EQ(shown[0].icon, MessageIcon::Error);
  EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
}

TEST_F(Boxes, FileReadWriteSeek) {
  CFileHandle f;
  f.OpenOrCreate(P("a.bin"));
  EXPECT_EQ(f.Write("hello world", 11), 11u);
  EXPECT_EQ(f.Size(), 11u);
  // From offset 6 of the 11 bytes, 5 remain. The 16-byte read returns those without touching eof,
  // and only the following empty read sets it.
  EXPECT_EQ(f.SeekFromStart(6), 6);
  char buf[16] = {};
  int eof = 0;
  EXPECT_EQ(f.Read(buf, sizeof buf, &eof), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(f.Read(buf, sizeof buf, &eof), 0u);
  EXPECT_EQ(eof, 1);
  // 11 - 5 is 6, and 6 back from there is the start again, which Tell confirms without moving.
  EXPECT_EQ(f.SeekFromEnd(-5), 6);
  EXPECT_EQ(f.SeekFromCurrent(-6), 0);
  EXPECT_EQ(f.Tell(), 0);
  f.Close();
  EXPECT_FALSE(f.is_open());

  CFileHandle r;
  r.OpenForRead(P("a.bin"));
  // The descriptor is read-only, so the failure comes from the write and not from the open.
  EXPECT_THROW(r.Write("x", 1), CGettingLastException);
  try {
    CFileHandle missing;
    missing.OpenForUpdate(P("missing.bin"));
    // FAIL records the failure and returns from the test, so a missing exception cannot pass
    // unnoticed.
    FAIL();
  } catch (const CGettingLastException& e) {
    EXPECT_EQ(e.text(), P("missing.bin"));
    EXPECT_EQ(e.message(), "No such file or directory " + P("missing.bin"));
  }
}

TEST_F(Boxes, CopyMoveDelete) {
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before it is copied.
  std::ofstream(P("a")) << "A";
  std::ofstream(P("b")) << "B";
  // Copy onto an existing name fails and reports the system text, a blank and the empty text.
  try {
    CopyFile(P("a"), P("b"));
    FAIL();
  } catch (const CGettingLastException& e) {
    e.ReportError();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "File exists ");
  }
  EXPECT_THROW(MoveFile(P("a"), P("b")), CGettingLastException);
  std::ifstream in(P("b"));
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "B");  // never overwritten

  CopyFile(P("a"), P("c"));
  MoveFile(P("c"), P("d"));
  EXPECT_EQ(CheckAccess(P("c")), 0);
  EXPECT_EQ(CheckAccess(P("d")), 1);
  EXPECT_EQ(CheckReadAccess(P("d")), 1);
  EXPECT_EQ(CheckWriteAccess(dir.string()), 1);

  CFileHandle f;
  f.OpenForUpdate(P("d"));
  // "a" still exists, so the copy is refused; the handle keeps "d" and the next copy works from
  // it.
  EXPECT_THROW(f.CopyTo(P("a")), CGettingLastException);
  f.CopyTo(P("e"));
  f.MoveTo(P("f"));
  EXPECT_EQ(f.name(), P("f"));
  // Delete acts on the name the move left behind, "f". The copy "e" is a separate file and stays.
  f.Delete();
  EXPECT_EQ(CheckAccess(P("f")), 0);
  EXPECT_EQ(CheckAccess(P("e")), 1);
  try {
    DeleteFile(P("f"));
    FAIL();
  } catch (const CGettingLastException& e) {
    EXPECT_EQ(e.text(), P("f"));
  }
}

}  // namespace
}  // namespace dvr::tavik
