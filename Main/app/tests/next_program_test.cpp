// The program after the recorder's end: Setup started after the recorder's
// own Setup login, with the instance lock taken for it, finds a valid
// hand-over file; every other end leaves none. The lock goes to the program
// as its descriptor 3, named on its command line.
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
    int lock;  // the descriptor of the lock taken for it, -1 for none
    HandOverCheck atStart;
  };
  const Case cases[] = {
      {"Setup login", [](RecorderEnd& e) { e.End(kEndSetup, 1); }, "Setup", 42, HandOverCheck::Valid},
      // No lock was taken for it: a Setup that cannot prove it is the one
      // started here never skips the login.
      {"Setup login, no lock", [](RecorderEnd& e) { e.End(kEndSetup, 1); }, "Setup", -1, HandOverCheck::Missing},
      {"missing settings", [](RecorderEnd& e) { e.EndForMissingSettings(); }, "Setup", -1, HandOverCheck::Missing},
      {"Back Up", [](RecorderEnd& e) { e.End(kEndSearch, 1); }, "Search", 42, HandOverCheck::Missing},
      {"scheduled backup", [](RecorderEnd& e) { e.End(kEndSearch, 2); }, "Search", 42, HandOverCheck::Missing},
      {"Program Exit", [](RecorderEnd& e) { e.End(kEndRecorder, 0); }, "", -1, HandOverCheck::Missing},
  };
  for (const Case& c : cases) {
    RecorderEnd end({});
    c.make(end);
    const AfterExit after = AfterExitFor(end.exitCode());
    EXPECT_EQ(after.program, c.program) << c.end;
    std::optional<HandOverCheck> seen;
    std::vector<std::string> argv;
    int handed = -2;
    const Status s = StartNextProgram(after, "/suite/X/X", end.handsOverToSetup(), root.path(), 1000, c.lock,
                                      [&](const std::filesystem::path&, const std::vector<std::string>& args, int fd) {
                                        argv = args;
                                        handed = fd;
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
    EXPECT_EQ(handed, c.lock) << c.end;
    if (c.lock < 0) EXPECT_EQ(argv, std::vector<std::string>{"0"}) << c.end;
    else EXPECT_EQ(argv, (std::vector<std::string>{"0", "--instance-fd=3"})) << c.end;
  }
  // A start that fails takes its hand-over file back.
  RecorderEnd end({});
  end.End(kEndSetup, 1);
  const Status s = StartNextProgram(AfterExitFor(end.exitCode()), "/none", true, root.path(), 1000, 42,
                                    [](const std::filesystem::path&, const std::vector<std::string>&, int) {
                                      return Status::Error("no such program");
                                    });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(TakeSetupHandOver(root.path(), 1000), HandOverCheck::Missing);
}

}  // namespace
}  // namespace dvr::recorder
