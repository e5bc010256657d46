// Loading and saving the settings file and the motion settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "drives/test_root.h"
#include "profile/profile_file.h"
#include "settings/install_defaults.h"
#include "settings/setup_defaults.h"
#include "settings/setup_store.h"
#include "settings/text_field.h"
#include "testing/killed_writer.h"

namespace dvr {
namespace {

// Copies a packed field so that the check does not bind a reference to it.
template <typename T>
T Val(T v) {
  return v;
}

namespace fs = std::filesystem;

class SetupStoreTest : public ::testing::Test {
 protected:
  SettingsLocation Where() const {
    return SettingsLocation{root_.path() / "drives" / "C", root_.path(), "/opt/dvr/Setup"};
  }
  ProfileFile File() const { return ProfileFile(Where().SettingsFile()); }
  std::unique_ptr<SetupRecords> Load(LoadReport* report = nullptr) {
    auto r = std::make_unique<SetupRecords>();
    LoadReport rep = LoadSetupInfo(*r, Where());
    if (report) *report = rep;
    return r;
  }
  // A complete set of records as another program would have written them.
  std::unique_ptr<SetupRecords> Written() {
    auto r = std::make_unique<SetupRecords>();
    SetDefaultSetupInfo(*r, FactoryInstallDefaults());
    r->autoExcute = 2;
    r->common.lastAdminRow = 1;
    r->camera[0].brightness = 5;
    r->camera[9].quality = 30;
    WriteText(r->account[0].adminId, "boss");
    WriteText(r->account[0].adminPassword, "pw");
    r->imagebox.boxCount = 10;
    r->imagebox.oldestBox = 3;
    r->communication[1].speed = 6;
    r->backup.serverPort = 7000;
    r->etc.logDays = 7;
    r->etc.audioMode = 4;
    r->mdsetLoaded = true;
    return r;
  }
  testing::ScopedMachineRoot root_;
};

TEST_F(SetupStoreTest, FileWithoutSetupInfoYieldsTheDefaultsAndCreatesTheMotionFile) {
  std::ofstream(Where().SettingsFile()) << "[Other]\r\nx=1\r\n";
  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_FALSE(rep.complete);
  EXPECT_EQ(rep.defaulted, (std::vector<std::string>{"CommonInfo", "CameraInfo", "AccountInfo",
                                                     "CommunicationInfo", "BackupInfo"}));
  EXPECT_TRUE(rep.sanitized.empty());
  EXPECT_EQ(r->autoExcute, 0);

  auto expected = std::make_unique<SetupRecords>();
  SetDefaultSetupInfo(*expected, FactoryInstallDefaults());
  EXPECT_EQ(std::memcmp(&r->common, &expected->common, sizeof r->common), 0);
  EXPECT_EQ(std::memcmp(r->camera, expected->camera, sizeof r->camera), 0);
  EXPECT_EQ(std::memcmp(r->account, expected->account, sizeof r->account), 0);
  EXPECT_EQ(std::memcmp(r->communication, expected->communication, sizeof r->communication), 0);
  EXPECT_EQ(std::memcmp(&r->backup, &expected->backup, sizeof r->backup), 0);
  EXPECT_EQ(std::memcmp(&r->imagebox, &expected->imagebox, sizeof r->imagebox), 0);
  EXPECT_EQ(r->etc.logDays, 30);
  EXPECT_EQ(r->etc.audioMode, 1);

  EXPECT_EQ(rep.mdset.kind, MDSetLoadKind::kCreated);
  EXPECT_TRUE(rep.mdset.status.ok()) << rep.mdset.status.message();
  EXPECT_TRUE(r->mdsetLoaded);
  EXPECT_EQ(ReadText(r->mdset.soundFile1), "/opt/dvr/Setup/DefMDType1.wav");
  EXPECT_EQ(ReadText(r->mdset.soundFile2), "/opt/dvr/Setup/DefMDType2.wav");
  EXPECT_EQ(fs::file_size(Where().MDSetFile()), 37648u);
  EXPECT_TRUE(fs::exists(root_.path() / kInstallDefaultsFile));
  // The settings file itself is not written by a load.
  EXPECT_FALSE(File().GetString(kSetupSection, "CommonInfo"));
}

TEST_F(SetupStoreTest, SaveThenLoadGivesTheSameRecordsAndAPrivateFile) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  struct stat st{};
  ASSERT_EQ(::stat(Where().SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(File().GetString(kSetupSection, "AutoExcute"), "2");
  // CommonInfo as the hex text other programs read: bytes 6 and 32 set, then the byte sum.
  EXPECT_EQ(File().GetString(kSetupSection, "CommonInfo"),
            std::string(12, '0') + "01" + std::string(50, '0') + "01" + "0000" + "02");

  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_TRUE(rep.complete);
  EXPECT_TRUE(rep.defaulted.empty());
  EXPECT_EQ(r->autoExcute, 2);
  EXPECT_EQ(std::memcmp(&r->common, &w->common, sizeof r->common), 0);
  EXPECT_EQ(std::memcmp(r->camera, w->camera, sizeof r->camera), 0);
  EXPECT_EQ(std::memcmp(r->account, w->account, sizeof r->account), 0);
  EXPECT_EQ(std::memcmp(&r->imagebox, &w->imagebox, sizeof r->imagebox), 0);
  EXPECT_EQ(std::memcmp(&r->etc, &w->etc, sizeof r->etc), 0);
  EXPECT_EQ(std::memcmp(&r->mdset, &w->mdset, sizeof r->mdset), 0);
  EXPECT_TRUE(ReadSetupInfo(*r, File()));
}

TEST_F(SetupStoreTest, OnlyTheRecordThatFailsGetsDefaults) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  ASSERT_TRUE(File().DeleteKey(kSetupSection, "BackupInfo").ok());

  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_FALSE(rep.complete);
  EXPECT_EQ(rep.defaulted, std::vector<std::string>{"BackupInfo"});
  EXPECT_EQ(r->camera[0].brightness, 5);  // not reset to -40
  EXPECT_EQ(ReadText(r->account[0].adminId), "boss");
  EXPECT_EQ(r->communication[1].speed, 6);
  EXPECT_EQ(Val(r->backup.serverPort), 50021u);
  EXPECT_EQ(Val(r->backup.numberColour), 255u);
  // Without an account reset the installation defaults are not needed.
  EXPECT_FALSE(fs::exists(root_.path() / kInstallDefaultsFile));
  EXPECT_FALSE(ReadSetupInfo(*r, File()));
}

TEST_F(SetupStoreTest, RecordOfAnotherSizeFailsToLoad) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  std::vector<uint8_t> bigger(10864, 0x11);
  ASSERT_TRUE(File().WriteStruct(kSetupSection, "CameraInfo", bigger.data(), bigger.size()).ok());

  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_EQ(rep.defaulted, std::vector<std::string>{"CameraInfo"});
  EXPECT_EQ(r->camera[0].brightness, -40);
  EXPECT_EQ(r->camera[0].enabled, 0);  // nothing of the 10864 bytes taken
  EXPECT_EQ(ReadText(r->account[0].adminId), "boss");
}

TEST_F(SetupStoreTest, EtcInfoRetentionIsKeptUnlessZero) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  auto r = Load();
  EXPECT_EQ(r->etc.logDays, 7);
  EXPECT_EQ(r->etc.audioMode, 4);

