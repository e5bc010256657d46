/*
 * Exercises Scenario mostly through its text form, then reads the result back with the queries.
 * The cases look at both sides of each event time, at defaults for what the script leaves out, and
 * at the exact wording of parse errors. Each test builds its own Scenario, so no events or origin
 * carry over between them.
 */
#include <gtest/gtest.h>

#include "scenario/scenario.h"

namespace dvr::sim {
namespace {

TEST(Scenario, TimelinesHoldTheirLastValue) {
  Scenario s;
  // Mixes the three ways to write a time, and puts a comment both on its own line and behind a
  // statement.
  ASSERT_TRUE(s.Parse("# cameras\n"
                      "at 1s camera 3 signal lost\n"
                      "at 2500ms camera 3 signal present   # back\n"
                      "at 0 camera 5 motion 10 20 30 40\n"
                      "at 1.5s camera 5 motion off\n"
                      "at 100 sensor 16 high\n"
                      "at 200 sensor 16 low\n")
                  .ok());
  EXPECT_TRUE(s.SignalPresent(3, 999));
  // An event counts from its own millisecond on: 999 is still the default, 1000 is lost.
  EXPECT_FALSE(s.SignalPresent(3, 1000));
  EXPECT_FALSE(s.SignalPresent(3, 2499));
  EXPECT_TRUE(s.SignalPresent(3, 2500));
  // Camera 4 has no timeline at all and keeps its signal.
  EXPECT_TRUE(s.SignalPresent(4, 1500));
  EXPECT_EQ(s.Motion(5, 0), (Rect{10, 20, 30, 40}));
  // An "off" event stores an empty region, which reads the same as no event.
  EXPECT_FALSE(s.Motion(5, 1500).has_value());
  EXPECT_FALSE(s.Motion(6, 0).has_value());
  EXPECT_FALSE(s.SensorHigh(16, 99));
  EXPECT_TRUE(s.SensorHigh(16, 150));
  EXPECT_FALSE(s.SensorHigh(16, 200));
  // Out of range reads as the default, never as a neighbour.
  EXPECT_TRUE(s.SignalPresent(0, 1500));
  EXPECT_TRUE(s.SignalPresent(17, 1500));
  EXPECT_FALSE(s.SensorHigh(17, 150));
  // All at once, as the board reads them.
  EXPECT_EQ(s.SignalBits(999), 0xFFFFu);
  // Camera 3 is bit 2, so the expected word is 0xFFFB.
  EXPECT_EQ(s.SignalBits(1000), 0xFFFFu & ~(1u << 2));
  EXPECT_EQ(s.SensorBits(99), 0u);
  // Sensor 16 is the top bit used, 0x8000.
  EXPECT_EQ(s.SensorBits(150), 1u << 15);
}

TEST(Scenario, AudioSourcesAndFaults) {
  Scenario s;
  ASSERT_TRUE(s.Parse("audio 1 tone 1000 0.5\n"
                      "audio 2 noise 0.25\n"
                      "audio 3 wave /tmp/a file.wav\n"
                      "fault debi_timeout 100 200\n"
                      "fault lost_irq 5s\n")
                  .ok());
  EXPECT_EQ(s.Audio(1).kind, AudioSource::Kind::kTone);
  EXPECT_DOUBLE_EQ(s.Audio(1).tone_hz, 1000);
  EXPECT_DOUBLE_EQ(s.Audio(1).amplitude, 0.5);
  EXPECT_EQ(s.Audio(2).kind, AudioSource::Kind::kNoise);
  // The space shows that the path is more than one word of the line.
  EXPECT_EQ(s.Audio(3).wave_path, "/tmp/a file.wav");
  EXPECT_EQ(s.Audio(4).kind, AudioSource::Kind::kSilence);
  EXPECT_FALSE(s.FaultActive("debi_timeout", 99));
  EXPECT_TRUE(s.FaultActive("debi_timeout", 100));
  // The end time itself is already outside the window.
  EXPECT_FALSE(s.FaultActive("debi_timeout", 200));
  // No end was given, so the fault still holds a billion milliseconds on.
  EXPECT_TRUE(s.FaultActive("lost_irq", 1'000'000'000));
  EXPECT_FALSE(s.FaultActive("i2c_busy", 150));
  s.ClearFaults();
  EXPECT_FALSE(s.FaultActive("lost_irq", 1'000'000'000));
  // Adding after a clear must bring faults back, which checks that the quick "any faults" flag is
  // raised again. The end is left to its default.
  s.AddFault("i2c_busy", 0);
  EXPECT_TRUE(s.FaultActive("i2c_busy", 150));
}

TEST(Scenario, ParseErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"at x camera 1 signal lost", "scenario line 1: expected a time after 'at'"},
      {"\n\nat 1 camera 17 signal lost", "scenario line 3: camera must be 1-16"},
      {"at 1 camera 0 signal lost", "scenario line 1: camera must be 1-16"},
      {"at -5 sensor 1 high", "scenario line 1: expected a time after 'at'"},
      {"at 1 sensor 1 on", "scenario line 1: expected 'high' or 'low'"},
      {"at 1 camera 1 motion 1 2 3", "scenario line 1: expected 'signal lost|present', "
                                     "'motion x y w h' or 'motion off'"},
      {"at 1 camera 1 motion 1 2 0 4", "scenario line 1: motion rectangle is empty"},
      {"audio 1 tone 0 0.5", "scenario line 1: tone frequency must be above 0 and at most 100000 Hz"},
      {"audio 1 noise 1.5", "scenario line 1: amplitude must be 0-1"},
      {"fault Bad-Name 1", "scenario line 1: bad fault name 'Bad-Name'"},
      {"fault lost_irq 10 5", "scenario line 1: fault end must be a time after its start"},
      {"bogus", "scenario line 1: unknown statement 'bogus'"},
  };
  for (const auto& c : cases) {
    // A fresh scenario for each case, since Parse adds to what is already there.
    Scenario s;
    Status st = s.Parse(c.text);
    EXPECT_FALSE(st.ok()) << c.text;
    // The full text is compared, so rewording a message in the parser means changing it here.
    EXPECT_EQ(st.message(), c.message) << c.text;
  }
}

TEST(Scenario, ElapsedCountsFromTheFirstQuery) {
  VirtualClock clock;
  // Starting at 700 tells an origin taken at the first query from one at clock zero: the later
  // reading of 950 must give 250.
  clock.Advance(700);
  Scenario s;
  EXPECT_EQ(s.Elapsed(clock), 0);
  clock.Advance(250);
  EXPECT_EQ(s.Elapsed(clock), 250);
}

}  // namespace
}  // namespace dvr::sim
