// The board list file: kept when it names the boards found, reset otherwise,
// and its selected index held inside the list.
#include "board/board_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drives/test_root.h"
#include "profile/profile_file.h"

namespace dvr::board {
namespace {

namespace fs = std::filesystem;

// Does not check the length, so the list must fit the record's type array.
SearchRecord Found(const std::vector<uint32_t>& types) {
  SearchRecord r;
  r.count = static_cast<uint32_t>(types.size());
  for (size_t i = 0; i < types.size(); ++i) r.type[i] = types[i];
  return r;
}

std::string ReadAll(const fs::path& p) {
  // Binary mode keeps the \r\n line ends, which lets a test compare the file byte for byte.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BoardListTest : public ::testing::Test {
 protected:
  fs::path File() const { return BoardListFilePath(); }
  void Write(const std::string& text) {
    // The stream is a temporary: it is closed at the end of the statement, so the text is on disk
    // before a board list reads it.
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::optional<std::string> Key(const char* section, const std::string& key) const {
    // Opens the file anew for each question, so the answer shows what is on disk and not what the
    // list holds in memory.
    return ProfileFile(File()).GetString(section, key);
  }
  // Puts the machine's drives under a test folder for the life of one test; File() depends on it.
  dvr::testing::ScopedMachineRoot root;
};

TEST_F(BoardListTest, FileLivesInTheWindowsFolder) {
  EXPECT_EQ(File(), root.path() / "drives" / "C" / "WINDOWS" / "VELMAR_FILE.ini");
}

// Type 3 is written as TORVA100 and type 7 as TORVA200. The list is kept only if each found board
// has its name under its number: {3, 7} fails at entry 1, and {3, 3, 3} fails because the file has
// no entry 2.
TEST_F(BoardListTest, FileKeptOrResetAgainstTheBoardsFound) {
  const std::string two_boards =
      "[SELECT VELMAR BOARD IN LIST]\r\nPCI NUMBER=1\r\n"
      "[VELMAR BOARD LIST]\r\n0=TORVA100\r\n1=TORVA100\r\n[OTHER]\r\nkept=yes\r\n";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file yet
    std::vector<uint32_t> found;
    bool kept;
    uint32_t selected;
  } cases[] = {
      {"same boards keep file and index", two_boards, {3, 3}, true, 1},
      {"no file is written afresh", std::nullopt, {3, 3}, false, 0},
      {"other type resets index", two_boards, {3, 7}, false, 0},
      {"fewer names in the file reset", two_boards, {3, 3, 3}, false, 0},
      {"no board resets", two_boards, {}, false, 0},
      {"name compared through ten characters",
       "[SELECT VELMAR BOARD IN LIST]\r\nPCI NUMBER=1\r\n[VELMAR BOARD LIST]\r\n0=TORVA100x\r\n1=TORVA100\r\n",
       {3, 3}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the file of the case before has to go first.
    fs::remove(File());
    if (c.file) Write(*c.file);
    const std::string before = c.file ? ReadAll(File()) : "";

    // The constructor does all the work under test: it reads the file, compares it and, where
    // needed, writes it again.
    CBoardList list(Found(c.found), File());
    EXPECT_EQ(list.selected(), c.selected);
    EXPECT_TRUE(list.file_status().ok()) << list.file_status().message();
    if (c.kept) {
      // A kept file is not rewritten at all; the checks further down apply to a reset one.
      EXPECT_EQ(ReadAll(File()), before);
      continue;
    }
    EXPECT_EQ(Key(kSelectSection, kPciNumberKey), "0");
    for (size_t i = 0; i < c.found.size(); ++i) {
      EXPECT_EQ(Key(kBoardListSection, std::to_string(i)),
                std::string(c.found[i] == 3 ? "TORVA100" : "TORVA200"));
    }
    // The number after the last board must have no entry. With two boards that is key 2, and with
    // none it is key 0, so old names cannot linger.
    EXPECT_EQ(Key(kBoardListSection, std::to_string(c.found.size())), std::nullopt);
    EXPECT_EQ(Key("OTHER", "kept"), std::nullopt);  // the whole file was replaced
  }
}

// The names match types 1, 6 and 2, so the file is kept and just the index is at stake. With three
// boards the last valid index is 2: a stored 3 becomes 2, as does a number too large for 32 bits,
// while -1 becomes 0.
TEST_F(BoardListTest, SelectedIndexOutsideTheListIsClampedAndWrittenBack) {
  struct Case {
    const char* stored;
    uint32_t selected;
    const char* written;
  } cases[] = {
      {"0", 0, "0"}, {"2", 2, "2"}, {"3", 2, "2"}, {"99999999999", 2, "2"}, {"-1", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Write(std::string("[VELMAR BOARD LIST]\r\n0=KEV8n16\r\n1=ZAR8n16\r\n2=TORVA50\r\n"
                      "[SELECT VELMAR BOARD IN LIST]\r\nPCI NUMBER=") +
          c.stored + "\r\n");
    CBoardList list(Found({1, 6, 2}), File());
    EXPECT_EQ(list.selected(), c.selected);
    // The type has to follow the corrected index: a stored 3 selects entry 2, which is type 2.
    EXPECT_EQ(list.selected_type(), (std::vector<uint32_t>{1, 6, 2}[c.selected]));
    EXPECT_EQ(Key(kSelectSection, kPciNumberKey), c.written);
    EXPECT_EQ(Key(kBoardListSection, "2"), "TORVA50");
  }
}

TEST_F(BoardListTest, CountAndTypesFromTheDeviceStayInBounds) {
  SearchRecord r = Found({99, 7});
  // Set after Found, so the count claims 4000 while two types are really filled in; the list must
  // stop at 16.
  r.count = 4000;  // more than a record holds
  CBoardList list(r, File());
  EXPECT_EQ(list.count(), 16u);
  EXPECT_EQ(Key(kBoardListSection, "0"), "UNKNOWN");
  EXPECT_EQ(Key(kBoardListSection, "1"), "TORVA200");
  EXPECT_EQ(Key(kBoardListSection, "2"), "KEV4");  // unused slots read as type 0
  // Index 16 is one past the last entry and reads as 0 instead of running off the array.
  EXPECT_EQ(list.type(16), 0u);
  EXPECT_EQ(list.selected_type(), 99u);  // unknown types reach the factory, which refuses them
}

TEST_F(BoardListTest, UnwritableFileStillGivesTheList) {
  // A plain file takes the folder's place, so the list file cannot be created below it. The error
  // must show in file_status while count and type still come from the search.
  fs::remove_all(root.path() / "drives" / "C" / "WINDOWS");
  std::ofstream(root.path() / "drives" / "C" / "WINDOWS") << "a file where the folder belongs";
  CBoardList list(Found({3}), File());
  EXPECT_FALSE(list.file_status().ok());
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(list.selected_type(), 3u);
}

}  // namespace
}  // namespace dvr::board