  EtcInfo etc{};
  etc.audioMode = 4;
  ASSERT_TRUE(File().WriteStruct(kSetupSection, "EtcInfo", &etc, sizeof etc).ok());
  r = Load();
  EXPECT_EQ(r->etc.logDays, 30);
  EXPECT_EQ(r->etc.audioMode, 1);
}

TEST_F(SetupStoreTest, OutOfRangeValuesAreBroughtIntoRangeAndReported) {
  auto w = Written();
  w->camera[2].rectCount = 40;
  w->imagebox.currentBox = 10;  // not below the count of 10
  w->mdset.zones[5].polygonCount = 1000;
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_EQ(r->camera[2].rectCount, 16);
  EXPECT_EQ(Val(r->imagebox.currentBox), 0u);
  EXPECT_EQ(Val(r->imagebox.oldestBox), 3u);
  EXPECT_EQ(Val(r->mdset.zones[5].polygonCount), 16);
  EXPECT_EQ(rep.sanitized.size(), 3u);
}

TEST_F(SetupStoreTest, UnreadableMotionFileIsReportedAndNeverReplaced) {
  // A folder in the file's place cannot be read (and root ignores permission bits).
  fs::create_directories(Where().MDSetFile());
  std::ofstream(Where().MDSetFile() / "keep") << "x";
  LoadReport rep;
  auto r = Load(&rep);
  EXPECT_EQ(rep.mdset.kind, MDSetLoadKind::kFailed);
  EXPECT_FALSE(rep.mdset.status.ok());
  EXPECT_FALSE(r->mdsetLoaded);
  EXPECT_EQ(r->mdset.soundFile1[0], 0);  // left as it was in memory

  Status s = SaveSetupInfo(*r, Where());
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("VelmarDvrMDSet.dat"), std::string::npos) << s.message();
  EXPECT_TRUE(fs::exists(Where().MDSetFile() / "keep"));
  EXPECT_TRUE(File().GetString(kSetupSection, "CommonInfo"));  // the settings themselves were saved
}

