// The free-space comparison holds while other programs move the space.
#include "testing/df_space.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr::testing {
namespace {

// df readings and figures taken in turn (before, figure, after, before, ...),
// the script starting over when it ends.
struct Script {
  std::vector<int64_t> readings;
  size_t next = 0;
  int64_t Take() { return readings[next++ % readings.size()]; }
};

TEST(DfSpace, ComparesOnlyWhenTheSpaceStoodStill) {
  using namespace std::chrono_literals;
  const struct {
    const char* what;
    std::vector<int64_t> readings;
    bool matches;
  } cases[] = {
      {"still and equal", {100, 100, 100}, true},
      {"moved and came back, then still", {100, 90, 100, 100, 100, 100}, true},
      {"moving, then still", {100, 95, 90, 90, 90, 90}, true},
      {"still and another figure throughout", {100, 90, 100}, false},
      {"never still, the figure outside both readings", {100, 80, 90}, false},
      {"never still, the figure between the readings", {100, 95, 90}, true},
  };
  for (const auto& c : cases) {
    Script script{c.readings};
    const DfReader df = [&](const std::filesystem::path&) -> std::optional<DfSpace> {
      return DfSpace{static_cast<uint64_t>(script.Take()), 1000};
    };
    const bool matched =
        MatchesDfAvailable("/", [&]() -> std::optional<int64_t> { return script.Take(); }, 1, 0, df, 200ms);
    EXPECT_EQ(matched, c.matches) << c.what;
  }
}

}  // namespace
}  // namespace dvr::testing
