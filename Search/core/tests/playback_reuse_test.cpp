// A box that the recorder reuses while the search program plays it. The
// store's own code records cameras 1-4 into the first box of a ring of two
// and cameras 5-8 into the second; playback opens the first box in sixteen
// panes and plays part of it; then the ring comes round and the store
// records cameras 13-16 over it. Its records are Motion JPEG pictures of one
// size, so each old entry points at a new record that decodes whole, as a
// frame of another camera. Nothing of the new recording is shown under the
// old one's panes, titles or times, nothing of the box is read once that is
// known, and the window says the recording is gone; the start and play show
// nothing more of it, and the row opened again neither. And each read of a
// record, head or whole, is checked against its entry in the index file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "playback_fixture.h"
#include "store/box_list.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"

namespace dvr::search {
namespace {

using testing::At;
using testing::BoxBuilder;
using testing::CountingSource;
using testing::MemoryRing;
using testing::PacingDriver;
using testing::RecordingPlaybackView;
using testing::RecordingView;
using testing::SearchRoot;

constexpr int kFrames = 30;  // per camera, one a second
constexpr size_t kRecordBytes = 32 << 10;  // every encoded picture padded to this

// A JPEG picture made kRecordBytes long by a comment segment after its
// start marker: still one whole picture.
void PadPicture(std::vector<uint8_t>* jpeg) {
  ASSERT_GE(jpeg->size(), 2u);
  ASSERT_EQ((*jpeg)[0], 0xFF);
  ASSERT_EQ((*jpeg)[1], 0xD8);
  ASSERT_LE(jpeg->size() + 4, kRecordBytes);
  const size_t segment = kRecordBytes - jpeg->size();  // marker, length and comment
  std::vector<uint8_t> comment(segment, 0);
  comment[0] = 0xFF;
  comment[1] = 0xFE;
  comment[2] = uint8_t((segment - 2) >> 8);
  comment[3] = uint8_t(segment - 2);
  jpeg->insert(jpeg->begin() + 2, comment.begin(), comment.end());
}

// The recorder's ring of two small boxes on drive C:, written by the store.
class Recorder {
 public:
  explicit Recorder(SearchRoot& root) : root_(root) {}

