#include <pthread.h>

#include <atomic>

#include <gtest/gtest.h>

#include "tavik/event.h"
#include "tavik/exceptions.h"
#include "tavik/thread.h"

namespace dvr::tavik {
namespace {

uint32_t Return42(void*) { return 42; }

struct Worker {
  CEventHandle go;
  CEventHandle done;
  std::atomic<bool> ran{false};
};

// The shape of a disc-writing worker: waits for its go, signals done.
uint32_t SignalWhenTold(void* p) {
  auto* w = static_cast<Worker*>(p);
  w->ran = true;
  w->go.Wait(INFINITE);
  w->done.Set();
  return 7;
}

uint32_t ExitsEarly(void*) {
  ExitThread(3);
}

TEST(Thread, ExitCodes) {
  CThreadHandle t;
  t.Start(Return42, nullptr);
  EXPECT_TRUE(t.Wait(INFINITE));
  EXPECT_EQ(t.ExitCode(), 42u);
  EXPECT_FALSE(t.IsRunning());

  CThreadHandle early;
  early.Start(ExitsEarly, nullptr);
  ASSERT_TRUE(early.Wait(INFINITE));
  EXPECT_EQ(early.ExitCode(), 3u);
  EXPECT_THROW(ExitThread(1), CGettingLastException);  // not a thread of ours
}

TEST(Thread, WorkerSignalsEventAndEnds) {
  Worker w;
  w.go.Create();
  w.done.Create();
  CThreadHandle t;
  t.Start(SignalWhenTold, &w);
  EXPECT_TRUE(t.IsRunning());
  EXPECT_EQ(t.ExitCode(), STILL_ACTIVE);
  EXPECT_EQ(t.WaitEither(w.done.handle(), 0), -1);
  EXPECT_THROW(t.Suspend(), CGettingLastException);  // cannot hold a running thread
  w.go.Set();
  EXPECT_TRUE(w.done.Wait(INFINITE));
  EXPECT_TRUE(t.Wait(INFINITE));
  EXPECT_EQ(t.ExitCode(), 7u);
  CEventHandle other;
  other.CreateManual();
  EXPECT_EQ(t.WaitBoth(other.handle(), 0), -1);
  other.Set();
  EXPECT_EQ(t.WaitBoth(other.handle(), 0), 0);
}

TEST(Thread, SuspendedStartWaitsForResume) {
  Worker w;
  w.go.CreateManual();
  w.done.Create();
  w.go.Set();
  CThreadHandle t;
  t.StartSuspended(SignalWhenTold, &w);
  EXPECT_EQ(t.Suspend(), 1);
  EXPECT_EQ(t.previous_suspend_count(), 1);
  EXPECT_FALSE(t.Wait(0));
  EXPECT_FALSE(w.ran);
  EXPECT_EQ(t.Resume(), 2);
  EXPECT_FALSE(w.ran);
  EXPECT_EQ(ResumeThread(t.handle()), 1);
  EXPECT_TRUE(t.Wait(INFINITE));
  EXPECT_TRUE(w.ran);
  EXPECT_EQ(t.ExitCode(), 7u);
  EXPECT_EQ(t.Resume(), 0);
}

// A thread that cannot be made is an exception, never a handle to nothing.
TEST(Thread, CreationFailureThrows) {
  // Stacks too large to map make every new thread fail for a moment.
  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t(1) << 46);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  CThreadHandle t;
  int error = 0;
  try {
    t.Start(Return42, nullptr);
  } catch (const CGettingLastException& e) {
    error = e.error_code();
  }
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_NE(error, 0);
  EXPECT_FALSE(t.handle());
  if (t.handle()) t.Wait(INFINITE);
}

}  // namespace
}  // namespace dvr::tavik
