/*
 * Checks how the PTZ dispatcher picks a protocol object by model index and manages that object's
 * serial port. Create builds or replaces the object, Open connects it, operations go through it
 * and Release drops it, closing the port. A fixture maps COM1 to a pseudo-terminal and collects
 * the warnings raised by failed opens. The tests tell the port kinds apart by their warnings,
 * their receive purge and the results their writes return.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "drives/test_root.h"
#include "ptz/ptz_control.h"
#include "ptz/ptz_protocols.h"
#include "serial/serial_port.h"
#include "profile/profile_file.h"
#include "serial/tests/pty_pair.h"

namespace dvr::ptz {
namespace {

using dvr::testing::PtyPair;
using dvr::testing::ScopedMachineRoot;

// Member order matters: control is declared last, so it is destroyed first, while the warnings its
// callback writes to and the terminal it may hold open still exist. The callback captures this, so
// a fixture must stay where it was built.
struct Fixture {
  ScopedMachineRoot root;
  PtyPair pty;
  std::vector<std::string> warnings;
  CPtzControl control{PtzContext{&RealClock(), [this](const std::string& text, const std::string& caption) {
                                   warnings.push_back(text + "|" + caption);
                                 }}};
  Fixture() { pty.MapAsCom(1, root.path()); }
};

TEST(PtzControl, SharedClassesAndIndexTable) {
  CPtzControl a, b;
  // Each pair names two model indexes served by one class. Only the first needs its type spelled
  // out; the others take it from there.
  for (auto [x, y] : {std::pair{9, 10}, {9, 11}, {8, 29}, {14, 27}, {14, 30}, {39, 41}}) {
    a.Create(x);
    b.Create(y);
    // Both pointers are checked first because typeid on a dereferenced null pointer throws.
    ASSERT_TRUE(a.protocol() && b.protocol());
    EXPECT_EQ(typeid(*a.protocol()), typeid(*b.protocol())) << x << " " << y;
  }
  for (int i = 0; i < kPtzModelCount; ++i) {
    a.Create(i);
    EXPECT_NE(a.protocol(), nullptr) << i;
    EXPECT_NE(PtzModelName(i), nullptr);
  }
  EXPECT_STREQ(PtzModelName(43), "ACS PTZ Protocal");
  EXPECT_STREQ(PtzModelName(6), "PELCO D");
  EXPECT_EQ(PtzModelName(50), nullptr);
  // Speeds offered and speed ranges beside the names.
  EXPECT_EQ(*PtzModelBauds(19), (PtzBauds{4800, 9600, 19200, 38400}));
  // A model with fewer than four speeds fills the remaining slots with 0.
  EXPECT_EQ(*PtzModelBauds(6), (PtzBauds{2400, 0, 0, 0}));
  EXPECT_EQ(PtzModelSpeeds(47)->panMax, 800);
  EXPECT_EQ(PtzModelSpeeds(47)->tiltMax, 622);
  EXPECT_EQ(PtzModelSpeeds(14)->panMin, 160);
  EXPECT_EQ(PtzModelSpeeds(3)->panMax, 0);
  EXPECT_EQ(PtzModelBauds(-1), nullptr);
  EXPECT_EQ(PtzModelSpeeds(50), nullptr);
  // Neighbouring indexes may still be different classes.
  a.Create(19);
  b.Create(20);
  EXPECT_NE(typeid(*a.protocol()), typeid(*b.protocol()));
}

TEST(PtzControl, IndexOutOfRangeKeepsWhatIsThere) {
  CPtzControl c;
  c.Create(50);
  EXPECT_EQ(c.protocol(), nullptr);
  EXPECT_EQ(c.PanRight(1, 5, 3), 0);  // nothing held: nothing done
  EXPECT_FALSE(c.Open(1, 9600));
  c.Create(6);
  // Kept only to compare addresses, which shows that a refused index leaves the very same object
  // in place and does not build a new one.
  const CPtzProtocol* held = c.protocol();
  c.Create(50);
  c.Create(-1);
  EXPECT_EQ(c.protocol(), held);
  c.Release();
  EXPECT_EQ(c.protocol(), nullptr);
  c.Release();  // releasing an empty dispatcher is harmless
}

TEST(PtzControl, FailedOpenWarnsOnlyForOverlappedPorts) {
  // COM7 is mapped to a device that does not exist.
  struct Case {
    int model;
    bool warns;
  };
  for (Case c : {Case{3, true}, Case{1, true}, Case{40, true}, Case{6, false}, Case{0, false}}) {
    // A new fixture for each model, so the warning count starts at zero.
    Fixture f;
    {
      // The inner scope ends the map object before Open looks COM7 up.
      ProfileFile map(f.root.path() / "ports.ini");
      ASSERT_TRUE(map.WriteString("Ports", "COM7", (f.root.path() / "missing").string()));
    }
    f.control.Create(c.model);
    EXPECT_FALSE(f.control.Open(7, 9600));
    EXPECT_EQ(f.warnings.size(), c.warns ? 1u : 0u) << c.model;
    if (c.warns) {
      // The text ends in a space and the caption is a single space, with the fixture's bar between
      // them.
      EXPECT_EQ(f.warnings[0], "P/T Port Open Fail!! | ");
    }
    EXPECT_EQ(f.control.PanRight(1, 5, 3), 0);  // writes on a closed port fail quietly
    f.control.Release();
  }
}

TEST(PtzControl, BusyPortAndBadSpeedFail) {
  Fixture f;
  // Holds the terminal exclusively, so both opens below fail although the path exists.
  serial::SerialPort other;
  ASSERT_TRUE(other.Open(f.pty.slave_path()));
  f.control.Create(6);  // synchronous: no message
  EXPECT_FALSE(f.control.Open(1, 9600));
  f.control.Create(3);  // overlapped: the message
  EXPECT_FALSE(f.control.Open(1, 9600));
  EXPECT_EQ(f.warnings.size(), 1u);
  other.Close();
  f.warnings.clear();
  // The port itself opens this time and speed 0 is refused afterwards. The port must not stay
  // open, or the final Open would find it busy.
  EXPECT_FALSE(f.control.Open(1, 0));  // settings refused: closed again, no message
  EXPECT_TRUE(f.warnings.empty());
  EXPECT_FALSE(f.control.protocol()->port().is_open());
  EXPECT_TRUE(f.control.Open(1, 9600));
}

TEST(PtzControl, ReleaseAndRecreateCloseThePort) {
  Fixture f;
  f.control.Create(19);
  ASSERT_TRUE(f.control.Open(1, 9600));
  // A second port on the same terminal: it can open only when the control has let go, so its
  // result shows whether the port was closed.
  serial::SerialPort probe;
  EXPECT_FALSE(probe.Open(f.pty.slave_path()));  // held exclusively
  f.control.Create(14);  // replaces the object left open: its port is closed
  EXPECT_TRUE(probe.Open(f.pty.slave_path()));
  probe.Close();
  ASSERT_TRUE(f.control.Open(1, 9600));
  f.control.Release();
  EXPECT_TRUE(probe.Open(f.pty.slave_path()));
}

TEST(PtzControl, SynchronousPortsPurgeTheReceiveQueueBeforeEachFrame) {
  for (auto [model, purges] : {std::pair{6, true}, {0, true}, {19, false}, {40, false}}) {
    Fixture f;
    f.control.Create(model);
    ASSERT_TRUE(f.control.Open(1, 9600));
    f.pty.Feed({0x11, 0x22, 0x33});
    // Confirms the three bytes have arrived before the command; without this, an empty queue
    // afterwards would prove no purge.
    ASSERT_EQ(f.pty.PendingInput(), 3);
    f.control.PanRight(1, 5, 3);
    EXPECT_EQ(f.pty.PendingInput(), purges ? 0 : 3) << model;
    // Shows that a frame did go out, so an untouched queue is not due to a failed write.
    EXPECT_FALSE(f.pty.Read(1).empty());
  }
}

TEST(PtzControl, ResultsFollowThePortKind) {
  Fixture f;
  f.control.Create(6);  // synchronous: success flag
  ASSERT_TRUE(f.control.Open(1, 9600));
  // A synchronous port reports 1 for a whole frame, while the base port below returns its length
  // in bytes. Code that tests for success must accept both.
  EXPECT_EQ(f.control.PanRight(1, 5, 3), 1);
  f.control.Create(19);  // base port: bytes written
  ASSERT_TRUE(f.control.Open(1, 9600));
  EXPECT_EQ(f.control.PanRight(1, 5, 3), 9);
  EXPECT_EQ(f.control.RightLimit(1, 5), 0);  // not an operation of this protocol
  f.pty.Read(16);
}

}  // namespace
}  // namespace dvr::ptz