TEST_F(SetupStoreTest, ShortMotionFileFillsOnlyTheBytesItHolds) {
  std::vector<char> head(600, 0);
  std::memcpy(head.data(), "C:\\a.wav", 8);
  head[520] = 1;
  std::ofstream(Where().MDSetFile(), std::ios::binary).write(head.data(), head.size());
  auto r = std::make_unique<SetupRecords>();
  r->mdset.zones[3].nextClass = 2;
  LoadReport rep = LoadSetupInfo(*r, Where());
  EXPECT_EQ(rep.mdset.kind, MDSetLoadKind::kRead);
  EXPECT_EQ(rep.mdset.bytesRead, 600u);
  EXPECT_EQ(ReadText(r->mdset.soundFile1), "C:\\a.wav");
  EXPECT_EQ(Val(r->mdset.playKind1), 1);
  EXPECT_EQ(Val(r->mdset.zones[3].nextClass), 2);
  EXPECT_EQ(fs::file_size(Where().MDSetFile()), 600u);  // a load never rewrites it
}

// Setup and the recorder share the file: a save writes only what changed since
// the load, over the file as it is now, down to the bytes of a record.
TEST_F(SetupStoreTest, ASaveWritesOnlyWhatChangedOverTheFileAsItIsNow) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  LoadReport rep;
  auto setup = Load(&rep);
  LoadedSetup loaded = RememberLoaded(*setup, rep);

  // Nothing changed: nothing written, not even the motion file.
  const auto motionTime = fs::last_write_time(Where().MDSetFile());
  const std::string before = [&] {
    std::ifstream in(Where().SettingsFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  ASSERT_TRUE(SaveSetupChanges(*setup, loaded, Where()).ok());
  {
    std::ifstream in(Where().SettingsFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  }
  EXPECT_EQ(fs::last_write_time(Where().MDSetFile()), motionTime);

  // Behind Setup's back the recorder moves its ring and hands over, and
  // another program changes the accounts and a section of its own.
  ImageboxInfo ring = w->imagebox;
  ring.currentBox = 7;
  ring.oldestBox = 8;
  ASSERT_TRUE(File().WriteStruct(kSetupSection, kImageboxInfoKey, &ring, sizeof ring).ok());
  ASSERT_TRUE(File().WriteInt(kSetupSection, kAutoExcuteKey, 0).ok());
  AccountInfo accounts[kAccountRows];
  std::memcpy(accounts, w->account, sizeof accounts);
  WriteText(accounts[1].adminId, "night");
  ASSERT_TRUE(File().WriteStruct(kSetupSection, kAccountInfoKey, accounts, sizeof accounts).ok());
  ASSERT_TRUE(File().WriteString("CLIENT_LAN", "COUNT", "1").ok());

  // Setup changes one camera, another account and the motion sounds.
  setup->camera[3].quality = 11;
  WriteText(setup->account[0].userPassword, "gate");
  WriteText(setup->mdset.soundFile1, "C:\\door.wav");
  ASSERT_TRUE(SaveSetupChanges(*setup, loaded, Where()).ok());

  SetupRecords now;
  ASSERT_TRUE(ReadSetupInfo(now, File(), nullptr, RingPositions::kLeaveToStore));
  EXPECT_EQ(std::memcmp(&now.imagebox, &ring, sizeof ring), 0);  // the recorder's ring kept
  EXPECT_EQ(File().GetInt(kSetupSection, kAutoExcuteKey, -1), 0);
  EXPECT_EQ(ReadText(now.account[1].adminId), "night");  // both changes of one record kept
  EXPECT_EQ(ReadText(now.account[0].userPassword), "gate");
  EXPECT_EQ(File().GetString("CLIENT_LAN", "COUNT").value_or(""), "1");
  EXPECT_EQ(Val(now.camera[3].quality), 11);
  EXPECT_EQ(Val(now.camera[0].brightness), 5);
  auto reread = Load();
  EXPECT_EQ(ReadText(reread->mdset.soundFile1), "C:\\door.wav");

  // What was saved is not written again by the next save.
  ASSERT_TRUE(File().WriteStruct(kSetupSection, kCameraInfoKey, w->camera, sizeof w->camera).ok());
  ASSERT_TRUE(SaveSetupChanges(*setup, loaded, Where()).ok());
  ASSERT_TRUE(ReadSetupInfo(now, File(), nullptr, RingPositions::kLeaveToStore));
  EXPECT_EQ(Val(now.camera[3].quality), Val(w->camera[3].quality));
}

// Records the file did not hold get their defaults and are written by the
// first save, changed or not; the ring state and the hand-over flag are not.
TEST_F(SetupStoreTest, RecordsMissingAtLoadAreWrittenByTheFirstSave) {
  auto w = Written();
  ASSERT_TRUE(SaveSetupInfo(*w, Where()).ok());
  ASSERT_TRUE(File().DeleteKey(kSetupSection, kBackupInfoKey).ok());
  ASSERT_TRUE(File().DeleteKey(kSetupSection, kEtcInfoKey).ok());
  ASSERT_TRUE(File().DeleteKey(kSetupSection, kImageboxInfoKey).ok());
  LoadReport rep;
  auto setup = Load(&rep);
  LoadedSetup loaded = RememberLoaded(*setup, rep);
  ASSERT_TRUE(SaveSetupChanges(*setup, loaded, Where()).ok());
  BackupInfo backup{};
  EtcInfo etc{};
  ASSERT_TRUE(File().GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof backup));
  EXPECT_EQ(Val(backup.serverPort), 50021u);
  ASSERT_TRUE(File().GetStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc));
  EXPECT_EQ(Val(etc.logDays), 30);
  EXPECT_FALSE(File().GetString(kSetupSection, kImageboxInfoKey).has_value());
  EXPECT_EQ(File().GetInt(kSetupSection, kAutoExcuteKey, -1), 2);
}

