// The frame ring on a virtual clock with frames the test hands its capture
// thread: the pre-buffer's length by frame rate, hand-out no earlier than a
// frame's time stamp and at its pace, and a full ring that drops frames until
// a key frame has room.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include "frame_ring.h"
#include "ticker.h"

namespace dvr::usb {
namespace {

using testing::Ticker;

struct Source {
  struct Frame {
    std::uint32_t number;
    bool key;
    double time;
  };
  std::mutex mu;
  std::deque<Frame> waiting;

  void Push(std::uint32_t number, bool key, double time) {
    std::lock_guard<std::mutex> g(mu);
    waiting.push_back({number, key, time});
  }
  int Waiting() {
    std::lock_guard<std::mutex> g(mu);
    return static_cast<int>(waiting.size());
  }
  // The capture thread's read: the next pushed frame, its number in the
  // first bytes of the bitstream.
  CFrameRing::Reader Reader() {
    return [this](FrameSlot& slot) {
      std::lock_guard<std::mutex> g(mu);
      if (waiting.empty()) return false;
      const Frame f = waiting.front();
      waiting.pop_front();
      std::memcpy(slot.bitstream, &f.number, 4);
      slot.size = 4;
      slot.key = f.key ? 1 : 0;
      slot.time = f.time;
      return true;
    };
  }
};

// Polls (bounded in real time) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Taken {
  std::uint32_t number;
  double time;
  std::int64_t atMs;
};

// One hand-out and release; false when nothing was handed out.
bool TakeOne(CFrameRing& ring, Clock& clock, std::vector<Taken>* out) {
  std::uint8_t *bitstream, *image;
  std::uint32_t size;
  std::uint8_t key;
  double time;
  if (ring.Lock(&bitstream, &size, &image, &key, &time) != 1) return false;
  std::uint32_t number;
  std::memcpy(&number, bitstream, 4);
  out->push_back({number, time, clock.NowMs()});
  ring.Unlock();
  return true;
}

// A clock that lets one millisecond pass right after a chosen thread's next
// look at the time, before that thread can do anything with what it saw.
class TickAfterLook final : public Clock {
 public:
  explicit TickAfterLook(VirtualClock& inner) : inner_(inner) {}
  std::int64_t NowMs() const override {
    const std::int64_t now = inner_.NowMs();
    std::lock_guard<std::mutex> g(mu_);
    looks_.push_back({std::this_thread::get_id(), now});
    looked_.notify_all();
    if (armed_ && *armed_ == std::this_thread::get_id()) {
      armed_.reset();
      inner_.Advance(1);
    }
    return now;
  }
  SYSTEMTIME LocalTime() const override { return inner_.LocalTime(); }
  void SleepMs(std::int64_t ms) override { inner_.SleepMs(ms); }
  void SleepUntilMs(std::int64_t deadline) override { inner_.SleepUntilMs(deadline); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadline,
                 const std::function<bool()>& pred) override {
    return inner_.WaitUntil(lock, cv, deadline, pred);
  }
  // The thread, other than `not1` and `not2`, that looked and saw `ms`.
  std::optional<std::thread::id> LookerAt(std::int64_t ms, std::thread::id not1, std::thread::id not2) const {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& [who, saw] : looks_)
      if (saw == ms && who != not1 && who != not2) return who;
    return std::nullopt;
  }
  void TickAfterNextLookOf(std::thread::id who) {
    std::lock_guard<std::mutex> g(mu_);
    armed_ = who;
  }
  // Forgets the looks so far (a new thread may take an ended one's id).
  void ForgetLooks() {
    std::lock_guard<std::mutex> g(mu_);
    looks_.clear();
  }
  // Waits (bounded in real time) until `who` has looked at the time `n` times.
  bool WaitForLooks(std::thread::id who, int n) const {
    std::unique_lock<std::mutex> g(mu_);
    return looked_.wait_for(g, std::chrono::seconds(30), [&] {
      int seen = 0;
      for (const auto& look : looks_) seen += look.first == who;
      return seen >= n;
    });
  }

 private:
  VirtualClock& inner_;
  mutable std::mutex mu_;
  mutable std::vector<std::pair<std::thread::id, std::int64_t>> looks_;
  mutable std::optional<std::thread::id> armed_;
  mutable std::condition_variable looked_;
};

