// The playback's pure rules as tables: the pacing wait, the speed slider and
// skip pairs, display sizes, pane cells, zoom and cut, the on-screen texts,
// and the picture filters with their undo steps.
#include <gtest/gtest.h>

#include "dib_image.h"
#include "pacing.h"
#include "pane_layout.h"

namespace dvr::search {
namespace {

TEST(Pacing, TheWaitAfterAFrame) {
  struct Case {
    const char* name;
    PacingInput in;
    int paced, wait;
  };
  auto at = [](int n, int64_t elapsed, int direction = 0, int shift = 0) {
    PacingInput in;
    in.n = n;
    in.elapsed = elapsed;
    in.direction = direction;
    in.shift = shift;
    return in;
  };
  PacingInput reset = at(10, 30);
  reset.reset = true;
  PacingInput behind = at(10, 30);
  behind.blockRelation = 3;
  PacingInput out_of_step = at(10, 30);
  out_of_step.outOfStep = true;
  out_of_step.blockOffset = -60;
  PacingInput out_of_step_long = out_of_step;
  out_of_step_long.blockOffset = -250;
  PacingInput kept = at(0, 20);
  kept.frameWait = 50;
  PacingInput no_event = at(10, 30);
  no_event.haveEvent = false;
  const Case cases[] = {
      {"10 frames, 30 ms taken", at(10, 30), 1, 70},
      {"10 frames, 130 ms taken", at(10, 130), 1, 30},
      {"10 frames, 250 ms taken", at(10, 250), 1, 100},
      {"quarter speed: 400 ms budget, elapsed counted four times", at(10, 50, 0, 2), 1, 200},
      {"quarter speed, nothing taken", at(10, 0, 0, 2), 1, 400},
      {"half speed, 3 frames", at(3, 100, 0, 1), 1, 466},
      {"220 frames: not paced", at(220, 30), 0, 0},
      {"219 frames: paced (budget 4)", at(219, 0), 1, 4},
      {"reset clock: not paced", reset, 0, 0},
      {"frame before the sound's block: 10 ms", behind, 1, 10},
      {"out of step: the block offset once", out_of_step, 1, 60},
      {"out of step past the limit: the budget", out_of_step_long, 1, 100},
      {"n 0 keeps the last frame wait", kept, 1, 30},
      {"fast, one frame, 256 ms: 3 - 1", at(1, 256, 1, 8), 1, 2},
      {"fast, four frames: no wait", at(4, 0, 1, 8), 1, 0},
      {"no pacing event", no_event, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PacingResult r = ComputeFrameWait(c.in);
    EXPECT_EQ(r.paced, c.paced);
    EXPECT_EQ(r.wait, c.wait);
    EXPECT_EQ(r.outOfStepUsed, c.in.outOfStep && c.paced == 1);
  }
  // The budget per frame comes back to be kept.
  EXPECT_EQ(ComputeFrameWait(at(10, 30, 0, 2)).frameWait, 400);
  EXPECT_EQ(ComputeFrameWait(at(2, 0, 1, 8)).frameWait, 1);
}

TEST(Pacing, SpeedSliderAndSkipPairs) {
  const Speed speeds[] = {{0, 0, 2}, {1, 0, 1}, {2, 0, 0}, {3, 1, 8}, {4, 1, 8}};
  for (int p = 0; p < 5; ++p) {
    const Speed s = SpeedFromSlider(p);
    EXPECT_EQ(s.setting, speeds[p].setting);
    EXPECT_EQ(s.direction, speeds[p].direction);
    EXPECT_EQ(s.shift, speeds[p].shift);
  }
  struct Case {
    int rate, one, many;
  } cases[] = {{0, 1, 2}, {1, 1, 2}, {2, 2, 4}, {4, 2, 4}, {5, 4, 8}, {8, 4, 8}, {9, 7, 15},
               {20, 7, 15}, {21, 15, 30}, {25, 15, 30}, {100, 15, 30}, {101, 7, 15}, {255, 7, 15}};
  for (const Case& c : cases) {
    const SkipPair p = SkipPairForRate(c.rate, SkipPair{7, 15});
    EXPECT_EQ(p.one, c.one) << c.rate;
    EXPECT_EQ(p.many, c.many) << c.rate;
  }
}

TEST(PaneLayout, DisplaySizesAndCells) {
  struct Size {
    int w, h, dw, dh;
  } sizes[] = {{704, 240, 704, 480}, {704, 288, 704, 576}, {352, 240, 352, 240}, {704, 480, 704, 480},
               {640, 300, 640, 600}, {640, 301, 640, 301}, {639, 240, 639, 240}};
  for (const Size& s : sizes) EXPECT_EQ(DisplaySize(s.w, s.h), (PixSize{s.dw, s.dh})) << s.w << "x" << s.h;

  struct Cell {
    int mode, selected, camera;
    PixRect cell;
  } cells[] = {
      {0, 3, 3, {184, 168, 352, 240}},    // the display size centred
      {0, 3, 4, {}},                      // another camera: not shown
      {1, 5, 5, {360, 0, 360, 288}},      // four panes, group 4-7
      {1, 5, 7, {360, 288, 360, 288}},
      {1, 5, 3, {}},
      {2, 8, 8, {480, 384, 240, 192}},    // nine panes, cameras 0-8
      {2, 9, 15, {480, 384, 240, 192}},   // cameras 7-15
      {2, 9, 7, {0, 0, 240, 192}},
      {2, 9, 6, {}},
      {3, 0, 15, {540, 432, 180, 144}},   // sixteen panes
      {3, 0, 0, {0, 0, 180, 144}},
  };
  for (const Cell& c : cells) {
    const int first = FirstCameraOfGroup(c.mode, PaneGroupOf(c.mode, c.selected));
    EXPECT_EQ(PaneCell(c.mode, first, c.camera, {352, 240}), c.cell) << c.mode << " " << c.camera;
  }
}

TEST(PaneLayout, ZoomCutAndPan) {
  FirstCut first;
  MouseState still;
  // Several panes: the cell, whatever the zoom.
  {
    CDisplayPane pane;
    const PaneLayout l = pane.Layout(352, 240, {360, 0, 360, 288}, 1, 3, still, &first);
    EXPECT_EQ(l.dest, (PixRect{360, 0, 360, 288}));
    EXPECT_EQ(l.source, (PixRect{0, 0, 352, 240}));
  }
  // Zoom 1 of a 352 x 240 picture: grows by a quarter each way, no cut.
  {
    CDisplayPane pane;
    const PaneLayout l = pane.Layout(352, 240, {184, 168, 352, 240}, 0, 1, still, &first);
    EXPECT_EQ(l.dest, (PixRect{140, 138, 440, 300}));
    EXPECT_EQ(l.source, (PixRect{0, 0, 352, 240}));
    EXPECT_FALSE(first.xDone);
  }
  // Zoom 4 on a 720-wide cell: 1440 wide, cut to 720 showing half the
  // picture, the first cut centred, then panned by dragging and clamped.
  CDisplayPane pane;
  const PixRect cell{0, 0, 720, 576};
  PaneLayout l = pane.Layout(720, 576, cell, 0, 4, still, &first);
  EXPECT_EQ(l.dest, (PixRect{0, 0, 720, 576}));
  EXPECT_EQ(l.source, (PixRect{180, 144, 360, 288}));
  EXPECT_TRUE(first.xDone && first.yDone);
  MouseState drag{true, 100, 40};  // moved 100 right and 40 down since the last layout
  l = pane.Layout(720, 576, cell, 0, 4, drag, &first);
  EXPECT_EQ(l.source, (PixRect{130, 164, 360, 288}));
  l = pane.Layout(720, 576, cell, 0, 4, drag, &first);  // a still mouse moves nothing
  EXPECT_EQ(l.source.x, 130);
  l = pane.Layout(720, 576, cell, 0, 4, MouseState{true, 2000, -2000}, &first);
  EXPECT_EQ(l.source, (PixRect{0, 0, 360, 288}));  // clamped at the picture's edges
  l = pane.Layout(720, 576, cell, 0, 4, MouseState{true, -4000, 4000}, &first);
  EXPECT_EQ(l.source, (PixRect{360, 288, 360, 288}));
  // A later pane's first cut is not centred again: it starts from its own pan.
  CDisplayPane other;
  l = other.Layout(720, 576, cell, 0, 4, still, &first);
  EXPECT_EQ(l.source, (PixRect{0, 0, 360, 288}));
  // No division by an empty destination.
  l = other.Layout(720, 576, {0, 0, 0, 0}, 0, 4, still, &first);
  EXPECT_TRUE(l.dest.empty());
  EXPECT_TRUE(ZoomInAllowed(PaneLayout{{0, 0, 120, 10}, {}}, 720));
  EXPECT_FALSE(ZoomInAllowed(PaneLayout{{0, 0, 119, 10}, {}}, 720));
}

TEST(PaneLayout, Texts) {
  const SYSTEMTIME t{2005, 3, 1, 7, 13, 5, 9, 0};
  struct Case {
    int language;
    const char* pane;
    const char* label;
  } cases[] = {
      {1, "2005-03-07   13:05:09", "2005-03-07 "}, {2, "2005-03-07   13:05:09", "2005-03-07 "},
      {10, "2005-03-07   13:05:09", "2005-03-07 "}, {5, "07.03.2005   13:05:09", "07.03.2005 "},
      {8, "07.03.2005   13:05:09", "07.03.2005 "}, {12, "2005.03.07   13:05:09", "2005.03.07 "},
      {0, "07/03/2005   13:05:09", "07/03/2005 "}, {3, "07/03/2005   13:05:09", "07/03/2005 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaneDateText(c.language, t), c.pane) << c.language;
    EXPECT_EQ(LabelDateText(c.language, 2005, 3, 7), c.label) << c.language;
  }
  EXPECT_EQ(LabelTimeText(13, 5, 9), "13 : 05 : 09");
  EXPECT_EQ(PaneCameraText(0), " Cam01");
  EXPECT_EQ(PaneCameraText(15), " Cam16");
  // Titles end at the pane's bottom, never above 20 pixels below its top.
  EXPECT_EQ(TitleRect({360, 288, 360, 288}, 40), (PixRect{540, 536, 180, 40}));
  EXPECT_EQ(TitleTop({0, 0, 180, 144}, 300), 20);
}

// A picture of one colour (B G R X), rows top-down.
std::vector<uint8_t> Flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = b;
    p[i + 1] = g;
    p[i + 2] = r;
  }
  return p;
}

TEST(Filters, BrightnessContrastAndEdges) {
  CDibImage img;
  img.LoadPicture(Flat(1, 1, 250, 10, 128).data(), 1, 1);
  img.Brightness(30);
  EXPECT_EQ(img.Row(0)[0], 255);
  EXPECT_EQ(img.Row(0)[1], 40);
  EXPECT_EQ(img.Row(0)[2], 158);

  const uint8_t in[] = {0, 100, 128, 200, 255};
  const uint8_t out[] = {0, 94, 128, 217, 255};
  for (size_t k = 0; k < 5; ++k) {
    img.LoadPicture(Flat(1, 1, in[k], in[k], in[k]).data(), 1, 1);
    img.Contrast(30);
    EXPECT_EQ(img.Row(0)[0], out[k]) << int(in[k]);
  }

  // Edges on a uniform picture: black inside, the border kept.
  img.LoadPicture(Flat(5, 4, 90, 90, 90).data(), 5, 4);
  img.undoIndex = 0;
  ASSERT_TRUE(img.SaveUndo());
  ASSERT_TRUE(img.Filter(kEdges));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inner = y > 0 && y < 3 && x > 0 && x < 4;
      EXPECT_EQ(img.Row(y)[x * 3 + 1], inner ? 0 : 90) << x << "," << y;
    }
  // Soften and sharpen keep a uniform picture as it is.
  img.LoadPicture(Flat(4, 4, 7, 77, 177).data(), 4, 4);
  ASSERT_TRUE(img.SaveUndo());
  ASSERT_TRUE(img.Filter(kSoften));
  EXPECT_EQ(img.Row(1)[5], 177);
  // Pictures under 3 x 3 have no inner pixels; a filter without its copy does nothing.
  img.LoadPicture(Flat(2, 2, 9, 9, 9).data(), 2, 2);
  EXPECT_FALSE(img.Filter(kEdges));
  ASSERT_TRUE(img.SaveUndo());
  ASSERT_TRUE(img.Filter(kEdges));
  EXPECT_EQ(img.Row(0)[0], 9);
  img.Invert();
  EXPECT_EQ(img.Row(1)[5], 246);
}

TEST(Filters, StepsUpTo255AndUndoBackToTheFirstPicture) {
  const int w = 6, h = 5;
  std::vector<uint8_t> picture(size_t(w) * h * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 37 % 251);
  CFilterSteps steps;
  const CFilterSteps::Filter order[] = {CFilterSteps::kSharpenStep, CFilterSteps::kSoftenStep,
                                        CFilterSteps::kContrastStep, CFilterSteps::kBrightnessStep};
  for (int k = 0; k < kMaxFilterSteps; ++k) ASSERT_TRUE(steps.Apply(order[k % 4], picture.data(), w, h)) << k;
  std::vector<uint8_t> after;
  steps.image().ToBgrx(&after);
  EXPECT_FALSE(steps.Apply(CFilterSteps::kBrightnessStep, picture.data(), w, h));  // the 256th does nothing
  std::vector<uint8_t> same;
  steps.image().ToBgrx(&same);
  EXPECT_EQ(same, after);
  for (int k = 0; k < kMaxFilterSteps; ++k) ASSERT_TRUE(steps.Undo()) << k;
  EXPECT_FALSE(steps.Undo());
  std::vector<uint8_t> back;
  steps.image().ToBgrx(&back);
  for (size_t i = 0; i < back.size(); i += 4) back[i + 3] = picture[i + 3];
  EXPECT_EQ(back, picture);
}

TEST(Filters, BitmapFilesAreCheckedBeforeUse) {
  CDibImage img;
  std::vector<uint8_t> file(14 + 40 + 8, 0);
  file[0] = 'B';
  file[1] = 'M';
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;   // width 2
  file[22] = 1;   // height 1
  file[26] = 1;
  file[28] = 24;
  EXPECT_TRUE(img.LoadBitmapFile(file).ok());
  EXPECT_EQ(img.width(), 2);
  file[22] = 9;  // rows past the file's end
  EXPECT_FALSE(img.LoadBitmapFile(file).ok());
  file[22] = 1;
  file[28] = 32;
  EXPECT_FALSE(img.LoadBitmapFile(file).ok());
}

}  // namespace
}  // namespace dvr::search
