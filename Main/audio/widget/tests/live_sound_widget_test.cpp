/*
 * Moves the real slider and clicks the real button, then checks that the values reach a small fake
 * engine and come back to the widget.
 */
#include "live_sound_widget.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace dvr::audio {
namespace {

class Engine final : public SoundEngine {
 public:
  int LiveVolume(int) override { return live; }
  int CaptureVolume(int) override { return capture; }
  void SetLiveStatus(int, int) override {}
  void SetLiveVolume(int, int v) override { live = v; }
  void SetCaptureVolume(int, int v) override { capture = v; }
  int live = 22, capture = 22;
};

TEST(LiveSoundWidgetTest, SliderAndButtonDriveTheEngine) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  // Must exist before any widget is created, and it needs argc and argv for its whole life.
  QApplication app(argc, argv);
  LiveSoundWidget w(0, false);
  EXPECT_EQ(w.slider()->minimum(), 18);
  EXPECT_EQ(w.slider()->maximum(), 28);
  EXPECT_EQ(w.slider()->value(), 22);
  Engine engine;
  w.controls().SetEngine(&engine);
  // This bypasses SetSliderPosition, so the widget treats it as a user move; mode 0 sends it to
  // the capture volume.
  w.slider()->setValue(25);  // as the user moves it
  EXPECT_EQ(engine.capture, 25);
  engine.live = 19;
  w.button()->click();
  EXPECT_EQ(w.controls().soundMode(), 1);
  EXPECT_TRUE(w.button()->isChecked());
  EXPECT_EQ(w.slider()->value(), 19);
  EXPECT_EQ(engine.capture, 25);  // the engine's own value was applied, not the old slider's
}

}  // namespace
}  // namespace dvr::audio
