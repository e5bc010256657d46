/*
 * Checks the live sound controls by the exact order of the calls they make. The fake engine and
 * the fake view write into one shared log, so a sequence such as button, status, volume, slider is
 * compared across both. Take returns the log and empties it, so each check sees just the calls
 * since the previous one. Volume getters are not logged; a read shows only through the value that
 * is applied next.
 */
#include "live_sound_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvr::audio {
namespace {

struct Log {
  std::vector<std::string> calls;
  void Add(std::string s) { calls.push_back(std::move(s)); }
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

class FakeEngine final : public SoundEngine {
 public:
  explicit FakeEngine(Log& log) : log_(log) {}
  int LiveVolume(int c) override { return live[c]; }
  int CaptureVolume(int c) override { return capture[c]; }
  void SetLiveStatus(int c, int on) override { log_.Add("status " + std::to_string(c) + " " + std::to_string(on)); }
  void SetLiveVolume(int c, int v) override {
    // The value is stored as well as logged, so a later LiveVolume call returns what the controls
    // last set.
    live[c] = v;
    log_.Add("live " + std::to_string(c) + " " + std::to_string(v));
  }
  void SetCaptureVolume(int c, int v) override {
    capture[c] = v;
    log_.Add("capture " + std::to_string(c) + " " + std::to_string(v));
  }
  // These hold no defined values until SetUp fills them.
  int live[16], capture[16];

 private:
  Log& log_;
};

class FakeView final : public SoundControlsView {
 public:
  explicit FakeView(Log& log) : log_(log) {}
  void SetSliderRange(int lo, int hi) override { log_.Add("range " + std::to_string(lo) + "-" + std::to_string(hi)); }
  void SetSliderPosition(int p) override {
    // Keeping the position lets a test imitate a drag by writing it directly and then calling
    // OnHScroll.
    position = p;
    log_.Add("slider " + std::to_string(p));
  }
  int SliderPosition() override { return position; }
  void SetGaugeRange(int lo, int hi) override { log_.Add("gauge " + std::to_string(lo) + "-" + std::to_string(hi)); }
  void ShowSoundMode(int mode) override { log_.Add("button " + std::to_string(mode)); }
  void SetNoSound(bool on) override { log_.Add(on ? "nosound on" : "nosound off"); }
  int position = 0;

 private:
  Log& log_;
};

class SoundControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 16; ++k) {
      // 22 is also the slider value the controls start with, so camera changes here begin without
      // a difference in volume.
      engine.live[k] = 22;
      engine.capture[k] = 22;
    }
  }
  // The log is declared first because the engine and the view keep references to it.
  Log log;
  FakeEngine engine{log};
  FakeView view{log};
};

TEST_F(SoundControlsTest, RangesAndToggleTwice) {
  CLiveSoundControls board(view, 0);
  // Source 0 gets the narrow range 18-28 and source 1 the full 0-31; both start at 22.
  board.InitSoundControls();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"range 18-28", "gauge 0-100", "slider 22"}));
  CLiveSoundControls c(view, 1);
  c.InitSoundControls();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"range 0-31", "gauge 0-100", "slider 22"}));
  c.SetEngine(&engine);
  // Different live and capture values make the log show which one a toggle read.
  engine.live[0] = 27;
  engine.capture[0] = 12;
  c.ToggleSoundMode();
  // Switching to mode 1 reads the live volume, applies it and moves the slider to it; mode 0 does
  // the same with the capture volume.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"button 1", "status 0 1", "live 0 27", "slider 27"}));
  c.ToggleSoundMode();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"button 0", "status 0 0", "capture 0 12", "slider 12"}));
  EXPECT_EQ(c.soundMode(), 0);
  EXPECT_EQ(c.sliderValue(), 12);
  // A second round must give the same calls, so no value from the first round may leak from one
  // mode into the other.
  c.ToggleSoundMode();
  c.ToggleSoundMode();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"button 1", "status 0 1", "live 0 27", "slider 27", "button 0",
                                                  "status 0 0", "capture 0 12", "slider 12"}));
}

