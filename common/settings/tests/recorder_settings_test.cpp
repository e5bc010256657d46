// What the recorder loads before it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "settings/recorder_settings.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "profile/profile_file.h"

namespace dvr {
namespace {

// Clears the path first, because mkfifo fails on a name that exists. Opening a FIFO for reading
// normally blocks until a writer comes, so a loader that opened it without checking its kind would
// hang the test.
void MakeFifo(const std::filesystem::path& p) {
  std::filesystem::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

// Reading /dev/zero never reaches an end, so a loader that read until end of file would not
// return. The link also shows that the check looks at the target and not only at the name in the
// folder.
void LinkToDevZero(const std::filesystem::path& p) {
  std::filesystem::remove(p);
  std::filesystem::create_symlink("/dev/zero", p);
}

// WriteAll lays down a complete set of files that LoadSettings accepts, and each test then spoils
// or changes part of it. The members are public because the lambdas of the table reach them
// through a LoadSettingsTest reference, which protected access would not allow from a derived test
// class.
class LoadSettingsTest : public ::testing::Test {
 public:
  LoadSettingsTest() : where(CurrentSettingsLocation("Main")) {}
  void WriteAll(bool etc = true) {
    // An earlier case may have left a FIFO or a link to a device at this path, and the settings
    // must go into a new regular file.
    std::filesystem::remove(where.SettingsFile());  // what a case left there
    ProfileFile f(where.SettingsFile());
    SetupRecords r;
    // The count comes from the boxes member, so a test that wants another count must set it before
    // calling WriteAll.
    r.imagebox.boxCount = boxes;
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &r.common, sizeof r.common).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCameraInfoKey, r.camera, sizeof r.camera).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kAccountInfoKey, r.account, sizeof r.account).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &r.imagebox, sizeof r.imagebox).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommunicationInfoKey, r.communication, sizeof r.communication).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kBackupInfoKey, &r.backup, sizeof r.backup).ok());
    if (etc) {
      // Differs from the default of 30, so the table can tell a value that was read from one that
      // was filled in.
      r.etc.logDays = 7;
      ASSERT_TRUE(f.WriteStruct(kSetupSection, kEtcInfoKey, &r.etc, sizeof r.etc).ok());
    }
    // remove_all takes away a file, FIFO, link or folder alike, and a link goes without its
    // target. Opening a leftover FIFO for writing below would block for want of a reader.
    std::filesystem::remove_all(where.MDSetFile());
    std::filesystem::remove_all(where.driveRoot / "Imagebox.inx");
    // A motion file shorter than MDSetInfo is accepted, so 100 zero bytes are enough here.
    std::ofstream(where.MDSetFile(), std::ios::binary) << std::string(100, '\0');
    std::ofstream(where.driveRoot / "Imagebox.inx", std::ios::binary) << boxList;
  }
  // Declared before where, so it is constructed first and the machine root is in place when the
  // constructor asks for the current location.
  testing::ScopedMachineRoot root;
  SettingsLocation where;
  uint32_t boxes = 2;
  // Must agree with boxes: 8 bytes are two 4-byte entries.
  std::string boxList = std::string(8, '\x01');
};