// The capture thread's read, fed one frame at a time: it blocks until given
// a frame (or closed), and counts how often it was asked, so a test can wait
// until the frame before was stored.
struct Feeder {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<double> frame;  // the time stamp of the frame to give
  int taken = 0;                // frames the capture thread took
  int askedAfter = 0;           // frames taken before its latest ask
  bool closed = false;

  CFrameRing::Reader Reader() {
    return [this](FrameSlot& slot) {
      std::unique_lock<std::mutex> g(mu);
      askedAfter = taken;
      cv.notify_all();
      cv.wait(g, [&] { return frame.has_value() || closed; });
      if (!frame) return false;
      const std::uint32_t number = 7;
      std::memcpy(slot.bitstream, &number, 4);
      slot.size = 4;
      slot.key = 1;
      slot.time = *frame;
      frame.reset();
      ++taken;
      return true;
    };
  }
  // Gives one frame and waits (bounded) until the capture thread took it,
  // stored it and came back for the next. A capture thread that has not
  // asked yet takes this frame at its first ask, which must not count.
  bool Give(double time) {
    std::unique_lock<std::mutex> g(mu);
    frame = time;
    const int after = taken + 1;
    cv.notify_all();
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return askedAfter >= after; });
  }
  void Close() {
    std::lock_guard<std::mutex> g(mu);
    closed = true;
    cv.notify_all();
  }
  void Reopen() {
    std::lock_guard<std::mutex> g(mu);
    closed = false;
    frame.reset();
  }
};

// A ring whose capture thread reads from a feeder, closed before the stop
// so the capture thread can end.
struct FedRing {
  Feeder feeder;
  CFrameRing ring;
  explicit FedRing(Clock& clock) : ring(clock) {}
  ~FedRing() { End(); }
  void End() {
    feeder.Close();
    ring.Stop();
  }
};

// A consumer thread making one hand-out (and release); its result and the
// frame it got come back through a future. Ends the ring before it joins.
struct Consumer {
  struct Result {
    int handedOut = 0;
    std::vector<Taken> taken;
  };
  FedRing& fed;
  std::promise<Result> promise;
  std::future<Result> result = promise.get_future();
  std::thread thread;
  Consumer(FedRing& f, Clock& clock)
      : fed(f), thread([this, &clock] {
          Result r;
          r.handedOut = TakeOne(fed.ring, clock, &r.taken) ? 1 : 0;
          promise.set_value(r);
        }) {}
  ~Consumer() {
    fed.End();
    thread.join();
  }
  bool Ready() { return result.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
};

TEST(FrameRingTest, PreBufferLengthFollowsTheFrameRate) {
  struct Case {
    double rate;
    int frames;
  } cases[] = {{30, 10}, {25, 10}, {20, 10}, {19.5, 1}, {19, 4}, {15, 4}, {10, 4}, {9, 1}, {5, 1}, {31, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    VirtualClock clock;
    Source source;
    CFrameRing ring(clock);
    for (int n = 1; n < k.frames; ++n) source.Push(static_cast<std::uint32_t>(n), n == 1, n / k.rate);
    ring.Start(source.Reader(), k.rate);
    ASSERT_TRUE(Eventually([&] { return ring.framesRead() == static_cast<std::uint64_t>(k.frames - 1); }));
    EXPECT_FALSE(ring.prebuffered()) << k.frames - 1 << " frames";
    source.Push(static_cast<std::uint32_t>(k.frames), false, k.frames / k.rate);
    // The clock moves on, so the capture thread's pause after an empty read ends.
    ASSERT_TRUE(Eventually([&] {
      clock.Advance(1);
      return ring.framesRead() == static_cast<std::uint64_t>(k.frames);
    }));
    EXPECT_TRUE(ring.prebuffered()) << k.frames << " frames";
    ring.Stop();
  }
}

// Frames 40 ms apart, the first at 100 ms: each is handed out when the
// pacer's clock reaches its stamp, never before, one after the other.
TEST(FrameRingTest, FramesGoOutAtTheirStampsNeverEarlier) {
  VirtualClock clock;
  Source source;
  CFrameRing ring(clock);
  constexpr int kFrames = 20;
  for (int n = 0; n < kFrames; ++n) source.Push(static_cast<std::uint32_t>(n), n == 0, 0.1 + 0.04 * n);
  ring.Start(source.Reader(), 25);
  ASSERT_TRUE(Eventually([&] { return source.Waiting() == 0 && ring.queued() == kFrames; }));
  ASSERT_TRUE(ring.prebuffered());
  const std::int64_t start = clock.NowMs();  // the pacer's start: the clock stood still since

  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Taken> taken;
  std::thread consumer([&] {
    std::vector<Taken> mine;
    while (!stop && mine.size() < kFrames) {
      if (!TakeOne(ring, clock, &mine)) continue;
      std::lock_guard<std::mutex> g(mu);
      taken = mine;
    }
  });
  // A failed assertion returns early: the consumer is still released and joined.
  struct Joiner {
    std::atomic<bool>& stop;
    CFrameRing& ring;
    std::thread& thread;
    ~Joiner() {
      if (!thread.joinable()) return;
      stop = true;
      ring.Stop();
      thread.join();
    }
  } joiner{stop, ring, consumer};
  auto handed = [&] {
    std::lock_guard<std::mutex> g(mu);
    return taken.size();
  };
  // A millisecond at a time, and only once every frame due by now is out.
  for (int ms = 1; ms <= 1000 && handed() < kFrames; ++ms) {
    clock.Advance(1);
    const std::int64_t now = clock.NowMs() - start;
    std::size_t due = 0;
    for (int n = 0; n < kFrames; ++n) due += static_cast<std::int64_t>((0.1 + 0.04 * n) * 1000) <= now;
    ASSERT_TRUE(Eventually([&] { return handed() >= due; })) << "at " << now << " ms";
  }
  stop = true;
  ring.Stop();  // releases a consumer still waiting
  consumer.join();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kFrames));
  for (int n = 0; n < kFrames; ++n) {
    const Taken& t = taken[static_cast<std::size_t>(n)];
    EXPECT_EQ(t.number, static_cast<std::uint32_t>(n));
    const std::int64_t dueMs = static_cast<std::int64_t>(t.time * 1000);
    EXPECT_GE(t.atMs - start, dueMs) << "frame " << n << " went out early";
    EXPECT_LE(t.atMs - start, dueMs + 2) << "frame " << n << " went out late";
  }
}

