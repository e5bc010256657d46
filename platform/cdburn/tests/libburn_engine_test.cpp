// The libburn engine on image-file drives, its discs read back by xorriso.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cdburn/cd_engine.h"
#include "profile/tests/temp_dir.h"
#include "testing/tool_output.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

struct Events : CdBurnEvents {
  std::vector<int> progress;
  std::vector<std::string> phases, lines;
  bool abort = false;
  void OnProgress(int p) override { progress.push_back(p); }
  void OnPhase(const std::string& t) override { phases.push_back(t); }
  void OnLogLine(const std::string& t) override { lines.push_back(t); }
  bool Aborted() override { return abort; }
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = tmp_.path() / "disc.iso";
    missing_ = tmp_.path() / "gone" / "disc.iso";
    engine_ = LoadLibburnEngine({"stdio:" + image_.string(), "stdio:" + missing_.string()}, &why_);
    ASSERT_TRUE(engine_) << why_;
    src_ = tmp_.path() / "src";
    fs::create_directories(src_);
    std::ofstream(src_ / "box") << std::string(300000, 'b');
    std::ofstream(src_ / "audio") << "sound";
  }

  IsoItem Tree() const {
    IsoItem audio = IsoItem::Folder("00012");
    audio.children.push_back(IsoItem::File("A0001200000.INX", (src_ / "audio").string()));
    IsoItem folder = IsoItem::Folder("D_20240102_030405");
    folder.children.push_back(audio);
    folder.children.push_back(IsoItem::File("IMG00012.BOX", (src_ / "box").string()));
    IsoItem root = IsoItem::Folder("back");
    root.children.push_back(folder);
    return root;
  }

  testing::TempDir tmp_;
  fs::path image_, missing_, src_;
  std::string why_;
  std::unique_ptr<CdEngine> engine_;
};

TEST_F(EngineTest, ListsTheConfiguredImageFilesThenTheImageRecorder) {
  auto drives = engine_->Drives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].name, "stdio:" + image_.string());
  EXPECT_EQ(drives[1].name, "stdio:" + missing_.string());
  EXPECT_EQ(drives[2].name, "image recorder");
  for (const auto& d : drives) EXPECT_TRUE(d.writer);
  EXPECT_TRUE(IsImageFileTarget("stdio:/x"));
  EXPECT_FALSE(IsImageFileTarget("stdio:"));
  EXPECT_FALSE(IsImageFileTarget("/dev/sr0"));
}

TEST_F(EngineTest, BurnsATreeThatXorrisoReadsBack) {
  if (!testing::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  ASSERT_TRUE(engine_->OpenDevice(0));
  EXPECT_EQ(engine_->DiscInfo(), CdMedia::Writable);
  Events ev;
  ASSERT_EQ(engine_->Burn(Tree(), "20240102 030405", ev), kBurnOk);
  EXPECT_FALSE(ev.phases.empty());
  engine_->CloseDevice();

  std::string listing = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -find / 2>/dev/null");
  EXPECT_NE(listing.find("'/back/D_20240102_030405/00012/A0001200000.INX'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/back/D_20240102_030405/IMG00012.BOX'"), std::string::npos) << listing;
  std::string pvd = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -pvd_info 2>/dev/null");
  EXPECT_NE(pvd.find("Volume Id    : 20240102 030405"), std::string::npos) << pvd;

  fs::path out = tmp_.path() / "out";
  int status = -1;
  testing::ToolOutput("xorriso -osirrox on -indev '" + image_.string() + "' -extract / '" + out.string() +
                          "' >/dev/null 2>&1",
                      &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadAll(out / "back/D_20240102_030405/IMG00012.BOX"), ReadAll(src_ / "box"));
  EXPECT_EQ(ReadAll(out / "back/D_20240102_030405/00012/A0001200000.INX"), "sound");
}

TEST_F(EngineTest, AnImageFileWithoutItsFolderIsNoDisc) {
  ASSERT_TRUE(engine_->OpenDevice(0));
  EXPECT_FALSE(engine_->OpenDevice(1));  // and the first is closed
  EXPECT_FALSE(engine_->deviceOpen());
  EXPECT_EQ(engine_->DiscInfo(), CdMedia::Missing);
  Events ev;
  EXPECT_EQ(engine_->Burn(Tree(), "V", ev), kBurnInvalidDrive);
  EXPECT_FALSE(engine_->OpenDevice(2)) << "the image recorder is never used";
  EXPECT_FALSE(fs::exists(missing_));
}

TEST_F(EngineTest, MissingSourceOrAbortFails) {
  ASSERT_TRUE(engine_->OpenDevice(0));
  Events ev;
  IsoItem bad = Tree();
  bad.children[0].children[1].sourcePath = (tmp_.path() / "nothing").string();
  EXPECT_EQ(engine_->Burn(bad, "V", ev), kBurnFailed);
  Events stop;
  stop.abort = true;
  EXPECT_EQ(engine_->Burn(Tree(), "V", stop), kBurnUserAborted);
}

}  // namespace
}  // namespace dvr
