// A box the day list shows whose index cannot be read: opening its row says
// on screen which file it is and what is wrong with it, the row no longer
// counts frames that cannot be shown, and no hour is offered. The filter's
// re-openings say it once; the user's next opening of the row says it again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "playback_fixture.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::BoxBuilder;
using testing::RecordingPlaybackView;
using testing::RecordingView;
using testing::SearchRoot;

constexpr int kRowFrames = 40;

void OverwriteIndex(const fs::path& p, const std::vector<uint8_t>& bytes, std::streamoff at = 0) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(DamagedBox, OpeningItsRowSaysWhichFileAndWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* what;
  };
  const std::vector<uint8_t> huge_count = {0xFF, 0xFF, 0xFF, 0x7F};
  const Case cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }, "the file is missing"},
      {"cut to 1000 bytes", [](const fs::path& p) { fs::resize_file(p, 1000); },
       "it is cut short at 1000 bytes, where its head and the 40 entries it counts take 1408"},
      {"cut inside its head", [](const fs::path& p) { fs::resize_file(p, 50); },
       "it is cut short at 50 bytes, inside its head"},
      {"zero-filled",
       [](const fs::path& p) { OverwriteIndex(p, std::vector<uint8_t>(fs::file_size(p), 0)); },
       "its head is all zeros"},
      {"a record count past an index's", [&](const fs::path& p) { OverwriteIndex(p, huge_count, 56); },
       "its head counts 2147483647 entries, more than the 32764 an index holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchRoot root;
    BoxBuilder damaged('D', 1), whole('D', 2);
    for (int k = 0; k < kRowFrames; ++k) {
      damaged.Add(k % 2, At(10, 0, k), k);
      whole.Add(0, At(11, 0, k), k);
    }
    testing::WriteBoxes(root, {&damaged, &whole});
    CSearchSetup setup(root.where(), root.paths());
    ASSERT_TRUE(setup.LoadSetup(nullptr));
    VirtualClock clock;
    RecordingView window;
    RecordingPlaybackView view(false);
    CCodecPool pool;
    StoreFrameSource source(root.paths());
    const std::unique_ptr<CSearchModel> model = testing::ModelOnTheDay(setup, clock, window, view, pool, source);
    ASSERT_EQ(model->resultRows().size(), 2u);
    EXPECT_EQ(model->resultRows()[0].frames, "   40");
    c.damage(root.Drive('D') / "Imagebox" / "IMG00001.IDX");

    model->OnRowDblClk(0);
    model->OnPlaybackNotice();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text,
              std::string("Cannot read the image box index D:\\Imagebox\\IMG00001.IDX:\n") + c.what + ".");
    EXPECT_EQ(window.messages[0].caption, "Image Box");
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kError);
    EXPECT_EQ(model->resultRows()[0].frames, "    0");
    EXPECT_EQ(model->resultRows()[1].frames, "   40");
    for (int cam = 0; cam < kStoreCameras; ++cam)
      for (int h = 0; h < 24; ++h) ASSERT_EQ(model->hourFlag(cam, h), 0) << cam << " " << h;

    // The record-type filter opens the row again: nothing more is said.
    model->OnAllTypesButton();
    model->OnAllTypesButton();
    model->OnPlaybackNotice();
    EXPECT_EQ(window.messages.size(), 1u);
    // The other box opens as ever; the damaged one opened again is said again.
    model->OnRowDblClk(1);
    model->OnPlaybackNotice();
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(model->hourFlag(0, 11), 1);
    model->OnRowDblClk(0);
    model->OnPlaybackNotice();
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[1].text, window.messages[0].text);
    EXPECT_EQ(model->hourFlag(0, 11), 0);
  }
}

}  // namespace
}  // namespace dvr::search
