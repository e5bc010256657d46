// Clicks, drags, timers and texts of the console, on an injected clock.
#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/clock.h"
#include "recording_view.h"
#include "viewer/click_classifier.h"
#include "viewer/console_texts.h"
#include "viewer/engine_buffers.h"
#include "viewer/pane_drag.h"
#include "viewer/refresh_timer.h"
#include "viewer/tcp_probe.h"
#include "viewer/viewer_model.h"

namespace dvr::client {
namespace {

// Sequences of button events at given times; what the pass decides.
TEST(ClickClassifier, TimedSequences) {
  // L and R are presses, LD and RD the double-click events that take the place of a second press,
  // and Tick is a poll of the classifier.
  enum Ev { L, LD, R, RD, Tick };
  struct Step {
    Ev ev;
    int64_t at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<ClickKind> want;
  } cases[] = {
      {"single left", {{L, 0}, {Tick, 500}}, ClickKind::SingleLeft},
      {"double left", {{L, 0}, {LD, 180}, {Tick, 500}}, ClickKind::DoubleLeft},
      {"double too late", {{L, 0}, {Tick, 500}, {LD, 520}, {Tick, 1100}}, ClickKind::SingleLeft},
      {"no press, no pass", {{LD, 0}, {RD, 10}, {Tick, 600}}, std::nullopt},
      {"single right", {{R, 0}, {Tick, 500}}, ClickKind::SingleRight},
      {"right after left wins", {{L, 0}, {R, 300}, {Tick, 500}}, ClickKind::SingleRight},
      {"double right after double left", {{L, 0}, {LD, 100}, {R, 200}, {RD, 300}, {Tick, 500}}, ClickKind::DoubleRight},
      {"left after right: right still wins", {{R, 0}, {L, 100}, {Tick, 500}}, ClickKind::SingleRight},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    CClickClassifier k;
    std::optional<ClickResult> last;
    for (const auto& s : c.steps) {
      // Step times are absolute, so the clock moves by the difference: in "double left" the Tick
      // at 500 follows the LD at 180 with an advance of 320. Steps must therefore be listed in
      // time order.
      clock.Advance(s.at - clock.NowMs());
      const int64_t now = clock.NowMs();
      switch (s.ev) {
        case L: k.LeftDown(7, 8, now); break;
        case LD: k.LeftDouble(); break;
        case R: k.RightDown(9, 10, now); break;
        case RD: k.RightDouble(); break;
        case Tick:
          // An empty poll leaves the earlier result in place. In "double too late" the poll at 500
          // reports a single left; the LD at 520 finds no pass open, and the poll at 1100 adds
          // nothing.
          if (auto r = k.Poll(now)) last = r;
          break;
      }
    }
    ASSERT_EQ(last.has_value(), c.want.has_value()) << c.name;
    if (c.want) {
      EXPECT_EQ(last->kind, *c.want) << c.name;
    }
  }
}

TEST(ClickClassifier, PassTiming) {
  CClickClassifier k;
  EXPECT_TRUE(k.LeftDown(1, 2, 1000));
  EXPECT_FALSE(k.LeftDown(3, 4, 1200)) << "a press inside the pass opens none";
  // The pass opened at 1000 lasts 500 ms and the press at 1200 does not extend it: 1000 + 500 -
  // 1200 = 300.
  EXPECT_EQ(k.RemainingMs(1200), 300);
  EXPECT_FALSE(k.Poll(1499));
  auto r = k.Poll(1500);
  ASSERT_TRUE(r);
  // The second press opened no pass, but its position replaced the first one's.
  EXPECT_EQ(r->x, 3);
  EXPECT_EQ(r->y, 4);
  EXPECT_FALSE(k.running());
  EXPECT_FALSE(k.Poll(3000)) << "the flags were cleared";
}

TEST(PaneDrag, ThreePixelsStartNoDrag) {
  struct Case {
    int dx, dy;
    bool starts;
  } cases[] = {{3, 0, false}, {0, -3, false}, {2, 2, false}, {3, 1, false}, {4, 0, true}, {3, 3, true}, {-3, -3, true}};
  // The table fits a straight-line distance cut to whole pixels, with a drag starting above 3: {3,
  // 1} is 3.16 and counts as 3, while {3, 3} is 4.24 and counts as 4.
  for (const auto& c : cases) {
    CPaneDrag d;
    d.Press({100, 100});
    auto paneAt = [](PanePoint) { return 6; };
    const auto step = d.Move({100 + c.dx, 100 + c.dy}, paneAt);
    EXPECT_EQ(step == CPaneDrag::Step::Begin, c.starts) << c.dx << "," << c.dy;
    // Release answers with the pane the drag began on, or -1 when no drag started.
    EXPECT_EQ(d.Release(), c.starts ? 6 : -1);
  }
  EXPECT_EQ(DragDistance({0, 0}, {3, 2}), 3);
  // Over no pane: no drag, however far the mouse goes; the release only lets go.
  CPaneDrag d;
  d.Press({5, 5});
  EXPECT_EQ(d.Move({50, 50}, [](PanePoint) { return -1; }), CPaneDrag::Step::None);
  EXPECT_EQ(d.Release(), -1);
  EXPECT_FALSE(d.held());
  // Without a press nothing happens; a drag under way reports every move.
  EXPECT_EQ(d.Move({90, 90}, [](PanePoint) { return 1; }), CPaneDrag::Step::None);
  d.Press({0, 0});
  EXPECT_EQ(d.Move({9, 0}, [](PanePoint) { return 1; }), CPaneDrag::Step::Begin);
  EXPECT_EQ(d.Move({10, 0}, [](PanePoint) { return 2; }), CPaneDrag::Step::Over);
  // The result is the source pane 1, although the mouse was last over pane 2. A caller that needs
  // the target has to find it separately.
  EXPECT_EQ(d.Release(), 1);
}

TEST(BusyLock, UnlockAfterQuiet) {
  VirtualClock clock;
  RecordingView view;
  CViewerModel m(&view);
  // All three conditions matter: remote search is on, both locks are set, and the split mode and
  // pane pick out the two buttons that must be left alone.
  m.remoteSearch = 1;
  m.playbackLock = 1;
  m.recordListLock = 1;
  m.splitMode = 1;
  m.currentPane = 2;
  // While frames arrive (receive lamp on) the controls stay locked.
  m.rxLampState = 1;
  m.RunBusyLock(clock.NowMs());
  EXPECT_EQ(view.enabled[1036], false);
  EXPECT_EQ(view.enabled[1054], false);
  // Quiet: the first tick notes the time, a tick more than 200 ms later unlocks.
  m.rxLampState = 0;
  // Clearing drops the calls made while locking, so the list compared below holds only the unlock.
  // The zero counts further down also need the map emptied, because reading enabled[1036] above
  // created that entry.
  view.Clear();
  m.RunBusyLock(clock.NowMs());
  // Exactly 200 ms is still too short; the one extra millisecond below makes it 201 and releases
  // both locks.
  clock.Advance(200);
  m.RunBusyLock(clock.NowMs());
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(m.playbackLock, 1);
  clock.Advance(1);
  m.RunBusyLock(clock.NowMs());
  EXPECT_EQ(m.playbackLock, 0);
  EXPECT_EQ(m.recordListLock, 0);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"list on", "playback on"}));
  // Looked up with count, because [] would insert a false entry and hide whether the view was ever
  // called for this button.
  EXPECT_EQ(view.enabled.count(1036), 0u) << "the current split mode's button stays";
  EXPECT_EQ(view.enabled.count(1039 + 2), 0u) << "the current pane's channel button stays";
  EXPECT_EQ(view.enabled[1035], true);
  EXPECT_EQ(view.enabled[1054], true);
  // Outside remote search nothing is noted.
  m.remoteSearch = 0;
  m.playbackLock = 1;
  // The two calls lie 10,000 ms apart, far beyond the 200 ms limit, so only the search mode can be
  // what keeps the lock.
  m.UnlockAfterQuiet(0, 0);
  m.UnlockAfterQuiet(0, 10'000);
  EXPECT_EQ(m.playbackLock, 1);
}