  void Start() {
    clock_.SetWallUnixMs(UnixMsFromSystemTime(At(9, 59, 0)));
    CFileMaker maker(root_.paths(), ring_, kGeometry);
    ASSERT_TRUE(maker.Load(ring_.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
    ASSERT_TRUE(maker.MakeBoxes({2}).ok());
    StoreSetup setup;
    setup.info = ring_.info;
    setup.geometry = kGeometry;
    ASSERT_TRUE(ReadBoxList(root_.paths(), &setup.boxList).ok());
    ASSERT_TRUE(store_.InitStore(setup).ok());
    ASSERT_TRUE(store_.recording());
  }
  // Frames of cameras first..first+3 from hour:minute:00, one a second each.
  void Record(int first, int hour, int minute) {
    BoxBuilderFormat format;
    format.kind = 0;  // Motion JPEG: every picture decodes by itself
    for (int c = first; c < first + 4; ++c) {
      encoders_[c].reset(CreateEncoder(format.kind));
      ASSERT_TRUE(encoders_[c]);
      encoders_[c]->SetOption(format.keyInterval);
      ASSERT_TRUE(encoders_[c]->Open(format.width, format.height, 20, kPictureUyvy, 1));
    }
    for (int k = 0; k < kFrames; ++k) {
      for (int c = first; c < first + 4; ++c) {
        std::vector<uint8_t> data;
        bool key = false;
        ASSERT_NO_FATAL_FAILURE(
            testing::EncodeStamped(*encoders_[c], c, k, format.width, format.height, &data, &key));
        ASSERT_NO_FATAL_FAILURE(PadPicture(&data));
        FrameToStore f;
        f.camera = uint8_t(c);
        f.events = 0x01;
        f.width = uint16_t(format.width);
        f.height = uint16_t(format.height);
        f.codecKind = uint32_t(format.kind);
        f.frameRate = 1;
        std::snprintf(f.title, sizeof f.title, "Camera %d", c + 1);
        f.picture = data;
        store_.SetFrameTime(At(hour, minute, k, c * 10));
        ASSERT_TRUE(store_.StoreFrame(f, key ? 1 : 0));
      }
    }
  }
  void NextBox() { ASSERT_TRUE(store_.NextBox().ok()); }
  uint32_t current() const { return store_.current(); }

 private:
  using BoxBuilderFormat = testing::BoxBuilder::Format;
  static constexpr BoxGeometry kGeometry{6u << 20, kBoxHeaderSize + kIdxEntrySize * 1024};
  SearchRoot& root_;
  MemoryRing ring_;
  VirtualClock clock_;
  StoreHost host_;
  CImageBoxStore store_{root_.paths(), ring_, clock_, host_};
  std::map<int, EncoderHandle> encoders_;
};

class ReusedBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(recorder.Start());
    ASSERT_NO_FATAL_FAILURE(recorder.Record(0, 10, 0));
    // The first box closed, as the summary shows it; the second being recorded.
    ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
    ASSERT_NO_FATAL_FAILURE(recorder.Record(4, 10, 5));
    root.WriteSettings(0, 2, recorder.current());
    setup = std::make_unique<CSearchSetup>(root.where(), root.paths());
    std::vector<SetupMessage> messages;
    ASSERT_TRUE(setup->LoadSetup(&messages));
    source = std::make_unique<CountingSource>(root.paths());
    model = testing::ModelOnTheDay(*setup, clock, window, view, pool, *source);
    ASSERT_EQ(model->dayList().count(), 1u);
    model->OnRowDblClk(0);
    model->OnCameraHourDblClk(0, 10 + 1);
    ASSERT_EQ(model->panel(), 2);
    model->OnLayoutButton(kIdLayout16);
    model->OnSpeedSlider(3);
    driver = std::make_unique<PacingDriver>(clock, model->engine());
  }
  void TearDown() override {
    driver.reset();
    model.reset();
  }
  int mode() const { return model->playback().playMode; }
  bool StepUntil(const std::function<bool()>& pred, int max_steps = 5000) {
    return testing::StepModelUntil(*model, pred, max_steps);
  }
  int Told() const {
    int n = 0;
    for (const auto& m : window.messages) n += m.text == "Image Not Found." && m.caption == "Mouse Click";
    return n;
  }
  // Every pane drawn shows its own camera's picture of the first recording,
  // under that recording's title and times.
  void ExpectOnlyTheFirstRecording(const std::vector<RecordingPlaybackView::Drawn>& drawn) {
    for (const auto& d : drawn) {
      ASSERT_TRUE(d.stamp) << "an unreadable picture in the pane of camera " << d.camera + 1;
      EXPECT_EQ(d.stamp->camera, d.camera) << "another camera's picture in the pane of camera " << d.camera + 1;
      EXPECT_LT(d.camera, 4);
      EXPECT_LT(d.stamp->frame, kFrames);
      EXPECT_EQ(d.title, "Camera " + std::to_string(d.camera + 1));
      EXPECT_NE(d.date.find("10:00:"), std::string::npos) << d.date;
    }
  }

