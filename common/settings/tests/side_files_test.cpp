// PTZINFO.INI, the system page's sections, the live volume and "Channel".
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "drives/test_root.h"
#include "profile/profile_file.h"
#include "registry/registry.h"
#include "settings/channel_value.h"
#include "settings/ptz_info.h"
#include "settings/system_sections.h"
#include "settings/text_field.h"

namespace dvr {
namespace {

// Copies a packed field so that the check does not bind a reference to it.
template <typename T>
T Copied(T v) {
  return v;
}

namespace fs = std::filesystem;

// Both files live in drives/C under the test's own root, and the tests open them by their real
// paths through ProfileFile.
class SideFilesTest : public ::testing::Test {
 protected:
  fs::path Ptz() const { return root_.path() / "drives" / "C" / kPtzInfoFileName; }
  fs::path Settings() const { return root_.path() / "drives" / "C" / "VelmarDvrSet.ini"; }
  testing::ScopedMachineRoot root_;
};

// With no file present, LoadPtzInfo creates one with the flag key and a zero for every camera key,
// and hands back a table with all cameras off.
TEST_F(SideFilesTest, PtzFirstStartWritesTheZeroFile) {
  ProfileFile file(Ptz());
  PtzTable t;
  // The filler makes sure that the zeros checked below were put there by the load.
  std::memset(t, 0x77, sizeof t);
  PtzLoadResult r = LoadPtzInfo(file, t);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_TRUE(r.created);
  EXPECT_EQ(file.GetString("ENABLE", "FILEEXISTFLAG"), "1");
  int keys = 0;
  for (int c = 1; c <= 16; ++c)
    for (auto& [k, v] : file.GetSection(PtzSection(c))) {
      EXPECT_EQ(v, "0") << c << " " << k;
      ++keys;
    }
  // 16 cameras with 7 keys each make 112.
  EXPECT_EQ(keys, 112);
  for (const PtzCameraInfo& p : t) EXPECT_EQ(p.enable, 0);

  r = LoadPtzInfo(file, t);  // the zero file reads back: every camera off, none refused
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(r.turnedOff.empty());
}

// Each case spoils at most one key of an otherwise good camera 1. The neighbouring values fix the
// limits: model 49 is accepted and 50 is not, and ports run from 1 to 16. An empty value counts
// like a missing key.
TEST_F(SideFilesTest, PtzMissingKeyOrOutOfRangeValueMeansOff) {
  struct Case {
    const char* name;
    // A bare key name leaves that key out, KEY=value replaces its good value, and an empty body
    // changes nothing.
    const char* body;  // keys of section NO.01 after the good ones are overridden
    bool on;
  } cases[] = {
      {"valid", "", true},
      {"missing ENABLE", "ENABLE", false},
      {"missing MODEL", "MODEL", false},
      {"missing TILTSPEED", "TILTSPEED", false},
      {"empty MODEL", "MODEL=", false},
      {"MODEL 49", "MODEL=49", true},
      {"MODEL 50", "MODEL=50", false},
      {"MODEL -1", "MODEL=-1", false},
      {"COMPORTNUM 0", "COMPORTNUM=0", false},
      {"COMPORTNUM 16", "COMPORTNUM=16", true},
      {"COMPORTNUM 17", "COMPORTNUM=17", false},
  };
  for (const Case& tc : cases) {
    std::string keys[7][2] = {{"ENABLE", "1"},     {"MODEL", "6"},          {"BAUDRATE", "2400"},
                              {"COMPORTNUM", "3"}, {"CAMERAADDRESS", "1"}, {"PANSPEED", "800"},
                              {"TILTSPEED", "70000"}};
    std::string text = "[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.01]\r\n";
    std::string over = tc.body;
    // Without an equals sign find returns npos and substr keeps the whole text, so both "MODEL"
    // and "MODEL=50" give the key MODEL.
    std::string over_key = over.substr(0, over.find('='));
    for (auto& kv : keys) {
      if (!over.empty() && kv[0] == over_key) {
        if (over.find('=') == std::string::npos) continue;  // key left out
        text += over + "\r\n";
      } else {
        text += kv[0] + "=" + kv[1] + "\r\n";
      }
    }
    // The temporary stream closes at the end of this statement, so the text is on file before
    // ProfileFile reads it.
    std::ofstream(Ptz(), std::ios::trunc) << text;
    ProfileFile file(Ptz());
    PtzTable t;
    PtzLoadResult r = LoadPtzInfo(file, t);
    EXPECT_EQ(t[0].enable != 0, tc.on) << tc.name;
    // turnedOff holds camera numbers counted from 1. The file has no sections for cameras 2 to 16,
    // so the list may name those; only a 1 at its front means that camera 1 was refused.
    EXPECT_EQ(r.turnedOff.empty() || r.turnedOff[0] != 1, tc.on) << tc.name;
    // A refused camera loses its whole record, not just its enable flag: the good MODEL=6 must not
    // remain when another key is bad.
    if (!tc.on) {
      EXPECT_EQ(Copied(t[0].model), 0) << tc.name;
      EXPECT_EQ(t[0].comPort, 0) << tc.name;
    }
    if (std::string(tc.name) == "valid") {
      EXPECT_EQ(Copied(t[0].model), 6);
      EXPECT_EQ(Copied(t[0].baudRate), 2400);
      EXPECT_EQ(t[0].comPort, 3);
      EXPECT_EQ(Copied(t[0].panSpeed), 800);
      // 70000 does not fit in 16 bits and becomes 70000 - 65536 = 4464, without turning the camera
      // off.
      EXPECT_EQ(Copied(t[0].tiltSpeed), 70000 & 0xFFFF);  // cut to the field's width
    }
  }
}

// Port 0 is refused only for an enabled camera. A disabled one is read as valid and keeps its
// model and baud rate.
TEST_F(SideFilesTest, PtzDisabledCameraWithoutPortIsKept) {
  std::ofstream(Ptz()) << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.02]\r\nENABLE=0\r\nMODEL=5\r\n"
                          "BAUDRATE=9600\r\nCOMPORTNUM=0\r\nCAMERAADDRESS=0\r\nPANSPEED=0\r\nTILTSPEED=0\r\n";
  ProfileFile file(Ptz());
  PtzCameraInfo p{};
  EXPECT_TRUE(ReadPtzCamera(file, 2, p));
  EXPECT_EQ(Copied(p.model), 5);
  EXPECT_EQ(Copied(p.baudRate), 9600);
}

TEST_F(SideFilesTest, PtzSaveWritesDecimalKeysThatReadBack) {
  ProfileFile file(Ptz());
  PtzTable t;
  // Loading first creates the file and zeroes the table, so the other 15 cameras are saved as
  // valid, disabled records.
  ASSERT_TRUE(LoadPtzInfo(file, t).status.ok());
  // Table index 15 is camera 16, stored in section NO.16.
  t[15] = PtzCameraInfo{};
  t[15].enable = 1;
  t[15].model = 47;
  t[15].baudRate = 19200;
  t[15].comPort = 16;
  t[15].address = 200;
  t[15].panSpeed = 800;
  t[15].tiltSpeed = 622;
  ASSERT_TRUE(SavePtzInfo(file, t).ok());
  EXPECT_EQ(file.GetString("NO.16", "CAMERAADDRESS"), "200");
  EXPECT_EQ(file.GetString("NO.16", "TILTSPEED"), "622");
  PtzTable back;
  PtzLoadResult r = LoadPtzInfo(file, back);
  EXPECT_TRUE(r.turnedOff.empty());
  // Comparing whole records catches a field that was saved or read wrongly even if no check names
  // it.
  EXPECT_EQ(std::memcmp(&back[15], &t[15], sizeof(PtzCameraInfo)), 0);

  // A file removed while the program runs is saved whole again: the next
  // start reads the records instead of writing zeros over them.
  fs::remove(Ptz());
  ProfileFile again(Ptz());
  ASSERT_TRUE(SavePtzInfo(again, t).ok());
  EXPECT_EQ(again.GetString("ENABLE", "FILEEXISTFLAG"), "1");
  // Had the save left out the flag key, this load would take the file for a first start and
  // overwrite the cameras with zeros.
  r = LoadPtzInfo(again, back);
  EXPECT_FALSE(r.created);
  EXPECT_EQ(back[15].model, 47);
}

TEST_F(SideFilesTest, ShareAndDynDnsSections) {
  ProfileFile file(Settings());
  DynDnsInfo info;
  // A failed read must clear the record, and the filler shows whether it did.
  std::memset(&info, 0x33, sizeof info);
  EXPECT_EQ(ReadShareEnabled(file), 0);
  EXPECT_EQ(ReadServerName(file), "");
  EXPECT_FALSE(ReadDynDnsInfo(file, info));
  EXPECT_EQ(info.DnsEnable, 0);
  EXPECT_EQ(info.password[63], 0);

  ASSERT_TRUE(WriteShareEnabled(file, true).ok());
  EXPECT_EQ(file.GetString("SETUP_SHARE", "Enable"), "1");
  EXPECT_EQ(ReadShareEnabled(file), 1);

  DynDnsInfo off = MakeDynDnsInfo(false, "a", "b", "c");
  // The OR is zero only if all three texts are empty: a disabled record drops the texts it was
  // given.
  EXPECT_EQ(off.text[0] | off.id[0] | off.password[0], 0);
  DynDnsInfo on = MakeDynDnsInfo(true, "host", std::string(80, 'i'), "pw");
  // The 80 characters are cut to 63, which leaves room for the terminator.
  EXPECT_EQ(ReadText(on.id).size(), 63u);
  // The service address is set by hand; the system page's save keeps it.
  EXPECT_EQ(ReadDynDnsService(file), "");
  ASSERT_TRUE(file.WriteString("SETUP_DYNDNSINFO", "SERVICEURL", "https://dns.example.net").ok());
  ASSERT_TRUE(WriteDynDnsSection(file, std::string(70, 'n'), on).ok());
  EXPECT_EQ(ReadDynDnsService(file), "https://dns.example.net");
  EXPECT_EQ(ReadServerName(file), std::string(63, 'n'));
  ASSERT_TRUE(ReadDynDnsInfo(file, info));
  // The record goes through its text form in the INFO key and must come back with the same bytes.
  EXPECT_EQ(std::memcmp(&info, &on, sizeof info), 0);

  // A damaged value reads as an all-zero record.
  std::string hex = *file.GetString("SETUP_DYNDNSINFO", "INFO");
  // Swapping the last digit for another valid one keeps the length and the form of the text, so
  // only a check of the content can notice the damage.
  hex.back() = hex.back() == '0' ? '1' : '0';
  ASSERT_TRUE(file.WriteString("SETUP_DYNDNSINFO", "INFO", hex).ok());
  EXPECT_FALSE(ReadDynDnsInfo(file, info));
  EXPECT_EQ(info.DnsEnable, 0);
}

// A missing or zero volume reads as 22, and a value above 31 reads as 31.
TEST_F(SideFilesTest, LiveVolume) {
  ProfileFile file(Settings());
  EXPECT_EQ(LiveVolumeSection(3), "MAIN_AUDIOCH03");
  EXPECT_EQ(ReadLiveVolume(file, 3), 22);
  struct {
    int stored, read;
  } cases[] = {{0, 22}, {15, 15}, {31, 31}, {99, 31}};
  for (auto c : cases) {
    ASSERT_TRUE(WriteLiveVolume(file, 3, c.stored).ok());
    EXPECT_EQ(ReadLiveVolume(file, 3), c.read) << c.stored;
  }
  // The limit is applied on reading only; the file keeps the 99 that was written.
  EXPECT_EQ(file.GetString("MAIN_AUDIOCH03", "LiveVolume"), "99");
}

TEST_F(SideFilesTest, ChannelFourStaysEverythingElseBecomesSixteen) {
  struct {
    std::optional<uint32_t> stored;
    uint32_t result;
  } cases[] = {{std::nullopt, 16}, {4, 4}, {8, 16}, {16, 16}, {0, 16}};
  for (auto c : cases) {
    // Removes the value left by the previous case, so that the case without a stored value really
    // starts with none.
    RegistryDeleteValue(kAppKey, kChannelValue);
    if (c.stored) {
      ASSERT_TRUE(RegistrySetDword(kAppKey, kChannelValue, *c.stored).ok());
    }
    // Starting from an error proves that ReadChannelValue sets the status itself.
    Status s = Status::Error("unset");
    EXPECT_EQ(ReadChannelValue(&s), c.result);
    EXPECT_TRUE(s.ok()) << s.message();
    // The corrected number is also written back: a stored 8 is 16 in the registry afterwards, and
    // a missing value is created.
    EXPECT_EQ(RegistryGetDword(kAppKey, kChannelValue), c.result);
  }
}

}  // namespace
}  // namespace dvr