TEST(RefreshTimer, FiresOncePerStart) {
  CRefreshTimer t;
  // Start returns the delay to arm the timer with, which depends on the connection kind, or 0 when
  // the timer must not be armed.
  EXPECT_EQ(t.Start(kConnLan), 1000);
  EXPECT_TRUE(t.Tick());
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(t.Tick());
  EXPECT_EQ(t.Start(kConnLan), 0) << "fired: a new names reply does not start it again";
  // Stop forgets that the timer fired; without it the next Start would return 0 again.
  t.Stop();
  EXPECT_EQ(t.Start(kConnPstn), 3000);
  // A second Start before the tick is allowed and gives the full delay again.
  EXPECT_EQ(t.Start(kConnIsdn), 3000);
  EXPECT_TRUE(t.Tick());
  EXPECT_FALSE(CRefreshTimer().Tick()) << "not started";
}

TEST(ConsoleTexts, DateTimePercent) {
  // The third field of SYSTEMTIME is the day of the week and the fourth the day of the month, so
  // the first 5 means Friday.
  SYSTEMTIME t{2004, 3, 5, 5, 9, 5, 3, 0};
  struct Case {
    int lang;
    const char* date;
  } cases[] = {{0, "05/03/2004 "}, {1, "2004-03-05 "}, {2, "2004-03-05 "}, {10, "2004-03-05 "},
               {5, "05.03.2004 "}, {8, "05.03.2004 "}, {12, "2004.03.05 "}, {13, "05/03/2004 "}};
  for (const auto& c : cases) EXPECT_EQ(DateText(c.lang, t), c.date) << c.lang;
  EXPECT_EQ(TimeText(t), "09 : 05 : 03");
  EXPECT_EQ(DateText(0, SYSTEMTIME{}), "00/00/0000 ");
  EXPECT_EQ(TimeText(SYSTEMTIME{}), "00 : 00 : 00");

  // Mode 1 divides by the total: 3 of 15 is 20%. The rows for modes 2 and 3 match a divisor of 20
  // instead: 10 gives 50% and 400 gives 2000%. Mode 0 and a zero total give 0. The text is padded
  // to three digits and not capped at 100.
  struct P {
    uint64_t value;
    int mode;
    uint64_t total;
    const char* text;
  } percents[] = {{10, 2, 15, "050%"}, {10, 0, 15, "000%"}, {3, 1, 15, "020%"}, {15, 1, 15, "100%"},
                  {400, 3, 15, "2000%"}, {7, 1, 0, "000%"}};
  for (const auto& p : percents) EXPECT_EQ(PercentText(ProgressPercent(p.value, p.mode, p.total)), p.text);
  EXPECT_EQ(VersionText(1, 0, 31), "1.0.31");
}