// The recorder hands over to Setup on a machine root where nothing is yet:
// the flag is written all the same, its folder made.
TEST_F(SetupStoreTest, TheHandOverFlagIsWrittenOnAnEmptyRoot) {
  fs::remove_all(root_.path() / "drives");
  ProfileFile file(Where().SettingsFile());
  ASSERT_TRUE(WriteAutoExcute(file, 1).ok());
  EXPECT_EQ(ReadAutoExcute(file, -1), 1);
}

TEST_F(SetupStoreTest, FailedSaveIsReported) {
  SettingsLocation where = Where();
  where.driveRoot = root_.path() / "no-such-drive";
  auto w = Written();
  Status s = SaveSetupInfo(*w, where);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.message().empty());
}

std::string SavedBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both saves write the motion settings file with the settings: its new
// version goes in place only once the settings update has landed, and a
// failure of either is in the result. Here the settings file's lock cannot
// be taken (the update fails) or a folder stands where the motion file goes
// (the settings land, the motion file fails).
TEST_F(SetupStoreTest, TheMotionFileGoesInPlaceOnlyWithTheSettings) {
  struct Case {
    const char* what;
    const char* blocked;  // a folder put at this name beside the settings
    bool whole;           // SaveSetupInfo, else SaveSetupChanges
    bool settingsLand;
  } cases[] = {
      {"changes, settings blocked", "VelmarDvrSet.ini.lock", false, false},
      {"whole, settings blocked", "VelmarDvrSet.ini.lock", true, false},
      {"changes, motion file blocked", "VelmarDvrMDSet.dat", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Where().driveRoot);
    fs::create_directories(Where().driveRoot);
    ASSERT_TRUE(SaveSetupInfo(*Written(), Where()).ok());
    LoadReport report;
    auto now = Load(&report);
    LoadedSetup loaded = RememberLoaded(*now, report);
    now->camera[0].quality = 11;
    now->mdset.playKind2 = 1;
    const std::string settings = SavedBytes(Where().SettingsFile()), motion = SavedBytes(Where().MDSetFile());
    const fs::path blocked = Where().driveRoot / c.blocked;
    fs::remove(blocked);
    fs::create_directory(blocked);

    const Status s = c.whole ? SaveSetupInfo(*now, Where()) : SaveSetupChanges(*now, loaded, Where()).status();
    EXPECT_FALSE(s.ok());
    if (c.settingsLand) {
      EXPECT_NE(SavedBytes(Where().SettingsFile()), settings);
      EXPECT_EQ(s.message().rfind("Cannot write " + Where().MDSetFile().string() + ": rename: ", 0), 0u) << s.message();
    } else {
      EXPECT_EQ(SavedBytes(Where().SettingsFile()), settings);
      EXPECT_EQ(SavedBytes(Where().MDSetFile()), motion);
      EXPECT_NE(s.message().find("; " + Where().MDSetFile().string() + " was not saved either"), std::string::npos)
          << s.message();
    }
    for (const auto& e : fs::directory_iterator(Where().driveRoot))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    if (c.settingsLand) continue;
    // The same save lands whole once the file can be written.
    fs::remove(blocked);
    EXPECT_TRUE((c.whole ? SaveSetupInfo(*now, Where()) : SaveSetupChanges(*now, loaded, Where()).status()).ok());
    auto again = Load();
    EXPECT_EQ(Val(again->camera[0].quality), 11);
    EXPECT_EQ(Val(again->mdset.playKind2), 1);
  }
}

