// The CD writer over a scripted engine: its drive list, status texts,
// result messages, and what it returns to the backup.
#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "cd_writer.h"
#include "fake_engine.h"

namespace dvr::backup {
namespace {

using testing::FakeEngineScript;
using testing::FakeFactory;
using testing::RecordingStatus;

// Collects text and caption pairs, so tests can check both the wording and how many messages were
// shown.
struct Owner : ICdWriterOwner {
  std::vector<std::pair<std::string, std::string>> boxes;
  void ShowWriterMessage(const std::string& text, const std::string& caption) override {
    boxes.emplace_back(text, caption);
  }
};

// The writer leaves out the last entry of the engine's list: three drives give two, and a lone one
// gives none yet Init still succeeds. Only an empty list fails, with one message.
TEST(CdWriter, KeepsEveryDriveButTheLast) {
  struct Case {
    std::vector<CdEngineDrive> drives;
    bool ok;
    int count;
    std::vector<bool> flags;
    size_t boxes;
  } cases[] = {
      {{{"a", true}, {"b", true}, {"image recorder", true}}, true, 2, {true, true}, 0},
      {{{"a", false}, {"b", true}, {"image recorder", true}}, true, 2, {false, true}, 0},
      {{{"image recorder", true}}, true, 0, {}, 0},
      {{}, false, 0, {}, 1},
  };
  for (const Case& c : cases) {
    FakeEngineScript s;
    s.drives = c.drives;
    Owner owner;
    CCDWriter w(FakeFactory(s));
    EXPECT_EQ(w.Init(&owner), c.ok);
    // Stops here on a wrong count, before the loop indexes the expected flags.
    ASSERT_EQ(w.driveCount(), c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(w.writerFlag(i), c.flags[static_cast<size_t>(i)]);
    ASSERT_EQ(owner.boxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(owner.boxes[0], std::make_pair(std::string("Threa is no available device"), std::string("FAILURE")));
    }
  }
  // Without an engine, Init must fail quietly even with a null owner, and Open returns 0 instead
  // of the 1 it gives on success.
  CCDWriter none(testing::NoEngine());
  EXPECT_FALSE(none.Init(nullptr));
  EXPECT_EQ(none.driveCount(), 0);
  EXPECT_EQ(none.Open(0, nullptr), 0);
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two drives are needed so that one remains at index 0 once the last is left out.
    s_.drives = {{"stdio:/a", true}, {"image recorder", true}};
    ASSERT_TRUE(w_.Init(&owner_));
    ASSERT_EQ(w_.Open(0, &status_), 1);
  }
  // The script, owner and status are declared before the writer that uses them, so they are
  // destroyed after it. SetUp fills the script after the writer was constructed, so the engine has
  // to read it by reference.
  FakeEngineScript s_;
  Owner owner_;
  RecordingStatus status_;
  CCDWriter w_{FakeFactory(s_)};
  IsoItem root_ = IsoItem::Folder("back");
};

TEST_F(WriterTest, ASuccessfulBurn) {
  s_.progress = {42};
  s_.phases = {"Closing session"};
  EXPECT_TRUE(w_.BurnFiles(root_, "20240102 030405", nullptr));
  EXPECT_EQ(s_.volume, "20240102 030405");
  // Each text pairs with one position: 0, then 42, a phase text that keeps 42, and the closing
  // text at 100 although its wording ends in 0%. The two spaces before 42% are part of the
  // expected text.
  EXPECT_EQ(status_.texts(), (std::vector<std::string>{"Writing on CD 0%", "Writing on CD  42%", "Closing session",
                                                       "Writing on CD was completed  0%"}));
  EXPECT_EQ(status_.positions(), (std::vector<int>{0, 42, 42, 100}));
  ASSERT_EQ(owner_.boxes.size(), 1u);
  EXPECT_EQ(owner_.boxes[0], std::make_pair(std::string("BurnCD : burn successful"), std::string("SUCCESS")));
}

// Each engine result must reach the user as one FAILURE message and the caller as a failed Status
// with the same words. The value 10 takes the fallback text.
TEST_F(WriterTest, FailuresAreShownAndReturned) {
  struct Case {
    CdBurnResult result;
    const char* text;
  } cases[] = {{kBurnUnknownFormat, "BurnCD : UNKNOWN cd format"}, {kBurnInvalidDrive, "invalid drive"},
               {kBurnFailed, "burn failed"},        {kBurnNotAllowed, "function not allowed"},
               {kBurnDriveNotAllowed, "drive not allowed"}, {kBurnUserAborted, "user aborted"},
               {kBurnBadMessageFile, "bad message file"},
               {kBurnDiscClosed, "The CD is closed: no backup can be added to it."},
               {kBurnDiscFull, "The CD has no room left for this backup."},
               {static_cast<CdBurnResult>(10), "unknown error"}};
  for (const Case& c : cases) {
    // The same writer serves all the cases, so the messages are cleared to let the count below
    // prove one per burn.
    owner_.boxes.clear();
    s_.result = c.result;
    Status st = w_.BurnFiles(root_, "V", nullptr);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message(), c.text);
    ASSERT_EQ(owner_.boxes.size(), 1u);
    EXPECT_EQ(owner_.boxes[0], std::make_pair(std::string(c.text), std::string("FAILURE")));
  }
  EXPECT_NE(status_.texts().back(), "Writing on CD was completed  0%");
}

// No disc, or one that takes nothing more: said before anything is written.
TEST_F(WriterTest, NoDiscOrAClosedOneBurnsNothing) {
  struct Case {
    bool disc, closed;
    const char* text;
  } cases[] = {{false, false, "Insert CD"}, {true, true, "The CD is closed: no backup can be added to it."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    owner_.boxes.clear();
    s_.disc = c.disc;
    s_.closed = c.closed;
    Status st = w_.BurnFiles(root_, "V", nullptr);
    EXPECT_EQ(st.message(), c.text);
    // Proves the engine was never asked to burn, which the message alone would not show.
    EXPECT_EQ(s_.burns, 0);
    ASSERT_EQ(owner_.boxes.size(), 1u);
    EXPECT_EQ(owner_.boxes[0], std::make_pair(std::string(c.text), std::string("FAILURE")));
    // The opening text is already up when the disc is checked, and nothing follows it.
    EXPECT_EQ(status_.texts().back(), "Writing on CD 0%");
  }
}

// The flag is set before the call, so this shows that it is passed through and comes back as the
// aborted result; the other tests pass null.
TEST_F(WriterTest, AnAbortReachesTheEngine) {
  std::atomic<bool> abort{true};
  EXPECT_EQ(w_.BurnFiles(root_, "V", &abort).message(), "user aborted");
}

}  // namespace
}  // namespace dvr::backup
