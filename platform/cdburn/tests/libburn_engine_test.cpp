// The libburn engine on image-file drives, its discs read back by xorriso:
// one backup, then more on the same disc, each keeping those before it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "cdburn/cd_engine.h"
#include "profile/tests/temp_dir.h"
#include "testing/tool_output.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

// Keeps what the engine reports for later checks. `abort` is set before Burn is called and does
// not change during it.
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

// Gives each test a fresh folder and an engine with two image-file targets: a disc whose folder
// exists and one whose folder is never made. No disc image exists at the start, so the first burn
// meets a blank disc.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = tmp_.path() / "disc.iso";
    missing_ = tmp_.path() / "gone" / "disc.iso";
    engine_ = LoadLibburnEngine({"stdio:" + image_.string(), "stdio:" + missing_.string()}, &why_);
    ASSERT_TRUE(engine_) << why_;
    src_ = tmp_.path() / "src";
    fs::create_directories(src_);
    // 300000 bytes take 147 blocks of 2048, well beyond the 32 blocks of the disc's head.
    std::ofstream(src_ / "box") << std::string(300000, 'b');
    std::ofstream(src_ / "audio") << "sound";
  }

  // One backup as the engine receives it: back, a dated folder, and in it a subfolder with one
  // file and a larger file beside it.
  IsoItem Tree() const {
    IsoItem audio = IsoItem::Folder("00012");
    audio.children.push_back(IsoItem::File("A0001200000.INX", (src_ / "audio").string()));
    IsoItem folder = IsoItem::Folder("D_20240102_030405");
    folder.children.push_back(audio);
    // Second child of the dated folder; MissingSourceOrAbortFails reaches it by that index.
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
  // Two targets plus the recorder at the end. Both targets start with "stdio:", so no real drive
  // is scanned and the count does not depend on the machine.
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
  // The engine lets go of the image before xorriso opens the same file.
  engine_->CloseDevice();

  std::string listing = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -find / 2>/dev/null");
  EXPECT_NE(listing.find("'/back/D_20240102_030405/00012/A0001200000.INX'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/back/D_20240102_030405/IMG00012.BOX'"), std::string::npos) << listing;
  // The volume name is checked with its blank, which strict ISO rules would not allow.
  std::string pvd = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -pvd_info 2>/dev/null");
  EXPECT_NE(pvd.find("Volume Id    : 20240102 030405"), std::string::npos) << pvd;

  fs::path out = tmp_.path() / "out";
  int status = -1;
  testing::ToolOutput("xorriso -osirrox on -indev '" + image_.string() + "' -extract / '" + out.string() +
                          "' >/dev/null 2>&1",
                      &status);
  ASSERT_EQ(status, 0);
  // The listing proves only the names; this compares the bytes that came back from the disc.
  EXPECT_EQ(ReadAll(out / "back/D_20240102_030405/IMG00012.BOX"), ReadAll(src_ / "box"));
  EXPECT_EQ(ReadAll(out / "back/D_20240102_030405/00012/A0001200000.INX"), "sound");
}

// A backup folder of `files` (name, contents) under "back".
IsoItem Backup(const fs::path& src, const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  IsoItem f = IsoItem::Folder(folder);
  for (const auto& [name, bytes] : files) {
    // The folder's name goes into the source file's name, so two backups with a file of the same
    // name do not overwrite each other's source. The files must stay in place until Burn returns,
    // as their contents are read while the disc is written.
    const fs::path p = src / (folder + "_" + name);
    std::ofstream(p, std::ios::binary) << bytes;
    f.children.push_back(IsoItem::File(name, p.string()));
  }
  IsoItem root = IsoItem::Folder("back");
  root.children.push_back(std::move(f));
  return root;
}

// Every file of the disc as xorriso extracts it: path below the root, bytes.
std::map<std::string, std::string> Extracted(const fs::path& image, const fs::path& out) {
  // Files left by an earlier extraction would otherwise hide one that the disc has lost.
  fs::remove_all(out);
  int status = -1;
  testing::ToolOutput("xorriso -osirrox on -indev '" + image.string() + "' -extract / '" + out.string() +
                          "' >/dev/null 2>&1",
                      &status);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error code keeps a missing output folder from throwing; the map then comes back empty and
  // the caller's comparison fails.
  for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files[fs::relative(it->path(), out).string()] = ReadAll(it->path());
  return files;
}

