// The defaults table field by field, and the installation defaults file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "drives/test_root.h"
#include "settings/install_defaults.h"
#include "settings/setup_defaults.h"

namespace dvr {
namespace {

using Bytes = std::map<size_t, uint8_t>;  // offset -> expected byte

// Lists the padding zeros as expected bytes too. With the 0x5A fill an unlisted byte must stay
// 0x5A, so the zeros written after the text have to be named.
void PutText(Bytes& b, size_t at, const char* text, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = i < std::strlen(text) ? text[i] : 0;
}

Bytes CameraDefaults(int k) {
  Bytes b{{3, 1},   {4, 1},    {6, 2},   {7, 20},   {571, 0xD8}, {572, 96},
          {576, 10}, {577, 8}, {648, 6}, {655, 1}, {656, 127},  {657, 90}};
  // Cameras 0 to 3 expect 1 to 4 at byte 304. From camera 4 on the byte is not listed, so it must
  // keep the fill value.
  if (k < 4) b[304] = static_cast<uint8_t>(k + 1);
  return b;
}

Bytes AccountRow0() {
  Bytes b;
  PutText(b, 0, "kwaxo", 16);
  PutText(b, 16, "kwaxo", 16);
  PutText(b, 32, "pemb", 16);
  PutText(b, 48, "pemb", 16);
  PutText(b, 64, "Administrator", 16);
  return b;
}

Bytes CommunicationDefaults() {
  Bytes b{{1, 11}, {2, 4}, {4, 2}, {5, 2}};
  PutText(b, 6, "ATZ", 16);
  return b;
}

// Each byte of the record: the default where the table names one, else `other`.
void ExpectRecord(const void* record, size_t size, const Bytes& defaults, uint8_t other,
                  const std::string& what) {
  const uint8_t* p = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < size; ++i) {
    auto it = defaults.find(i);
    uint8_t want = it != defaults.end() ? it->second : other;
    // A failed ASSERT leaves only this helper, so each record reports its first wrong byte and
    // CheckDefaults still goes on to the next record.
    ASSERT_EQ(p[i], want) << what << " byte " << i;
  }
}

void CheckDefaults(uint8_t other) {
  auto r = std::make_unique<SetupRecords>();
  // Fills the records before the defaults are set, so that a byte the defaults don't write can be
  // recognised by its fill value.
  std::memset(static_cast<void*>(r.get()), other, sizeof *r);
  SetDefaultSetupInfo(*r, FactoryInstallDefaults());

  ExpectRecord(&r->common, sizeof r->common, {{32, 1}}, other, "CommonInfo");
  for (int k = 0; k < kCameraCount; ++k)
    ExpectRecord(&r->camera[k], sizeof(CameraInfo), CameraDefaults(k), other,
                 "CameraInfo " + std::to_string(k));
  ExpectRecord(&r->account[0], sizeof(AccountInfo), AccountRow0(), other, "AccountInfo row 0");
  for (int i = 1; i < kAccountRows; ++i)
    ExpectRecord(&r->account[i], sizeof(AccountInfo), {}, other, "AccountInfo row " + std::to_string(i));
  for (int e = 0; e < kCommunicationEntries; ++e)
    ExpectRecord(&r->communication[e], sizeof(CommunicationInfo), CommunicationDefaults(), other,
                 "CommunicationInfo");
  // Numbers are stored low byte first: 0x65, 0xC3, 0, 0 from byte 108 is 0xC365, or 50021. The
  // high zero bytes are listed because they are written too.
  ExpectRecord(&r->backup, sizeof r->backup,
               {{108, 0x65}, {109, 0xC3}, {110, 0}, {111, 0}, {112, 0xFF}, {113, 0}, {114, 0},
                {115, 0}, {116, 0xFF}, {117, 0}, {118, 0}, {119, 0}},
               other, "BackupInfo");
  ExpectRecord(&r->imagebox, sizeof r->imagebox, {}, other, "ImageboxInfo");
  ExpectRecord(&r->etc, sizeof r->etc, {}, other, "EtcInfo");
}

TEST(Defaults, TableFieldByFieldOnZeroedRecords) { CheckDefaults(0); }

// On zeroed records a stray write of zero would go unnoticed; the 0x5A fill exposes it.
TEST(Defaults, WriteOnlyTheirFieldsAndLeaveEveryOtherByte) { CheckDefaults(0x5A); }

TEST(InstallDefaults, CreatedPrivateWithFactoryAccountsThenReadFromTheFile) {
  testing::ScopedMachineRoot root;
  // Starts as an error, so the ok check below passes only if the load really sets the status.
  Status s = Status::Error("unset");
  InstallDefaults d = LoadInstallDefaults(root.path(), &s);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(d.adminId, "kwaxo");
  EXPECT_EQ(d.adminPassword, "kwaxo");
  EXPECT_EQ(d.adminName, "Administrator");
  EXPECT_EQ(d.userId, "pemb");
  EXPECT_EQ(d.userPassword, "pemb");

  const auto path = root.path() / kInstallDefaultsFile;
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. The file holds passwords, so only its owner may read or
  // write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An installer's own accounts replace the factory ones; a key left out keeps its factory value.
  std::ofstream(path) << "[Accounts]\r\nAdminId=chief\r\nAdminPassword=s3cret\r\n";
  // The temporary stream above is closed at the end of its statement, so the text is on file
  // before this load reads it.
  d = LoadInstallDefaults(root.path());
  EXPECT_EQ(d.adminId, "chief");
  EXPECT_EQ(d.adminPassword, "s3cret");
  EXPECT_EQ(d.userId, "pemb");
}

}  // namespace
}  // namespace dvr