  SearchRoot root;
  Recorder recorder{root};
  VirtualClock clock;
  RecordingView window;
  RecordingPlaybackView view{true, &clock};
  CCodecPool pool;
  std::unique_ptr<CountingSource> source;
  std::unique_ptr<CSearchSetup> setup;
  std::unique_ptr<CSearchModel> model;
  std::unique_ptr<PacingDriver> driver;
};

TEST_F(ReusedBox, NothingOfTheNewRecordingShowsUnderTheOldOneAndTheWindowSaysItIsGone) {
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->position() >= 40; }));
  const auto before = view.Take();
  ASSERT_FALSE(before.empty());
  ExpectOnlyTheFirstRecording(before);
  EXPECT_EQ(Told(), 0);

  // The ring comes round: the second box is left and the first recorded
  // over, then left too (its index holds the new recording whole).
  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
  ASSERT_EQ(recorder.current(), 0u);
  ASSERT_NO_FATAL_FAILURE(recorder.Record(12, 10, 15));
  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());

  ASSERT_TRUE(StepUntil([&] { return Told() > 0; }));
  const int reads = source->DataReads();
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  ExpectOnlyTheFirstRecording(view.Take());
  EXPECT_EQ(Told(), 1);
  EXPECT_EQ(model->playList().count(), 0u);
  EXPECT_EQ(source->DataReads(), reads) << "the box was read again once it was known to be recorded over";

  // Back to the start and play: nothing of the box is read again.
  model->OnPlayButton(kIdFirst);
  StepUntil([] { return false; }, 20);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  StepUntil([] { return false; }, 20);
  EXPECT_TRUE(view.Take().empty());
  EXPECT_EQ(Told(), 1);

  // Back to the day's list and the row opened again: its recording is
  // gone, and the window says so again; no hour is left to choose.
  model->OnBack();
  ASSERT_EQ(model->panel(), 1);
  model->OnRowDblClk(0);
  StepUntil([] { return false; }, 5);
  EXPECT_EQ(Told(), 2);
  EXPECT_EQ(model->index().count(), 0u);
  for (int c = 0; c < kStoreCameras; ++c)
    for (int h = 0; h < 24; ++h) EXPECT_FALSE(model->shown().hourShown[size_t(c)][size_t(h)]) << c << " " << h;
}

// Found recorded over while paused on one of its pictures, its time shown,
// its picture tools on and a filter applied: the window then shows nothing
// of it, neither time nor lamps, and its picture tools go, also when the
// play buttons are pressed again; Back leads to the day's list and on to
// the calendar as after any play.
TEST_F(ReusedBox, AGoneRecordingLeavesNothingShownOrToWorkOn) {
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->position() >= 40; }));
  model->OnPlayButton(kIdPause);
  StepUntil([] { return false; }, 5);
  ASSERT_TRUE(model->shown().haveFrame);
  ASSERT_TRUE(model->controls().enabled(kIdPrint));
  model->OnLayoutButton(kIdLayout1);  // filters work on a single pane
  StepUntil([] { return false; }, 5);
  model->OnFilterButton(kIdSharpen);
  ASSERT_TRUE(model->controls().enabled(kIdUndo));

  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
  ASSERT_NO_FATAL_FAILURE(recorder.Record(12, 10, 15));
  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
  model->OnPlayButton(kIdNext);
  ASSERT_TRUE(StepUntil([&] { return Told() > 0; }));
  StepUntil([] { return false; }, 5);
  const auto nothingOfIt = [&] {
    EXPECT_FALSE(model->shown().haveFrame);
    EXPECT_EQ(model->shown().frameEvents, 0);
    for (int id : {kIdPrint, kIdSave, kIdWatermark, kIdSharpen, kIdSoften, kIdContrast, kIdBrightness, kIdUndo,
                   kIdZoomIn, kIdZoomOut, kIdDefaultSize})
      EXPECT_FALSE(model->controls().enabled(id)) << "control " << id;
    EXPECT_TRUE(model->controls().enabled(kIdBack));
  };
  nothingOfIt();
  model->OnPlayButton(kIdPause);
  StepUntil([] { return false; }, 5);
  nothingOfIt();
  EXPECT_EQ(Told(), 1);

  model->OnBack();
  EXPECT_EQ(model->panel(), 1);
  EXPECT_TRUE(model->controls().enabled(kIdBack));
  model->OnBack();
  EXPECT_EQ(model->panel(), 0);
  EXPECT_TRUE(model->controls().visible(kIdDayCells));
}

