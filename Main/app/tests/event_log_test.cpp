// Event log: codes, composition with hostile texts, the list, daily files and
// retention across days, and the motion gatherer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/event_log.h"
#include "drives/test_root.h"
#include "testing/small_fs.h"

namespace dvr::recorder {
namespace {

// The day of the week is left at 0 whatever the date, so these times suit only code that doesn't
// read it.
SYSTEMTIME Day(int y, int m, int d, int h = 12, int mi = 0, int s = 0) {
  return SYSTEMTIME{static_cast<uint16_t>(y), static_cast<uint16_t>(m), 0, static_cast<uint16_t>(d),
                    static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
}

// Reads in binary so that CR LF pairs can be compared as written. A file that can't be opened
// reads as an empty string.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EventLog, CodeTable) {
  EXPECT_EQ(FindLogCode(101)->line, 0);
  EXPECT_EQ(FindLogCode(302)->colour, 10);
  EXPECT_EQ(FindLogCode(201)->colour, 13);
  EXPECT_FALSE(FindLogCode(201)->hasNumber);
  EXPECT_EQ(FindLogCode(401)->line, 14);
  // Unknown codes and 0 have no entry, so the result must be tested before it is read.
  EXPECT_FALSE(FindLogCode(999));
  EXPECT_FALSE(FindLogCode(0));
}

TEST(EventLog, ComposeNeverTreatsTheTextAsAFormat) {
  const SYSTEMTIME t = Day(2026, 1, 2, 9, 5, 7);
  struct Case {
    const char* text;
    std::optional<int> number;
    const char* line;
  };
  // Only the first %d, with its optional width and zero fill, is replaced, and only when there is
  // a number. Everything else is copied as it stands: "%s %n %x %d" with 5 keeps its first three
  // parts, and a second %d stays in the text.
  const Case cases[] = {
      {"Camera %d video loss", 3, "[09:05:07]Camera 3 video loss"},
      {"Camera %02d motion", 4, "[09:05:07]Camera 04 motion"},
      {"Cam %2d", 16, "[09:05:07]Cam 16"},
      {"%s %n %x %d", 5, "[09:05:07]%s %n %x 5"},
      {"%d then %d", 7, "[09:05:07]7 then %d"},
      {"100% done", std::nullopt, "[09:05:07]100% done"},
      {"Recorder started %d", std::nullopt, "[09:05:07]Recorder started %d"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeLogLine(t, c.text, c.number), c.line) << c.text;
  // A huge width is held to 32 characters, here 31 spaces and the digit, so a text can't ask for a
  // line of any length.
  EXPECT_EQ(ComposeLogLine(t, "%999999999d", 1), "[09:05:07]" + std::string(31, ' ') + "1");
  // The bound covers the whole line, the time included.
  EXPECT_EQ(ComposeLogLine(t, std::string(1000, 'x'), 1).size(), kLogLineMax);
}

TEST(EventLog, HostileLanguageFile) {
  testing::ScopedMachineRoot root;
  const auto dir = root.path();
  // LF-only lines, a CR LF line, an overlong line, a format-string attack,
  // binary bytes, and only five lines.
  std::ofstream(dir / "ENG_LOG_MAIN.TXT", std::ios::binary)
      << "Sensor %d\nMotion %d\r\n" << std::string(5000, 'A') << "\n%s%s%s%n %d\n\x01\x02\xff";
  const LogTexts t = LoadLogTexts(dir, 5);  // language file missing: English
  EXPECT_EQ(t[0], "Sensor %d");
  EXPECT_EQ(t[1], "Motion %d");
  // The rest of an overlong line is thrown away, not carried into the next text; otherwise the
  // texts after it would move down by one and belong to the wrong codes.
  EXPECT_EQ(t[2].size(), kLogTextMax);
  EXPECT_EQ(t[3], "%s%s%s%n %d");
  EXPECT_EQ(t[4], "\x01\x02\xff");
  // A file with too few lines leaves the remaining texts empty instead of failing the load.
  for (int k = 5; k < kLogTextCount; ++k) EXPECT_TRUE(t[k].empty());
  EXPECT_EQ(ComposeLogLine(Day(2026, 1, 1, 0, 0, 0), t[3], 9), "[00:00:00]%s%s%s%n 9");
  // Neither file: empty texts, lines carry only the time.
  const LogTexts none = LoadLogTexts(dir / "nowhere", 0);
  EXPECT_EQ(ComposeLogLine(Day(2026, 1, 1, 1, 2, 3), none[12], 1), "[01:02:03]");
}

TEST(EventLog, ListKeepsThirteenLinesWithoutLineEnds) {
  LogListModel list;
  for (int k = 0; k < 20; ++k) list.AddLine(k == 19 ? 44 : 3, 1, "line " + std::to_string(k) + "\r\n");
  ASSERT_EQ(list.items().size(), kLogListLines);
  EXPECT_EQ(list.items().front().text, "line 7  ");
  // The last line was added with colour 44, which is out of range and is stored as 0.
  EXPECT_EQ(list.items().back().colour, 0);
}

TEST(EventLog, RetentionTable) {
  struct Case {
    SYSTEMTIME today;
    int days;
    std::set<std::string> kept;
  };
  // The last three names aren't a date followed by .txt, so they must survive even the shortest
  // retention.
  const std::vector<std::string> files = {"20040229.txt", "20040301.txt", "20040302.txt", "20040331.txt",
                                          "notes.txt",    "0.txt",        "20040301.log"};
  // The days kept include today. With 30 days on 31 March, 2 March is 29 days old and stays, while
  // 1 March is 30 days old and goes. With 1 day only today's file is left.
  const Case cases[] = {
      {Day(2004, 3, 31), 30, {"20040302.txt", "20040331.txt", "notes.txt", "0.txt", "20040301.log"}},
      // 0 means 30 days: today's file is never deleted.
      {Day(2004, 3, 31), 0, {"20040302.txt", "20040331.txt", "notes.txt", "0.txt", "20040301.log"}},
      {Day(2004, 3, 31), 1, {"20040331.txt", "notes.txt", "0.txt", "20040301.log"}},
      {Day(2004, 3, 31), 255, {"20040229.txt", "20040301.txt", "20040302.txt", "20040331.txt", "notes.txt", "0.txt",
                               "20040301.log"}},
  };
  for (const Case& c : cases) {
    testing::ScopedMachineRoot root;
    const auto dir = root.path() / "log";
    std::filesystem::create_directories(dir);
    for (const auto& f : files) std::ofstream(dir / f) << "x\r\n";
    // Old files are deleted as the log is opened, so the directory can be checked without writing
    // a line.
    CDailyLog log(dir, c.days, c.today);
    std::set<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir)) kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, c.kept) << c.days;
    EXPECT_EQ(Slurp(dir / "20040331.txt"), "x\r\n") << "today's file is appended to";
  }
}