// A consumer 100 frames behind: the newest frames are dropped, and once
// there is room again the ring takes nothing before a key frame, so no
// handed-out frame refers to one that was dropped.
TEST(FrameRingTest, AFullRingDropsUntilAKeyFrameHasRoom) {
  VirtualClock clock;
  Source source;
  CFrameRing ring(clock);
  auto push = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t n = from; n <= to; ++n) source.Push(n, n % 10 == 1, n * 0.2);
  };
  push(1, 101);  // 101, a key frame, finds the ring full
  ring.Start(source.Reader(), 5);  // a pre-buffer of one frame
  ASSERT_TRUE(Eventually([&] { return source.Waiting() == 0; }));
  EXPECT_EQ(ring.queued(), kRingSlots);
  clock.Advance(100000);  // everything is due
  Ticker ticker(clock);
  std::vector<Taken> taken;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Eventually([&] { return TakeOne(ring, clock, &taken); }));
  push(102, 112);  // room now, but 102-110 follow the dropped 101
  ASSERT_TRUE(Eventually([&] { return ring.framesRead() == 112; }));
  while (ring.queued() > 0) ASSERT_TRUE(Eventually([&] { return TakeOne(ring, clock, &taken); }));
  ring.Stop();
  std::vector<std::uint32_t> numbers;
  for (const Taken& t : taken) numbers.push_back(t.number);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t n = 1; n <= 100; ++n) expected.push_back(n);
  expected.push_back(111);
  expected.push_back(112);
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(ring.framesDropped(), 10u);
}