// Reused after the box was opened but before a frame of it was read, and
// still being recorded: the first pictures show nothing of it.
TEST_F(ReusedBox, ReusedBeforeTheFirstPicturesShowsNone) {
  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
  ASSERT_NO_FATAL_FAILURE(recorder.Record(12, 10, 15));
  StepUntil([&] { return Told() > 0; }, 50);
  EXPECT_TRUE(view.Take().empty());
  EXPECT_EQ(Told(), 1);
}

// Play on the list of a recording that is gone ends at once, and the
// playback thread tells the window, whose buttons show the stop.
TEST_F(ReusedBox, PlayOnAGoneRecordingStopsAndTheWindowHearsOfIt) {
  ASSERT_NO_FATAL_FAILURE(recorder.NextBox());
  ASSERT_NO_FATAL_FAILURE(recorder.Record(12, 10, 15));
  ASSERT_TRUE(StepUntil([&] { return Told() > 0; }, 50));
  StepUntil([] { return false; }, 5);  // nothing left to draw or refresh
  model->OnPlayButton(kIdPlay);
  ASSERT_EQ(mode(), kModePlay);
  ASSERT_TRUE(model->controls().enabled(kIdPause));
  const int notices = view.notices;
  model->engine().Start();
  ASSERT_TRUE(testing::WaitUntil([&] { return view.notices > notices; }));
  model->engine().Stop();
  model->OnPlaybackNotice();
  EXPECT_EQ(mode(), kModeFirst);
  EXPECT_FALSE(model->controls().enabled(kIdPause));
  EXPECT_TRUE(view.Take().empty());
}

// Each read of a record, its head alone or the whole record, finds it
// recorded over when the entry it was read for no longer stands in the
// index file as it was loaded.
TEST(RecordReads, AreCheckedAgainstTheirEntryInTheIndexFile) {
  SearchRoot root;
  BoxBuilder box('D', 1);
  box.Add(0, At(10, 0, 0), 0);
  box.Add(1, At(10, 0, 0, 500), 0);
  testing::WriteBoxes(root, {&box});
  const std::filesystem::path index = root.Drive('D') / "Imagebox" / "IMG00001.IDX";
  const IdxEntry loaded = box.entries()[1];
  const struct {
    const char* what;
    void (*how)(IdxEntry&);
  } cases[] = {
      {"as loaded", [](IdxEntry&) {}},
      {"another camera", [](IdxEntry& e) { e.camera = 13; }},
      {"another time", [](IdxEntry& e) { e.time.wMinute = 15; }},
      {"another length", [](IdxEntry& e) { e.recordLength += 1; }},
      {"cleared", [](IdxEntry& e) { e = IdxEntry{}; }},
  };
  for (const auto& c : cases) {
    IdxEntry now = loaded;
    c.how(now);
    {
      std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(kBoxHeaderSize + kIdxEntrySize);
      f.write(reinterpret_cast<const char*>(&now), sizeof now);
    }
    StoreFrameSource source(root.paths());
    auto file = source.Open(MakeBoxListEntry('D', 1));
    ASSERT_TRUE(file);
    const RecordRead want = std::memcmp(&now, &loaded, sizeof now) == 0 ? RecordRead::kRead : RecordRead::kRecordedOver;
    FrameHeader head;
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadFrameHead(*file, 1, loaded, &head), want) << c.what;
    EXPECT_EQ(ReadFrameRecord(*file, 1, loaded, &head, &data), want) << c.what;
  }
  // An index cut before the entry: recorded over too.
  std::filesystem::resize_file(index, kBoxHeaderSize + kIdxEntrySize);
  StoreFrameSource source(root.paths());
  auto file = source.Open(MakeBoxListEntry('D', 1));
  ASSERT_TRUE(file);
  FrameHeader head;
  EXPECT_EQ(ReadFrameHead(*file, 1, loaded, &head), RecordRead::kRecordedOver);
}

}  // namespace
}  // namespace dvr::search