// Each burn on a disc that holds backups is a new session carrying the last
// one's tree: all three folders are listed, every file as it was written,
// and the volume is named by the latest burn. The first image here lies at
// block 0, as earlier versions of the engine and other programs write it:
// its data within the disc's head survives the heads written after it.
TEST_F(EngineTest, EveryBurnKeepsTheBackupsBeforeIt) {
  if (!testing::HaveTool("xorriso") || !testing::HaveTool("xorrisofs")) GTEST_SKIP() << "xorriso is not installed";
  const fs::path old = tmp_.path() / "old";
  fs::create_directories(old / "back" / "D_20240101_000000");
  std::ofstream(old / "back" / "D_20240101_000000" / "A.INX") << "small, within the head";
  ASSERT_EQ(std::system(("xorrisofs -quiet -J -o '" + image_.string() + "' '" + old.string() + "' 2>/dev/null").c_str()), 0);
  // What the disc must hold. It grows with each burn and nothing is ever taken out.
  std::map<std::string, std::string> want = {{"back/D_20240101_000000/A.INX", "small, within the head"}};
  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> burns[] = {
      {"D_20240102_030405", {{"IMG00012.BOX", std::string(300000, 'b')}, {"IMG00012.IDX", "index"}}},
      {"E_20240102_040506", {{"IMG00013.BOX", std::string(70000, 'c')}}},
  };
  for (const auto& [folder, files] : burns) {
    SCOPED_TRACE(folder);
    // Opened anew for each burn, so the engine has to find the earlier sessions on the disc
    // itself.
    ASSERT_TRUE(engine_->OpenDevice(0));
    EXPECT_EQ(engine_->DiscInfo(), CdMedia::Writable);
    Events ev;
    ASSERT_EQ(engine_->Burn(Backup(src_, folder, files), std::string("V ") + folder, ev), kBurnOk);
    engine_->CloseDevice();
    for (const auto& [name, bytes] : files) want["back/" + std::string(folder) + "/" + name] = bytes;
    // Whole maps are compared, so a lost file, a changed byte or an unexpected extra file fails
    // alike.
    EXPECT_EQ(Extracted(image_, tmp_.path() / "out"), want);
    const std::string pvd = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -pvd_info 2>/dev/null");
    // An import brings the old volume name along; this fails if that name is not replaced
    // afterwards.
    EXPECT_NE(pvd.find(std::string("Volume Id    : V ") + folder), std::string::npos) << pvd;
  }
  const std::string listing = testing::ToolOutput("xorriso -indev '" + image_.string() + "' -ls /back 2>/dev/null");
  for (const char* f : {"D_20240101_000000", "D_20240102_030405", "E_20240102_040506"})
    EXPECT_NE(listing.find(f), std::string::npos) << f << "\n" << listing;
}

// A backup larger than the room left on the disc is refused before anything
// is written: the disc keeps what it held, byte for byte.
TEST_F(EngineTest, ABackupThatDoesNotFitWritesNothing) {
  if (!testing::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs disc needs root";
  const fs::path small = tmp_.path() / "small";
  fs::create_directories(small);
  // The disc can hold 1,048,576 bytes at most: the first backup of 100,000 fits with its
  // descriptors, the second of 2,000,000 cannot.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0);
  // Unmounts on every way out, a failed ASSERT included. Declared before the engine, it runs after
  // the engine is gone and before the fixture's folder is removed.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const fs::path disc = small / "disc.iso";
  auto engine = LoadLibburnEngine({"stdio:" + disc.string()}, &why_);
  ASSERT_TRUE(engine) << why_;
  ASSERT_TRUE(engine->OpenDevice(0));
  Events ev;
  ASSERT_EQ(engine->Burn(Backup(src_, "D_20240102_030405", {{"A.BOX", std::string(100000, 'a')}}), "V", ev), kBurnOk);
  const std::string before = ReadAll(disc);
  Events full;
  // Burned without reopening the drive, so the plan and the room are worked out again on a drive
  // that has just written.
  EXPECT_EQ(engine->Burn(Backup(src_, "D_20240102_040506", {{"B.BOX", std::string(2000000, 'b')}}), "V", full),
            kBurnDiscFull);
  // EXPECT_TRUE on the comparison keeps a failure from printing two whole disc images.
  EXPECT_TRUE(ReadAll(disc) == before) << "the disc was written";
  // The user must learn why, so the line with the room left has to be among the messages.
  bool told = false;
  for (const auto& l : full.lines) told |= l.find("MB left") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(EngineTest, AnImageFileWithoutItsFolderIsNoDisc) {
  ASSERT_TRUE(engine_->OpenDevice(0));
  EXPECT_FALSE(engine_->OpenDevice(1));  // and the first is closed
  EXPECT_FALSE(engine_->deviceOpen());
  EXPECT_EQ(engine_->DiscInfo(), CdMedia::Missing);
  Events ev;
  EXPECT_EQ(engine_->Burn(Tree(), "V", ev), kBurnInvalidDrive);
  EXPECT_FALSE(engine_->OpenDevice(2)) << "the image recorder is never used";
  // Trying to open a drive must not create its folder or file.
  EXPECT_FALSE(fs::exists(missing_));
}

TEST_F(EngineTest, MissingSourceOrAbortFails) {
  ASSERT_TRUE(engine_->OpenDevice(0));
  Events ev;
  IsoItem bad = Tree();
  // The first child of "back" is the dated folder, and its second child is the large file. With no
  // file at that path AddTree cannot add the node, and Burn fails before Write is reached.
  bad.children[0].children[1].sourcePath = (tmp_.path() / "nothing").string();
  EXPECT_EQ(engine_->Burn(bad, "V", ev), kBurnFailed);
  Events stop;
  // Already set when Burn starts, so Write sees it in the check just before burn_disc_write and
  // the polling loop is never entered.
  stop.abort = true;
  EXPECT_EQ(engine_->Burn(Tree(), "V", stop), kBurnUserAborted);
  // An empty file is accepted, since opening the drive may create one; a single byte in it would
  // mean that writing had begun.
  EXPECT_FALSE(fs::exists(image_) && fs::file_size(image_) > 0) << "an aborted burn wrote the disc";
}

}  // namespace
}  // namespace dvr
