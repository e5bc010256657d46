// The program after the recorder's end: Setup started after the recorder's
// own Setup login finds a valid hand-over file; every other end leaves none.
#include "app/next_program.h"

#include <gtest/gtest.h>

#include <optional>

#include "drives/test_root.h"
#include "settings/setup_handover.h"

namespace dvr::recorder {
namespace {

TEST(NextProgram, OnlyTheSetupLoginHandsOver) {
  dvr::testing::ScopedMachineRoot root;
  struct Case {
    const char* end;
    std::function<void(RecorderEnd&)> make;
    const char* program;
    HandOverCheck atStart;
  };
  const Case cases[] = {
      {"Setup login", [](RecorderEnd& e) { e.End(kEndSetup, 1); }, "Setup", HandOverCheck::Valid},
      {"missing settings", [](RecorderEnd& e) { e.EndForMissingSettings(); }, "Setup", HandOverCheck::Missing},
      {"Back Up", [](RecorderEnd& e) { e.End(kEndSearch, 1); }, "Search", HandOverCheck::Missing},
      {"scheduled backup", [](RecorderEnd& e) { e.End(kEndSearch, 2); }, "Search", HandOverCheck::Missing},
      {"Program Exit", [](RecorderEnd& e) { e.End(kEndRecorder, 0); }, "", HandOverCheck::Missing},
  };
  for (const Case& c : cases) {
    RecorderEnd end({});
    c.make(end);
    const AfterExit after = AfterExitFor(end.exitCode());
    EXPECT_EQ(after.program, c.program) << c.end;
    std::optional<HandOverCheck> seen;
    std::vector<std::string> argv;
    const Status s = StartNextProgram(after, "/suite/X/X", end.handsOverToSetup(), root.path(), 1000,
                                      [&](const std::filesystem::path&, const std::vector<std::string>& args) {
                                        argv = args;
                                        seen = TakeSetupHandOver(root.path(), 1500);  // as Setup does
                                        return Status::Ok();
                                      });
    EXPECT_TRUE(s.ok()) << c.end;
    if (after.program.empty()) {
      EXPECT_FALSE(seen) << c.end;
      continue;
    }
    ASSERT_TRUE(seen) << c.end;
    EXPECT_EQ(*seen, c.atStart) << c.end;
    EXPECT_EQ(argv, std::vector<std::string>{"0"});
  }
  // A start that fails takes its hand-over file back.
  RecorderEnd end({});
  end.End(kEndSetup, 1);
  const Status s = StartNextProgram(AfterExitFor(end.exitCode()), "/none", true, root.path(), 1000,
                                    [](const std::filesystem::path&, const std::vector<std::string>&) {
                                      return Status::Error("no such program");
                                    });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(TakeSetupHandOver(root.path(), 1000), HandOverCheck::Missing);
}

}  // namespace
}  // namespace dvr::recorder