// The millisecond in which a frame falls due passes between the pacer's look
// at the time and its wait: the pacer still hands the frame out at its stamp,
// with no further tick of the clock.
TEST(FrameRingTest, AMillisecondPassingAfterThePacersLookIsNotSkipped) {
  VirtualClock inner;
  TickAfterLook clock(inner);
  CFrameRing ring(clock);
  // One frame due 100 ms after the pacer starts; then the capture thread
  // waits in the read, away from the clock.
  std::mutex mu;
  std::condition_variable cv;
  bool given = false, closed = false;
  ring.Start(
      [&](FrameSlot& slot) {
        std::unique_lock<std::mutex> g(mu);
        if (!given) {
          given = true;
          const std::uint32_t number = 7;
          std::memcpy(slot.bitstream, &number, 4);
          slot.size = 4;
          slot.key = 1;
          slot.time = 0.1;
          return true;
        }
        cv.wait(g, [&] { return closed; });
        return false;
      },
      5);  // a pre-buffer of one frame
  ASSERT_TRUE(Eventually([&] { return ring.prebuffered(); }));

  std::mutex takenMu;
  std::vector<Taken> taken;
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    std::vector<Taken> mine;
    while (!stop && mine.empty()) TakeOne(ring, clock, &mine);
    std::lock_guard<std::mutex> g(takenMu);
    taken = mine;
  });
  struct Ender {
    std::function<void()> end;
    ~Ender() { end(); }
  } ender{[&] {
    {
      std::lock_guard<std::mutex> g(mu);
      closed = true;
    }
    cv.notify_all();
    stop = true;
    ring.Stop();
    if (consumer.joinable()) consumer.join();
  }};

  inner.Advance(98);
  std::optional<std::thread::id> pacer;
  ASSERT_TRUE(Eventually([&] {
    return (pacer = clock.LookerAt(98, consumer.get_id(), std::this_thread::get_id())).has_value();
  }));
  clock.TickAfterNextLookOf(*pacer);
  inner.Advance(1);  // the pacer looks at 99; 100 comes before it waits
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(takenMu);
    return !taken.empty();
  })) << "the frame due at 100 ms was not handed out at " << inner.NowMs() << " ms";
  EXPECT_EQ(taken[0].number, 7u);
  EXPECT_EQ(taken[0].atMs, 100);
}

}  // namespace
}  // namespace dvr::usb

namespace dvr::usb {
namespace {

// A hand-out asked for before anything was captured waits for the
// pre-buffer and then for its frame's stamp; it does not give up early.
TEST(FrameRingTest, AHandOutBeforeTheFirstFrameWaitsForIt) {
  VirtualClock inner;
  TickAfterLook clock(inner);
  FedRing fed(clock);
  fed.ring.Start(fed.feeder.Reader(), 5);  // a pre-buffer of one frame
  Consumer consumer(fed, clock);
  ASSERT_TRUE(clock.WaitForLooks(consumer.thread.get_id(), 1)) << "the consumer never began to wait";
  inner.Advance(kHandOutWaitMs / 2);  // nothing captured yet
  const std::int64_t pacerStart = inner.NowMs();
  ASSERT_TRUE(fed.feeder.Give(0.1));  // the pre-buffer fills: the pacer starts now
  ASSERT_TRUE(fed.ring.prebuffered());
  inner.Advance(99);
  inner.Advance(1);  // the frame's stamp
  ASSERT_TRUE(consumer.Ready());
  const Consumer::Result r = consumer.result.get();
  ASSERT_EQ(r.handedOut, 1) << "the hand-out gave up before its frame";
  EXPECT_EQ(r.taken[0].number, 7u);
  EXPECT_EQ(r.taken[0].atMs, pacerStart + 100);
}

// A consumer waiting for the pre-buffer or for a frame that is not due is
// released with 0 by a stop at once, and by the wait's bound when the box
// delivers nothing (pulled out, capture stalled) and nobody stops the board.
TEST(FrameRingTest, AWaitingHandOutIsReleasedByAStopOrItsBound) {
  struct Case {
    bool captured;  // a frame is in the ring, due in 100 s
    bool stop;      // released by a stop, else by the bound
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  // One ring for all: its slots are allocated once.
  VirtualClock inner;
  TickAfterLook clock(inner);
  FedRing fed(clock);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.captured ? "waiting for the frame" : "waiting for the pre-buffer") +
                 (k.stop ? ", stopped" : ", bound"));
    fed.feeder.Reopen();
    clock.ForgetLooks();
    fed.ring.Start(fed.feeder.Reader(), 5);
    if (k.captured) {
      ASSERT_TRUE(fed.feeder.Give(100.0));
    }
    Consumer consumer(fed, clock);
    // One look at the time for each of the waits the consumer is in.
    ASSERT_TRUE(clock.WaitForLooks(consumer.thread.get_id(), k.captured ? 2 : 1));
    if (k.stop) {
      fed.End();  // the clock stands still: only the stop can release it
    } else {
      inner.Advance(kHandOutWaitMs);
    }
    ASSERT_TRUE(consumer.Ready()) << "the consumer was not released";
    EXPECT_EQ(consumer.result.get().handedOut, 0);
  }
}

}  // namespace
}  // namespace dvr::usb
