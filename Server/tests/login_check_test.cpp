// The throttle of refused logins on its own, on plain times.
#include <gtest/gtest.h>

#include "login_check.h"

namespace dvr::server {
namespace {

TEST(LoginThrottle, DelaysDoubleToTheirCapAndBlockUntilDue) {
  LoginThrottle t;
  int64_t now = 1'000'000;
  const int64_t expected[] = {250, 500, 1000, 2000, 4000, 4000, 4000};
  for (int64_t delay : expected) {
    const int64_t due = t.Refuse("10.0.0.1", now);
    EXPECT_EQ(due - now, delay);
    EXPECT_TRUE(t.Blocked("10.0.0.1", due - 1));
    EXPECT_FALSE(t.Blocked("10.0.0.1", due));
    EXPECT_FALSE(t.Blocked("10.0.0.2", now));  // other peers are not held up
    now = due + 1;
  }
  // A quiet minute starts the count again; a login that succeeds forgets it.
  now += LoginThrottle::kMemoryMs + 1;
  EXPECT_EQ(t.Refuse("10.0.0.1", now) - now, 250);
  t.Refuse("10.0.0.1", now);
  t.Forget("10.0.0.1");
  EXPECT_FALSE(t.Blocked("10.0.0.1", now));
  EXPECT_EQ(t.Refuse("10.0.0.1", now) - now, 250);
}

TEST(LoginThrottle, ManyPeersForgetTheLongPastOnes) {
  LoginThrottle t;
  for (int i = 0; i <= int(LoginThrottle::kPeersBeforePrune); ++i) t.Refuse("old" + std::to_string(i), 0);
  t.Refuse("recent", LoginThrottle::kMemoryMs);
  const int64_t later = 2 * LoginThrottle::kMemoryMs;
  t.Refuse("new", later);
  EXPECT_EQ(t.peers(), 2u);  // "recent" and "new" stay
  EXPECT_EQ(t.Refuse("recent", later) - later, 500);
}

}  // namespace
}  // namespace dvr::server
