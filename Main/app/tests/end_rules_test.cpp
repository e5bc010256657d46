// End types: exit code, hand-over value written, and what runs afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "app/end_rules.h"

namespace dvr::recorder {
namespace {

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
    std::optional<int> written;
    int enabled = 0, closed = 0;
    RecorderEnd end({[&](int v) { written = v; }, [&](bool) { ++enabled; }, [] {}, [&] { ++closed; }});
    EXPECT_EQ(end.End(c.type, c.autoExcute), c.ends) << int(c.type);
    EXPECT_EQ(written, c.written) << int(c.type);
    EXPECT_EQ(end.exitCode(), c.exitCode) << int(c.type);
    EXPECT_EQ(closed, c.ends ? 1 : 0);
    EXPECT_EQ(enabled, c.ends ? 0 : 1);  // cancel gives the windows back
    const AfterExit after = AfterExitFor(end.exitCode());
    EXPECT_EQ(after.program, c.program) << int(c.type);
    EXPECT_EQ(after.powerOff, c.powerOff);
    EXPECT_EQ(after.reboot, c.reboot);
  }
}

TEST(RecorderEnd, MissingSettingsEndTowardsSetupWithoutClosing) {
  std::optional<int> written;
  int closed = 0;
  RecorderEnd end({[&](int v) { written = v; }, {}, {}, [&] { ++closed; }});
  EXPECT_TRUE(end.EndForMissingSettings());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(end.exitCode(), 1);
  EXPECT_EQ(closed, 0);
}

TEST(RecorderEnd, RestartAndBackupInOneTickLeaveTheBackup) {
  std::optional<int> written;
  RecorderEnd end({[&](int v) { written = v; }, {}, {}, {}});
  end.End(kEndRestart, 0);
  end.End(kEndSearch, 2);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(AfterExitFor(end.exitCode()).program, "Search");
}

}  // namespace
}  // namespace dvr::recorder