TEST_F(LoadSettingsTest, Table) {
  struct Case {
    const char* name;
    std::function<void(LoadSettingsTest&)> change;
    bool ok;
    const char* error;
    int logDays;
  };
  const Case cases[] = {
      {"complete", [](auto&) {}, true, "", 7},
      {"no EtcInfo: 30 days", [](auto& t) { ProfileFile(t.where.SettingsFile()).DeleteKey(kSetupSection, kEtcInfoKey); },
       true, "", 30},
      {"no BackupInfo", [](auto& t) { ProfileFile(t.where.SettingsFile()).DeleteKey(kSetupSection, kBackupInfoKey); },
       false, "settings record BackupInfo missing", 0},
      {"no settings file", [](auto& t) { std::filesystem::remove(t.where.SettingsFile()); }, false,
       "settings file VelmarDvrSet.ini missing", 0},
      // A record that is there but cannot be read is named as such.
      {"CameraInfo of another length", [](auto& t) {
         // WriteStruct adds a correct checksum, so the length is the only thing wrong with this
         // record.
         uint8_t bytes[10] = {};
         ProfileFile(t.where.SettingsFile()).WriteStruct(kSetupSection, kCameraInfoKey, bytes, sizeof bytes);
       }, false, "settings record CameraInfo cannot be read", 0},
      {"CommonInfo with a bad checksum", [](auto& t) {
         ProfileFile f(t.where.SettingsFile());
         std::string v = *f.GetString(kSetupSection, kCommonInfoKey);
         // The stored text ends with its checksum. Swapping the last digit for another hexadecimal
         // digit keeps the length and the data intact, so only the sum disagrees.
         v[v.size() - 1] = v[v.size() - 1] == '0' ? '1' : '0';
         f.WriteString(kSetupSection, kCommonInfoKey, v);
       }, false, "settings record CommonInfo cannot be read", 0},
      {"ImageboxInfo not hexadecimal", [](auto& t) {
         ProfileFile(t.where.SettingsFile()).WriteString(kSetupSection, kImageboxInfoKey, "not a record");
       }, false, "settings record ImageboxInfo cannot be read", 0},
      {"AccountInfo empty", [](auto& t) {
         // The key is still there with an empty value, which counts as unreadable and not as
         // missing.
         ProfileFile(t.where.SettingsFile()).WriteString(kSetupSection, kAccountInfoKey, "");
       }, false, "settings record AccountInfo cannot be read", 0},
      {"no motion file", [](auto& t) { std::filesystem::remove(t.where.MDSetFile()); }, false,
       "motion settings file VelmarDvrMDSet.dat missing", 0},
      // What is not a regular file is never waited on nor read: it gets the
      // message an unreadable file gets.
      {"settings file a FIFO", [](auto& t) { MakeFifo(t.where.SettingsFile()); }, false,
       "settings file VelmarDvrSet.ini cannot be read: not a regular file", 0},
      {"settings file a link to /dev/zero", [](auto& t) { LinkToDevZero(t.where.SettingsFile()); }, false,
       "settings file VelmarDvrSet.ini cannot be read: not a regular file", 0},
      {"motion file is a folder", [](auto& t) {
         std::filesystem::remove(t.where.MDSetFile());
         std::filesystem::create_directory(t.where.MDSetFile());
       }, false, "motion settings file VelmarDvrMDSet.dat cannot be read: not a regular file", 0},
      {"motion file a FIFO", [](auto& t) { MakeFifo(t.where.MDSetFile()); }, false,
       "motion settings file VelmarDvrMDSet.dat cannot be read: not a regular file", 0},
      {"no box list", [](auto& t) { std::filesystem::remove(t.where.driveRoot / "Imagebox.inx"); }, false,
       "box list Imagebox.inx missing", 0},
      {"box list is a folder", [](auto& t) {
         std::filesystem::remove(t.where.driveRoot / "Imagebox.inx");
         std::filesystem::create_directory(t.where.driveRoot / "Imagebox.inx");
       }, false, "box list Imagebox.inx cannot be read: not a regular file", 0},
      {"box list a FIFO", [](auto& t) { MakeFifo(t.where.driveRoot / "Imagebox.inx"); }, false,
       "box list Imagebox.inx cannot be read: not a regular file", 0},
      {"box list a link to /dev/zero", [](auto& t) { LinkToDevZero(t.where.driveRoot / "Imagebox.inx"); }, false,
       "box list Imagebox.inx cannot be read: not a regular file", 0},
      {"empty list, no boxes", [](auto& t) {
         // Opening with trunc empties the file. The settings still count 2 boxes, yet an empty
         // list is accepted, unlike a list that is merely too short.
         std::ofstream(t.where.driveRoot / "Imagebox.inx", std::ios::trunc);
       }, true, "", 7},
      {"list cut to 6 bytes", [](auto& t) {
         // 6 bytes are one and a half entries.
         std::ofstream(t.where.driveRoot / "Imagebox.inx", std::ios::binary) << std::string(6, '\x01');
       }, false, "Image Box Error: the box list Imagebox.inx holds 6 bytes, which is not a whole number of 4-byte entries", 0},
      {"ring counts more boxes than listed", [](auto& t) {
         // One entry against a count of 2: the length is a whole number of entries, so only the
         // comparison with the settings can refuse it.
         std::ofstream(t.where.driveRoot / "Imagebox.inx", std::ios::binary) << std::string(4, '\x01');
       }, false, "Image Box Error: the box list Imagebox.inx lists 1 box while the settings count 2", 0},
      {"list larger than the buffer", [](auto& t) {
         // The limit is 4194300 bytes, and 4 more make 4194304. That is still a whole number of
         // entries, so the size check alone must catch it.
         std::ofstream(t.where.driveRoot / "Imagebox.inx", std::ios::binary) << std::string(kBoxListBufferBytes + 4, '\x01');
       }, false, "Image Box Error: the box list Imagebox.inx holds 4194304 bytes, more than the 4194300 bytes a box list may hold", 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a complete set again, so the damage of one doesn't reach the next.
    WriteAll();
    c.change(*this);
    SetupRecords r;
    // A new result for each case, so an error text from the previous one can't satisfy the
    // comparison.
    LoadedSettings out;
    EXPECT_EQ(LoadSettings(where, r, &out), c.ok) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
    // The log days are compared only after a successful load; the 0 in the failing rows is never
    // checked.
    if (c.ok) {
      EXPECT_EQ(out.logDays, c.logDays) << c.name;
    }
  }
}

TEST_F(LoadSettingsTest, BoxesListedWhileTheRingCountsNoneIsAnImageBoxError) {
  // Set before WriteAll, which copies it into the ring record. The list keeps its two entries.
  boxes = 0;
  WriteAll();
  SetupRecords r;
  LoadedSettings out;
  EXPECT_FALSE(LoadSettings(where, r, &out));
  EXPECT_TRUE(out.imageBoxError);
  EXPECT_EQ(out.error, "Image Box Error: the box list Imagebox.inx lists 2 boxes while the settings count none");
}

// Ring positions at or past the box count reach the store as they are (it
// refuses them with its own message); other out-of-range values are brought
// into range and each change is reported for the log.
TEST_F(LoadSettingsTest, RingPositionsAreLeftToTheStoreAndChangesAreReported) {
  WriteAll();
  {
    ProfileFile f(where.SettingsFile());
    SetupRecords w;
    w.imagebox.boxCount = 2;
    w.imagebox.oldestBox = 1;
    // 7 is past the count of 2, while the oldest box at 1 is within it.
    w.imagebox.currentBox = 7;
    w.common.lastAdminRow = 200;
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &w.imagebox, sizeof w.imagebox).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &w.common, sizeof w.common).ok());
    MDSetInfo md{};
    // Above the limit of kMotionPolygons, so the load has to lower it.
    md.zones[2].polygonCount = 99;
    std::ofstream(where.MDSetFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(&md), sizeof md);
  }
  SetupRecords r;
  LoadedSettings out;
  ASSERT_TRUE(LoadSettings(where, r, &out));
  EXPECT_EQ(r.imagebox.oldestBox, 1u);
  EXPECT_EQ(r.imagebox.currentBox, 7u);
  EXPECT_EQ(r.common.lastAdminRow, kAccountRows - 1);
  EXPECT_EQ(r.mdset.zones[2].polygonCount, kMotionPolygons);
  // Only the administrator row and the polygon count are reported; the untouched ring position
  // adds no entry. The settings file's change comes before the motion file's.
  ASSERT_EQ(out.changes.size(), 2u);
  EXPECT_NE(out.changes[0].find("CommonInfo last administrator row"), std::string::npos) << out.changes[0];
  EXPECT_NE(out.changes[1].find("MDSetInfo polygon count"), std::string::npos) << out.changes[1];

  // The settings library's own reading still starts such a ring over, and says so.
  std::vector<std::string> changes;
  SetupRecords again;
  // Without a RingPositions argument the current box 7 is reset to 0 and reported. This call reads
  // only the settings file, so the second change is the ring's and not the polygon count's.
  EXPECT_TRUE(ReadSetupInfo(again, ProfileFile(where.SettingsFile()), &changes));
  EXPECT_EQ(again.imagebox.currentBox, 0u);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NE(changes[1].find("ImageboxInfo current box"), std::string::npos) << changes[1];
}

TEST_F(LoadSettingsTest, ReadsTheBoxList) {
  WriteAll();
  SetupRecords r;
  LoadedSettings out;
  ASSERT_TRUE(LoadSettings(where, r, &out));
  // The 8 bytes of the default list come back as two entries, so the size counts boxes and not
  // bytes.
  EXPECT_EQ(out.boxList.size(), 2u);
}

}  // namespace
}  // namespace dvr