TEST_F(SoundControlsTest, SelectingChannelsAndTheSlider) {
  CLiveSoundControls c(view, 1);
  c.SelectSoundChannel(false, false, 3);  // no engine: nothing
  EXPECT_TRUE(log.Take().empty());
  c.SetEngine(&engine);
  engine.capture[3] = 22;
  c.SelectSoundChannel(false, false, 3);  // new camera, same value: still applied
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status 3 0", "capture 3 22", "slider 22"}));
  c.SelectSoundChannel(false, false, 3);  // same camera, same value, no force
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status 3 0"}));
  c.SelectSoundChannel(true, false, 3);  // keep: not even the status
  EXPECT_TRUE(log.Take().empty());
  // The engine now differs from the slider. With keep set, the slider's 22 is written over the
  // engine's 15 instead of being replaced by it.
  engine.capture[3] = 15;
  c.SelectSoundChannel(true, false, 3);  // keep: the slider value stays and is applied
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"capture 3 22", "slider 22"}));

  // Mode is still 0, so the drag goes to the capture volume of camera 3, the one last selected.
  view.position = 30;
  c.OnHScroll();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"capture 3 30", "slider 30"}));
  c.OnHScroll();  // unmoved
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(SoundControlsTest, AudioCameraFromTheLiveView) {
  std::array<SoundCameraState, 16> cams{};
  CLiveSoundControls card(view, 1), board(view, 0);
  card.SetEngine(&engine);
  board.SetEngine(&engine);
  card.SelectAudioCamera(cams);  // no audio camera
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"nosound on"}));
  EXPECT_EQ(card.soundCamera(), 0);
  cams[4] = {true, true, true};
  // Camera 6 is shown but has its audio off, so camera 4 remains the single audio camera.
  cams[6] = {false, true, true};
  card.SelectAudioCamera(cams);  // exactly one audio camera, shown with signal: no engine call
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"nosound off"}));
  EXPECT_EQ(card.soundCamera(), 4);
  cams[6].audioOn = true;
  // With camera 4 hidden, the choice between the two audio cameras falls on the one that is shown.
  cams[4].shown = false;
  card.SelectAudioCamera(cams);  // two audio cameras, camera 6 shown: the sound card takes it
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"status 6 0", "capture 6 22", "slider 22", "nosound off"}));
  board.SelectAudioCamera(cams);  // the audio board leaves everything
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(board.soundCamera(), 0);
}

TEST_F(SoundControlsTest, LiveListeningRestoredAfterSearch) {
  // Source 0 switches listening off and, in mode 1, on again. Source 1 only needs the switch on in
  // mode 1, and source 2 gets no call.
  struct Case {
    int source, mode;
    std::vector<std::string> want;
  } cases[] = {
      {0, 1, {"status 0 0", "status 0 1"}},
      {0, 0, {"status 0 0"}},
      {1, 1, {"status 0 1"}},
      {1, 0, {}},
      {2, 1, {}},
  };
  for (const Case& c : cases) {
    CLiveSoundControls s(view, c.source);
    s.SetEngine(&engine);
    if (c.mode == 1) s.ToggleSoundMode();
    // Drops the calls made by the toggle, so they are not taken for the restore.
    log.Take();
    // While the search runs nothing is sent; the change from true to false triggers the restore,
    // and a repeated false does nothing.
    s.RestoreSoundAfterSearch(true);
    s.RestoreSoundAfterSearch(true);
    EXPECT_TRUE(log.Take().empty());
    s.RestoreSoundAfterSearch(false);  // the tick after the search program ended
    EXPECT_EQ(log.Take(), c.want) << c.source << " " << c.mode;
    s.RestoreSoundAfterSearch(false);  // once only
    EXPECT_TRUE(log.Take().empty());
  }
  // Without the USB flag, source 0 in mode 0 would log "status 0 0" here.
  CLiveSoundControls usb(view, 0, /*usb_box=*/true);
  usb.SetEngine(&engine);
  usb.RestoreSoundAfterSearch(true);
  usb.RestoreSoundAfterSearch(false);
  EXPECT_TRUE(log.Take().empty());

  CLiveSoundControls start(view, 1);
  start.SetEngine(&engine);
  start.OnDevicesStarted(true);
  EXPECT_EQ(start.soundMode(), 1);
  CLiveSoundControls none(view, 1);
  // With no devices started the mode stays 0, and no engine needs to be attached.
  none.OnDevicesStarted(false);
  EXPECT_EQ(none.soundMode(), 0);
}

}  // namespace
}  // namespace dvr::audio