TEST(EventLog, MidnightSwitchesFiles) {
  testing::ScopedMachineRoot root;
  const auto dir = root.path() / "VelMarDvrLog";
  CDailyLog log(dir, 30, Day(2026, 12, 31, 23, 59, 59));
  log.Write(Day(2026, 12, 31, 23, 59, 59), "[23:59:59]last");
  // The file is chosen by the time passed with the line, not by the clock. This line brings its
  // own CR LF and the one before has none, yet both must end with exactly one.
  log.Write(Day(2027, 1, 1, 0, 0, 0), "[00:00:00]first\r\n");
  log.Close();
  EXPECT_EQ(Slurp(dir / "20261231.txt"), "[23:59:59]last\r\n");
  EXPECT_EQ(Slurp(dir / "20270101.txt"), "[00:00:00]first\r\n");
}

TEST(EventLog, LinesWaitWhileTheDriveIsFullAndAreCountedPastTheirBound) {
  testing::ScopedMachineRoot root;
  const auto dir = root.path() / "VelMarDvrLog";
  testing::SmallFileSystem drive(dir, 1024 * 1024);
  // Not every machine can provide a small file system, so the test is skipped there and not
  // failed.
  if (!drive.ok()) GTEST_SKIP() << "small file systems not available: " << drive.why();
  const SYSTEMTIME day = Day(2026, 5, 6, 10, 0, 0);
  CDailyLog log(dir, 30, day);
  log.Write(day, "[10:00:00] before");
  drive.Fill();
  // The file's last page still takes a few lines; then they wait.
  std::string want = "[10:00:00] before\r\n";
  // Twelve lines of over 1000 bytes are more than 12,000 bytes, enough to outgrow the room left in
  // the file's last page.
  for (int k = 0; k < 12; ++k) {
    const std::string line = "[10:00:01] while full " + std::to_string(k) + std::string(1000, '.');
    log.Write(day, line);
    want += line + "\r\n";
  }
  EXPECT_GT(log.pendingLines(), 0u);
  // The shorter file shows that the waiting lines really are held in memory.
  EXPECT_LT(Slurp(dir / "20260506.txt").size(), want.size());
  drive.Free();
  log.Write(day, "[10:00:02] after");
  EXPECT_EQ(log.pendingLines(), 0u);
  // The next write after room is made puts the waiting lines out first, so the log stays in order
  // with none lost or doubled.
  EXPECT_EQ(Slurp(dir / "20260506.txt"), want + "[10:00:02] after\r\n");

  // Past the bound the lines are counted, and the count is written when
  // there is room again.
  drive.Fill();
  const std::string line(200, 'x');
  // Enough lines to pass the bound by fifty even if only their text is counted.
  for (size_t k = 0; k < kLogPendingBytes / line.size() + 50; ++k) log.Write(day, line);
  // Read before there is room again, because writing the notice sets the count back to 0.
  const uint64_t lost = log.droppedLines();
  EXPECT_GT(lost, 0u);
  drive.Free();
  log.Write(Day(2026, 5, 6, 11, 0, 0), "[11:00:00] room again");
  log.Close();
  const std::string all = Slurp(dir / "20260506.txt");
  // The notice comes straight after the line that found room and carries that line's time,
  // 11:00:00, not the time at which lines were lost.
  EXPECT_NE(all.find("[11:00:00] room again\r\n[11:00:00] " + std::to_string(lost) + " event log lines were lost"),
            std::string::npos);
  EXPECT_EQ(log.droppedLines(), 0u);
}

