// The playback buttons enabled for each action, paused and not, and every
// action refused while no picture is valid.
#include <gtest/gtest.h>

#include <string>

#include "button_states.h"

namespace dvr::search {
namespace {

// Buttons 1002 1003 1004 1005 1006 1007 1000 1001: '1', '0' or 'P' (1 when
// playback is not paused after the action).
struct Row {
  int action;
  const char* buttons;
  // Expected state of the seven picture tools, from kIdPrint to kIdWatermark in the list below.
  // Undo is not among them, since it ends up off in every row.
  bool tools;
  // Flags afterwards: 'c' cleared, 't' toggled, 'k' kept, 's' set.
  char reverse, play, paused;
};
const Row kTable[] = {
    {kActStart, "00011100", false, 'c', 'c', 'c'},
    {kActPause, "P1PP1P1P", true, 'c', 'c', 't'},
    {kActFirst, "00011100", true, 'c', 'c', 'c'},
    {kActStop, "00011100", true, 'c', 'c', 'c'},
    {kActPrevious, "P1PP1P1P", true, 'c', 'c', 'k'},
    {kActReverse, "11111111", false, 't', 'c', 'c'},
    {kActPlay, "11111111", false, 'c', 's', 'c'},
    {kActNext, "P1PP1P1P", true, 'c', 'c', 'k'},
    {kActLast, "11100000", true, 'c', 'c', 'c'},
};
// Entry k is the button that character k of a row's string describes, so this order and the
// strings must change together.
constexpr int kButtons[8] = {kIdFirst, kIdPrevious, kIdReverse, kIdPlay, kIdNext, kIdLast, kIdPause, kIdStop};

// Works out the flag expected after an action from its value before. 't' turns any nonzero value
// into 0, and 'c' falls to the default.
uint32_t After(char rule, uint32_t before) {
  switch (rule) {
    case 't': return before ? 0 : 1;
    case 'k': return before;
    case 's': return 1;
    default: return 0;
  }
}

TEST(ButtonStates, EachActionEnablesItsRow) {
  for (const Row& row : kTable) {
    for (uint32_t was_paused : {0u, 1u}) {
      for (uint32_t was_reverse : {0u, 1u}) {
        SCOPED_TRACE("action " + std::to_string(row.action) + (was_paused ? " paused" : "") +
                     (was_reverse ? " reverse" : ""));
        PlaybackState play;
        play.paused = was_paused;
        play.reversePressed = was_reverse;
        // These three start nonzero so that an action which clears them can be told from one which
        // leaves them alone.
        play.playPressed = 1;
        play.undoDepth = 3;
        play.noPacing = 1;
        ControlStates c;
        // The range starts disabled, so a button in it that is found enabled below was switched on
        // by the update itself.
        c.EnableRange(kIdPause, kIdTypeManual, false);
        ASSERT_EQ(UpdateButtonStates(row.action, play, c), 1);
        EXPECT_EQ(play.reversePressed.load(), After(row.reverse, was_reverse));
        EXPECT_EQ(play.playPressed.load(), After(row.play, 1));
        EXPECT_EQ(play.paused.load(), After(row.paused, was_paused));
        // Read after the update, because 'P' depends on the resulting flag. Pausing while playing
        // sets paused to 1, so "P1PP1P1P" leaves just previous, next and pause on; pausing again
        // clears it and all eight are on.
        const bool p = play.paused == 0;
        for (int k = 0; k < 8; ++k) {
          const char want = row.buttons[k];
          EXPECT_EQ(c.enabled(kButtons[k]), want == 'P' ? p : want == '1') << "button " << kButtons[k];
        }
        for (int id = kIdLayout1; id <= kIdLayout16; ++id) EXPECT_TRUE(c.enabled(id));
        for (int id : {kIdPrint, kIdSave, kIdSharpen, kIdSoften, kIdContrast, kIdBrightness, kIdWatermark})
          EXPECT_EQ(c.enabled(id), row.tools) << id;
        EXPECT_FALSE(c.enabled(kIdUndo));
        EXPECT_EQ(play.undoDepth.load(), 0);
        // The next-picture action alone leaves the flag at the 1 set above.
        EXPECT_EQ(play.noPacing.load(), row.action == kActNext ? 1 : 0);
        EXPECT_EQ(c.enabled(kIdBack), row.action == kActStart);
      }
    }
  }
}

TEST(ButtonStates, StartEnablesZoomInOnTheSinglePaneOnly) {
  for (int mode : {0, 1, 3}) {
    PlaybackState play;
    play.displayMode = mode;
    ControlStates c;
    ASSERT_EQ(UpdateButtonStates(kActStart, play, c), 1);
    EXPECT_EQ(c.enabled(kIdZoomIn), mode == 0);
    EXPECT_FALSE(c.enabled(kIdZoomOut));
  }
  // A pause in step-back mode turns backward play on.
  PlaybackState play;
  play.playMode = 3;
  ControlStates c;
  UpdateButtonStates(kActPause, play, c);
  EXPECT_EQ(play.backward.load(), 1);
}

TEST(ButtonStates, NothingChangesWithoutAValidPictureOrForOtherActions) {
  for (int action : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
    SCOPED_TRACE(action);
    PlaybackState play;
    // Two separate grounds for refusal: 0 to 8 are tried with no valid picture, while 9 and -1
    // have one and are refused for their number.
    play.pictureValid = action > 8 || action < 0 ? 1 : 0;
    play.paused = 1;
    play.undoDepth = 2;
    ControlStates c;
    EXPECT_EQ(UpdateButtonStates(action, play, c), 0);
    EXPECT_EQ(play.paused.load(), 1u);
    EXPECT_EQ(play.undoDepth.load(), 2);
    // A fresh ControlStates has both enabled, so a refused action must not have applied its row;
    // the start row, for one, would switch print off.
    EXPECT_TRUE(c.enabled(kIdPlay));
    EXPECT_TRUE(c.enabled(kIdPrint));
  }
}

}  // namespace
}  // namespace dvr::search