TEST(ConsoleTexts, NoticeStates) {
  // The bar stops at 30 while the text keeps counting, as the 40-second row shows. Seconds below
  // ten are padded with a space, which keeps the text the same width.
  struct Case {
    int lang, seconds;
    const char* text;
    int bar;
  } cases[] = {{0, 0, " 0 Sec", 0}, {0, 5, " 5 Sec", 5}, {0, 12, "12 Sec", 12}, {0, 30, "30 Sec", 30},
               {0, 40, "40 Sec", 30}, {6, 7, " 7 Seg", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(NoticeSecondsText(c.lang, c.seconds), c.text);
    EXPECT_EQ(NoticeBarPosition(c.seconds), c.bar);
  }
  EXPECT_EQ(NoticeMessage("10.0.0.7"), "Connecting at 10.0.0.7 wait a minutes");
  EXPECT_EQ(NoticeCloseCaption(6), "Fechar");
  EXPECT_EQ(NoticeCloseCaption(0), "Close");
}

// Stands in for the allocator and always refuses, so the failure path runs without using up real
// memory.
Status NoMemory(size_t, bool, LockedBuffer*) { return Status::Error("out of memory"); }

TEST(EngineBuffers, AllocatedOrTheStartEnds) {
  EngineBuffers b;
  ASSERT_TRUE(AllocateEngineBuffers(&b));
  for (const AudioHalf& h : b.audio) {
    ASSERT_NE(h.samples.data(), nullptr);
    EXPECT_EQ(h.samples.size(), 0xF00000u);
    // Reading the last sample shows that the memory is there to its full size and starts zeroed,
    // not merely that the size is reported.
    EXPECT_EQ(h.samples.data()[0xF00000 - 1], 0);
    EXPECT_EQ(h.blocks.size(), 4096u);
  }
  EXPECT_EQ(b.decode.size(), 0x18C000u);

  EngineBuffers none;
  const Status s = AllocateEngineBuffers(&none, &NoMemory);
  EXPECT_FALSE(s);
  // The error must name the buffer that could not be had, not just pass on the allocator's own
  // text.
  EXPECT_NE(s.message().find("audio timeline"), std::string::npos) << s.message();
}

// A listener on the loopback answers; a port nobody listens on does not.
TEST(TcpProbe, LoopbackOnly) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one; getsockname then tells which.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint16_t port = ntohs(a.sin_port);
  // No accept is needed: the kernel completes the connection from the listen queue.
  EXPECT_TRUE(ProbeTcpHost("127.0.0.1", port));
  ::close(listener);
  // The listener is closed by now, so the same port that just answered has to be refused.
  const Status closed = ProbeTcpHost("127.0.0.1", port);
  EXPECT_FALSE(closed);
  EXPECT_EQ(closed.message(), "IP 127.0.0.1 Connect Error");
  // A failed name lookup gives the same message as a refused connection, with the host as it was
  // passed in.
  EXPECT_EQ(ProbeTcpHost("no.such.host", 80).message(), "IP no.such.host Connect Error");
}

}  // namespace
}  // namespace dvr::client