// The engine's texts keep the space after the time; a notice of several
// lines is one line of the log with its time.
TEST(EventLog, EngineTextsAreOneLineWithTheirTime) {
  const SYSTEMTIME t = Day(2026, 1, 1, 11, 18, 3);
  struct Case {
    const char* text;
    // A line end and the spaces around it become one space, so "a \nb" doesn't get two, and a line
    // end at the close of the text leaves nothing behind.
    const char* line;
  } cases[] = {
      {"6 frames recorded after the last close were kept", "[11:18:03] 6 frames recorded after the last close were kept"},
      {"Setup is running already.\nThe recorder goes on recording.",
       "[11:18:03] Setup is running already. The recorder goes on recording."},
      {"a\r\nb\n", "[11:18:03] a b"},
      {"a \nb", "[11:18:03] a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeTextLine(t, c.text), c.line) << c.text;
}

TEST(EventLog, MotionIsGatheredOncePerPassAndStopNeverWaitsForTheReceiver) {
  std::vector<int> posted;
  MotionLogger m([&](int cam) { posted.push_back(cam); });
  // Fifty marks of one camera make one post in a pass. Cameras count from 1 to 16, so 0 and 17 are
  // ignored, and camera 16 is the upper edge that must still get through.
  for (int k = 0; k < 50; ++k) m.Mark(3);
  m.Mark(16);
  m.Mark(0);
  m.Mark(17);
  m.Pass();
  EXPECT_EQ(posted, (std::vector<int>{3, 16}));
  // The first pass cleared the marks, so a second one without new marks posts nothing.
  m.Pass();
  EXPECT_EQ(posted.size(), 2u);

  // The thread only hands lines on; stopping it while marks pour in returns.
  std::atomic<int> count{0};
  MotionLogger t([&](int) { ++count; });
  t.Start();
  for (int k = 0; k < 1000; ++k) t.Mark(k % 16 + 1);
  // Give the thread at least one pass (bounded, for slow sanitizer runs).
  for (int waited = 0; count.load() == 0 && waited < 10000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(count.load(), 1);
  // Marks again so that the stop comes with work still likely to be waiting. No count is checked
  // after it: that Stop returns is what is tested.
  for (int k = 0; k < 1000; ++k) t.Mark(k % 16 + 1);
  t.Stop();
}

}  // namespace
}  // namespace dvr::recorder
