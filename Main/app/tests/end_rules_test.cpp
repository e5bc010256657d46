// End types: exit code, hand-over value written, and what runs afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/end_rules.h"

namespace dvr::recorder {
namespace {

// The hooks of one end, recording what the end did.
struct Seen {
  std::optional<int> written;
  bool writeFails = false;
  bool nextRuns = false;  // the program a hand-over starts runs already
  int enabled = 0, hidden = 0, closed = 0, reserved = 0, released = 0;
  std::vector<std::string> refused;

  RecorderEnd::Hooks Hooks() {
    return {[this](int v) {
              written = v;
              return writeFails ? Status::Error("Cannot write VelmarDvrSet.ini: write: No space left on device")
                                : Status::Ok();
            },
            [this](bool) { ++enabled; }, [this] { ++hidden; }, [this] { ++closed; },
            [this](const std::string& why) { refused.push_back(why); },
            [this](uint8_t type) {
              if (nextRuns) return Status::Error(type == kEndSetup ? "Setup is running already" : "Search is running already");
              ++reserved;
              return Status::Ok();
            },
            [this] { ++released; }};
  }
};

TEST(RecorderEnd, EndTypeTable) {
  struct Case {
    uint8_t type;
    int autoExcute;
    bool ends;
    std::optional<int> written;
    uint8_t exitCode;
    const char* program;
    bool powerOff, reboot;
  };
  const Case cases[] = {
      {kEndCancel, 1, false, std::nullopt, 0, "", false, false},
      {kEndRestart, 0, true, 0, 32, "", false, true},
      {kEndShutdown, 0, true, 0, 16, "", true, false},
      {kEndRecorder, 0, true, 0, 0, "", false, false},
      {kEndSetup, 1, true, 1, 1, "Setup", false, false},
      {kEndSearch, 1, true, 1, 3, "Search", false, false},
      {kEndSearch, 2, true, 2, 3, "Search", false, false},
  };
  for (const Case& c : cases) {
    Seen seen;
    RecorderEnd end(seen.Hooks());
    EXPECT_EQ(end.End(c.type, c.autoExcute), c.ends) << int(c.type);
    EXPECT_EQ(seen.written, c.written) << int(c.type);
    EXPECT_EQ(end.exitCode(), c.exitCode) << int(c.type);
    EXPECT_EQ(seen.closed, c.ends ? 1 : 0);
    EXPECT_EQ(seen.enabled, c.ends ? 0 : 1);  // cancel gives the windows back
    const AfterExit after = AfterExitFor(end.exitCode());
    EXPECT_EQ(after.program, c.program) << int(c.type);
    EXPECT_EQ(after.powerOff, c.powerOff);
    EXPECT_EQ(after.reboot, c.reboot);
  }
}

// A hand-over (Setup login, Back Up, scheduled backup) whose value cannot be
// written does not end the recorder: nothing is hidden or closed, no program
// is to be started, and why is said. An end that hands over nothing ends all
// the same; so does the end for missing settings, with which the recorder
// cannot record anyway.
TEST(RecorderEnd, AHandOverWhoseValueCannotBeWrittenEndsNothing) {
  struct Case {
    const char* what;
    uint8_t type;
    int autoExcute;
    bool close;
    bool ends;
    const char* said;  // in the refusal, empty for none
  } cases[] = {
      {"Setup login", kEndSetup, 1, true, false, "The recorder cannot hand over to Setup: Cannot write"},
      {"Back Up", kEndSearch, 1, true, false, "The recorder cannot hand over to Search for the backup: Cannot"},
      {"scheduled backup", kEndSearch, 2, true, false, "The recorder cannot hand over to Search for the backup:"},
      {"restart", kEndRestart, 0, true, true, ""},
      {"program exit", kEndRecorder, 0, true, true, ""},
      {"missing settings", kEndSetup, 1, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    seen.writeFails = true;
    RecorderEnd end(seen.Hooks());
    EXPECT_EQ(end.End(c.type, c.autoExcute, c.close), c.ends);
    EXPECT_EQ(end.ended(), c.ends);
    EXPECT_EQ(seen.written, c.autoExcute);  // it was tried
    EXPECT_EQ(seen.hidden, c.ends ? 1 : 0);
    EXPECT_EQ(seen.closed, c.ends && c.close ? 1 : 0);
    EXPECT_EQ(seen.enabled, 0);
    if (c.ends) {
      EXPECT_TRUE(seen.refused.empty());
      continue;
    }
    EXPECT_EQ(end.exitCode(), 0);
    EXPECT_EQ(AfterExitFor(end.exitCode()).program, "");
    EXPECT_FALSE(end.handsOverToSetup());
    ASSERT_EQ(seen.refused.size(), 1u);
    EXPECT_EQ(seen.refused[0].rfind(c.said, 0), 0u) << seen.refused[0];
    EXPECT_NE(seen.refused[0].find("No space left on device.\nThe recorder goes on recording."), std::string::npos)
        << seen.refused[0];
    // Once the value can be written, the same hand-over ends the recorder.
    seen.writeFails = false;
    EXPECT_TRUE(end.End(c.type, c.autoExcute, c.close));
    EXPECT_EQ(seen.closed, 1);
    EXPECT_EQ(AfterExitFor(end.exitCode()).program, c.type == kEndSetup ? "Setup" : "Search");
  }
}

// A hand-over to a program that runs already on the root is refused before
// anything is written: the recorder records on, says which program runs, and
// AutoExcute stays as it was. A lock taken for a hand-over whose value then
// cannot be written is let go again.
TEST(RecorderEnd, AHandOverToAProgramThatRunsWritesNothing) {
  struct Case {
    const char* what;
    uint8_t type;
    int autoExcute;
    const char* said;
  } cases[] = {
      {"Setup login", kEndSetup, 1,
       "The recorder cannot hand over to Setup: Setup is running already.\nThe recorder goes on recording."},
      {"Back Up", kEndSearch, 1,
       "The recorder cannot hand over to Search for the backup: Search is running already.\nThe recorder goes on "
       "recording."},
      {"scheduled backup", kEndSearch, 2,
       "The recorder cannot hand over to Search for the backup: Search is running already.\nThe recorder goes on "
       "recording."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    seen.nextRuns = true;
    RecorderEnd end(seen.Hooks());
    EXPECT_FALSE(end.End(c.type, c.autoExcute));
    EXPECT_FALSE(end.ended());
    EXPECT_FALSE(seen.written);
    EXPECT_EQ(seen.hidden + seen.closed, 0);
    EXPECT_EQ(seen.refused, std::vector<std::string>{c.said});

    Seen full;
    full.writeFails = true;
    RecorderEnd refused(full.Hooks());
    EXPECT_FALSE(refused.End(c.type, c.autoExcute));
    EXPECT_EQ(full.reserved, 1);
    EXPECT_EQ(full.released, 1);
  }
  // Other ends take no program's lock.
  Seen seen;
  seen.nextRuns = true;
  RecorderEnd end(seen.Hooks());
  EXPECT_TRUE(end.EndForMissingSettings());
  EXPECT_TRUE(end.End(kEndRecorder, 0));
  EXPECT_TRUE(seen.refused.empty());
}

TEST(RecorderEnd, MissingSettingsEndTowardsSetupWithoutClosing) {
  Seen seen;
  RecorderEnd end(seen.Hooks());
  EXPECT_TRUE(end.EndForMissingSettings());
  EXPECT_EQ(seen.written, 1);
  EXPECT_EQ(end.exitCode(), 1);
  EXPECT_EQ(seen.closed, 0);
}

TEST(RecorderEnd, RestartAndBackupInOneTickLeaveTheBackup) {
  Seen seen;
  RecorderEnd end(seen.Hooks());
  end.End(kEndRestart, 0);
  end.End(kEndSearch, 2);
  EXPECT_EQ(seen.written, 2);
  EXPECT_EQ(AfterExitFor(end.exitCode()).program, "Search");
  // A backup that cannot hand over leaves the restart as it was, unsaid: the
  // recorder ends for the restart anyway.
  Seen failing;
  failing.writeFails = true;
  RecorderEnd restart(failing.Hooks());
  EXPECT_TRUE(restart.End(kEndRestart, 0));
  EXPECT_FALSE(restart.End(kEndSearch, 2));
  EXPECT_TRUE(restart.ended());
  EXPECT_EQ(restart.endType(), kEndRestart);
  EXPECT_EQ(restart.exitCode(), 32);
  EXPECT_TRUE(failing.refused.empty());
}

}  // namespace
}  // namespace dvr::recorder
