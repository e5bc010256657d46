// The viewer's plain logic: placement, skins, progress steps, and the
// open / check / flash states of the picture it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "markscope_doc.h"
#include "markscope_layout.h"
#include "markscope_skins.h"
#include "markscope_steps.h"
#include "wm_test_images.h"

namespace {

using namespace dvr::markscope;
namespace fs = std::filesystem;

TEST(Layout, PicturePlacementTable) {
  struct Case {
    int w, h;
    Place want;
  } cases[] = {
      {704, 576, {8, 30, 704, 576}},
      {352, 288, {184, 144, 352, 288}},
      {720, 576, {8, 30, 720, 576}},
      {800, 600, {8, 30, 720, 576}},   // cut on the right and at the bottom
      {100, 40, {310, 268, 100, 40}},
      {1, 1, {359, 287, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(PicturePlace(c.w, c.h), c.want) << c.w << "x" << c.h;
  EXPECT_EQ(EmptyPicturePlace(kDialogWidth), (Place{318, 30, 100, 100}));
}

TEST(Layout, WindowAboutTheFirstScreensCentre) {
  EXPECT_EQ(DialogPlace(1024, 768), (Place{144, 48, 736, 672}));
  EXPECT_EQ(DialogPlace(2048, 768), (Place{144, 48, 736, 672}));  // two screens side by side
  EXPECT_EQ(DialogPlace(768, 1024), (Place{16, 176, 736, 672}));   // portrait: W / H counts as 1
  EXPECT_EQ(DialogPlace(0, 0).width, 736);
}

TEST(Skins, LanguageFilesWithEnglishFallback) {
  wmtest::TempFolder dir;
  for (const char* name : {"eng_Watermark_Window.BMP", "ENG_FILE_NEW.BMP", "eng_Progres_Window.BMP",
                           "kor_Watermark_Window.BMP", "hun_Progres_Window.bmp", "cze_Zone_New.bmp"})
    wmtest::WriteFile(dir.path / name, {1});
  struct Case {
    int language;
    Skin skin;
    const char* want;
  } cases[] = {
      {1, Skin::Window, "kor_Watermark_Window.BMP"},
      {1, Skin::Open, "ENG_FILE_NEW.BMP"},            // Korean strip missing: English
      {0, Skin::Open, "ENG_FILE_NEW.BMP"},
      {2, Skin::Window, "eng_Watermark_Window.BMP"},  // Chinese has no skins of its own
      {13, Skin::Progress, "hun_Progres_Window.bmp"}, // Czech takes the Hungarian progress window
      {13, Skin::Flash, "cze_Zone_New.bmp"},
      {12, Skin::Window, "eng_Watermark_Window.BMP"},
      {5, Skin::Exit, "ENG_EXIT_NEW.BMP"},            // neither exists: the English name
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseSkin(dir.path, c.language, c.skin), dir.path / c.want) << c.language;
  EXPECT_STREQ(SkinName(3, Skin::Check), "jpn_Checking_NEW.BMP");
  EXPECT_STREQ(SkinName(6, Skin::Progress), "por_Progres_Window.BMP");
}

TEST(Steps, ProgressNoticesAndButtonPictures) {
  EXPECT_EQ(ProgressFor(1, 0), (ProgressStep{true, 0, false, false}));
  EXPECT_EQ(ProgressFor(2, 0), (ProgressStep{true, 0, false, false}));
  EXPECT_EQ(ProgressFor(3, 42), (ProgressStep{true, 42, true, false}));
  EXPECT_EQ(ProgressFor(4, 7), (ProgressStep{true, 7, true, false}));
  EXPECT_EQ(ProgressFor(5, 100), ProgressStep{});
  EXPECT_EQ(ProgressFor(6, 100), (ProgressStep{true, 0, false, true}));
  EXPECT_EQ(ViewerButtonImage(false, false, 0), 0);
  EXPECT_EQ(ViewerButtonImage(false, true, 0), 1);
  EXPECT_EQ(ViewerButtonImage(true, true, 0), 2);
  EXPECT_EQ(ViewerButtonImage(true, false, 1), 5);
  EXPECT_EQ(ViewerButtonImage(false, true, 1), 4);
  EXPECT_EQ(ViewerButtonImage(false, false, 1), 3);
}

class Doc : public ::testing::Test {
 protected:
  fs::path Write(const char* name, const wmtest::Bytes& bytes) {
    wmtest::WriteFile(dir.path / name, bytes);
    return dir.path / name;
  }
  wmtest::TempFolder dir;
  CMarkscopeDoc doc;
  std::vector<Message> messages;
};

TEST_F(Doc, CleanAndEditedPictures) {
  const wmtest::Bytes marked = wmtest::Marked(wmtest::Scene(64, 48));
  ASSERT_TRUE(doc.Open(Write("clean.bmp", marked), &messages));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(doc.ToggleFlash()) << "nothing to flash before a check";
  EXPECT_EQ(doc.Check({}), CMarkscopeDoc::CheckOutcome::NoArea);
  EXPECT_FALSE(doc.ToggleFlash());

  wmtest::Bytes edited = marked;
  edited[wmtest::PixelOffset(edited, 10, 10)] ^= 1;
  ASSERT_TRUE(doc.Open(Write("edited.bmp", edited), &messages));
  EXPECT_EQ(doc.Check({}), CMarkscopeDoc::CheckOutcome::Regions);
  EXPECT_EQ(doc.region().rects().size(), 1u);
  EXPECT_EQ(doc.markedPixels().size(), doc.storedPixels().size());
  ASSERT_TRUE(doc.ToggleFlash());
  EXPECT_TRUE(doc.flashing());
  EXPECT_FALSE(doc.showingMarked());
  doc.Tick();
  EXPECT_TRUE(doc.showingMarked());
  EXPECT_EQ(doc.shownPixels().data(), doc.markedPixels().data());
  ASSERT_TRUE(doc.ToggleFlash());
  EXPECT_FALSE(doc.flashing());
  EXPECT_FALSE(doc.showingMarked());
  // Opening again stops everything and forgets the regions.
  doc.ToggleFlash();
  ASSERT_TRUE(doc.Open(dir.path / "edited.bmp", &messages));
  EXPECT_FALSE(doc.flashing());
  EXPECT_FALSE(doc.regionsFound());
  EXPECT_TRUE(doc.region().empty());
}

// A file the mark cannot fit is refused at open, with the reason, so the
// check never runs on it and never calls it unchanged.
TEST_F(Doc, RefusedFilesNeverReachTheCheck) {
  wmtest::Bytes eight(54 + 1024 + 8 * 4, 0);
  const wmtest::Bytes scene = wmtest::Scene(8, 4);
  std::copy(scene.begin(), scene.begin() + 54, eight.begin());
  wmtest::PutU16(eight, 28, 8);
  wmtest::PutU32(eight, 10, 54 + 1024);
  wmtest::PutU32(eight, 34, 8 * 4);
  wmtest::PutU32(eight, 2, uint32_t(eight.size()));
  ASSERT_TRUE(doc.Open(Write("good.bmp", wmtest::Marked(scene)), &messages));
  for (const fs::path& bad : {Write("eight.bmp", eight), Write("text.bmp", {'h', 'i'}), dir.path / "missing.bmp"}) {
    messages.clear();
    EXPECT_FALSE(doc.Open(bad, &messages)) << bad;
    ASSERT_EQ(messages.size(), 1u) << bad;
    EXPECT_EQ(messages[0].text, kFileOpenErrors);
    EXPECT_FALSE(messages[0].detail.empty());
    EXPECT_FALSE(doc.imageLoaded());
    EXPECT_EQ(doc.Check({}), CMarkscopeDoc::CheckOutcome::NotLoaded);
  }
  EXPECT_NE(messages[0].detail.find("missing.bmp"), std::string::npos);
}

// A FIFO or a device named like a picture is refused as it is, never read:
// an open of a FIFO would wait for a writer for good. (The test holds the
// FIFO open itself, so that an open that waits does not hang it.)
TEST_F(Doc, FilesThatAreNoRegularFilesAreRefused) {
  const fs::path fifo = dir.path / "x.bmp", device = dir.path / "zero.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  fs::create_symlink("/dev/zero", device);
  for (const fs::path& bad : {fifo, device}) {
    messages.clear();
    EXPECT_FALSE(doc.Open(bad, &messages)) << bad;
    ASSERT_EQ(messages.size(), 1u) << bad;
    EXPECT_EQ(messages[0].text, kFileOpenErrors);
    EXPECT_NE(messages[0].detail.find("not a regular file"), std::string::npos) << messages[0].detail;
    EXPECT_FALSE(doc.imageLoaded());
  }
  ::close(held);
}

}  // namespace