// What writers killed between their temporary file and its rename left
// beside the settings file and the motion settings file goes at the next
// save of each; nothing else beside them does.
TEST_F(SetupStoreTest, TheNextSaveRemovesWhatKilledWritersLeft) {
  ASSERT_TRUE(SaveSetupInfo(*Written(), Where()).ok());
  LoadReport report;
  auto now = Load(&report);
  LoadedSetup loaded = RememberLoaded(*now, report);
  const std::string settingsLeft = testing::LeaveKilledWritersTemporary(Where().SettingsFile());
  const std::string motionLeft = testing::LeaveKilledWritersTemporary(Where().MDSetFile());
  ASSERT_FALSE(settingsLeft.empty());
  ASSERT_FALSE(motionLeft.empty());
  std::ofstream(Where().driveRoot / "VelmarDvrSet.ini.keep") << "kept";
  now->camera[0].quality = 12;
  now->mdset.playKind1 = 1;
  ASSERT_TRUE(SaveSetupChanges(*now, loaded, Where()).ok());
  EXPECT_FALSE(fs::exists(Where().driveRoot / settingsLeft));
  EXPECT_FALSE(fs::exists(Where().driveRoot / motionLeft));
  EXPECT_TRUE(fs::exists(Where().driveRoot / "VelmarDvrSet.ini.keep"));
}

}  // namespace
}  // namespace dvr
