/*
 * Exercises events and the waits on one, any or all of them: who takes a signal, what a time-out
 * leaves behind and how failures show. Most waits use a time-out of 0, which makes them polls that
 * answer at once and keeps those tests free of timing. Where a second thread must really block,
 * the test loops until an atomic shows that it got through. The time-out test drives a virtual
 * clock instead of sleeping.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tavik/event.h"
#include "tavik/exceptions.h"

namespace dvr::tavik {
namespace {

CEventHandle AutoEvent() {
  CEventHandle e;
  e.Create();
  return e;
}

CEventHandle ManualEvent() {
  CEventHandle e;
  e.CreateManual();
  return e;
}

TEST(Wait, AutoResetEventIsTakenByOneWait) {
  auto e = AutoEvent();
  EXPECT_FALSE(e.Wait(0));  // created not signalled
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  // A Reset after a Set withdraws the signal before any wait has taken it.
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Wait, ManualResetEventStaysUntilReset) {
  auto e = ManualEvent();
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Wait, AnyAndAll) {
  auto a = AutoEvent(), b = AutoEvent();
  HANDLE both[2] = {a.handle(), b.handle()};
  EXPECT_EQ(WaitAny(2, both, 0), -1);
  b.Set();
  // Index 1 is b. This wait consumes its signal, so the same poll right after it times out.
  EXPECT_EQ(WaitAny(2, both, 0), 1);
  EXPECT_EQ(WaitAny(2, both, 0), -1);  // taken

  // A wait for all takes nothing until all are signalled.
  a.Set();
  // Only a is signalled. Both polls must leave that signal in place, or the wait for all after
  // b.Set() could not succeed.
  EXPECT_EQ(WaitAll(2, both, 0), -1);
  EXPECT_EQ(a.WaitBoth(b.handle(), 0), -1);
  b.Set();
  EXPECT_EQ(WaitAll(2, both, 0), 0);
  EXPECT_EQ(WaitAny(2, both, 0), -1);  // both reset by it

  a.Set();
  b.Set();
  // With both signalled, the first wait takes only a; b stays signalled for the second.
  EXPECT_EQ(a.WaitEither(b.handle(), 0), 0);  // the lowest index wins
  EXPECT_EQ(a.WaitEither(b.handle(), 0), 1);
}

TEST(Wait, TimeOutOnTheInjectedClock) {
  VirtualClock clock;
  auto e = AutoEvent();
  // -1 means the waiter is not back yet, and result starts as true so that the false checked below
  // must come from the wait.
  std::atomic<int64_t> returned_at{-1};
  std::atomic<bool> result{true};
  std::thread waiter([&] {
    result = e.Wait(5000, clock);
    returned_at = clock.NowMs();
  });
  while (returned_at < 0) clock.Advance(100);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(returned_at, 5000);
}

TEST(Wait, SetReleasesExactlyOneWaiterOfAnAutoEvent) {
  auto e = AutoEvent();
  auto done = ManualEvent();
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      HANDLE hs[2] = {e.handle(), done.handle()};
      // Index 0 means this thread took e. Those released by done get index 1 and are not counted.
      if (WaitAny(2, hs, INFINITE) == 0) ++woken;
    });
  e.Set();
  while (woken < 1) std::this_thread::yield();
  // A manual event stays signalled, so one Set lets both remaining waiters go and the joins can
  // finish.
  done.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(e.Wait(0));
}

TEST(Wait, PulseReleasesWaitersAndLeavesEventReset) {
  for (bool manual : {false, true}) {
    auto e = manual ? ManualEvent() : AutoEvent();
    e.Pulse();  // nobody waits: nothing happens
    EXPECT_FALSE(e.Wait(0));
    std::atomic<bool> released{false};
    std::thread waiter([&] { released = e.Wait(INFINITE); });
    // A pulse reaches only threads already waiting, and the test cannot tell when the waiter has
    // begun, so it pulses until one gets through.
    while (!released) {
      e.Pulse();
      std::this_thread::yield();
    }
    waiter.join();
    EXPECT_FALSE(e.Wait(0)) << manual;
  }
}

TEST(Wait, FailedWaits) {
  std::vector<MessageBoxRequest> boxes;
  SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return MessageResult::Ok;
  });
  auto a = AutoEvent();
  HANDLE empty;
  // WaitOne puts up a box for the empty handle instead of throwing, unlike WaitAny and WaitAll
  // below.
  EXPECT_FALSE(WaitOne(empty, 0));  // reported at once, reads as false
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");

  HANDLE with_empty[2] = {a.handle(), empty};
  HANDLE twice[2] = {a.handle(), a.handle()};
  try {
    WaitAny(2, with_empty, 0);
    FAIL();
  } catch (const CGettingLastException& e) {
    EXPECT_EQ(e.text(), "WaitAll Exception");
  }
  // Naming an object twice is refused only in a wait for all.
  EXPECT_THROW(WaitAll(2, twice, 0), CGettingLastException);
  EXPECT_THROW(WaitAny(0, twice, 0), CGettingLastException);
  // The handler refers to the local vector, so it is removed before that goes away.
  SetMessageBoxHandler({});
}

TEST(Wait, ResultIndexDecoding) {
  struct Case {
    uint32_t result;
    // For a count of 2, results 0 and 1 are signalled indexes and 128 and 129 abandoned ones. The
    // values just outside those ranges, such as 2, 127 and 130, must throw.
    int index;
  } cases[] = {{0, 0}, {1, 1}, {128, 0}, {129, 1}, {WAIT_TIMEOUT, -1}};
  for (const auto& c : cases) EXPECT_EQ(WaitResultIndex(c.result, 2), c.index) << c.result;
  for (uint32_t bad : {2u, 127u, 130u, 257u, WAIT_FAILED}) EXPECT_THROW(WaitResultIndex(bad, 2), CGettingLastException);
}

TEST(Wait, NamedEvents) {
  CEventHandle first("burn-done"), second("burn-done");
  first.Create();
  second.Create();
  // Two handles created under one name share one object, so a Set through second satisfies a wait
  // through first.
  EXPECT_EQ(first.handle(), second.handle());
  EXPECT_EQ(CEventHandle::Open("burn-done"), first.handle());
  second.Set();
  EXPECT_TRUE(first.Wait(0));
  try {
    CEventHandle::Open("no-such-event");
    FAIL();
  } catch (const CGettingLastException& e) {
    EXPECT_EQ(e.error_code(), ENOENT);
  }
  CEventHandle never_created;
  EXPECT_THROW(never_created.Set(), CGettingLastException);
}

}  // namespace
}  // namespace dvr::tavik
