// Settings the server reads, and the registration address it builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "dyndns.h"
#include "profile/profile_file.h"
#include "server_settings.h"
#include "testing/temp_folder.h"

namespace dvr::server {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = dvr::testing::NewTempFolder("server_settings");
    file_ = dir_ / "VelmarDvrSet.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void WritePort(uint32_t port) {
    uint8_t backup[800] = {};
    std::memcpy(backup + 108, &port, 4);
    ASSERT_TRUE(ProfileFile(file_).WriteStruct("SetupInfo", "BackupInfo", backup, sizeof(backup)).ok());
  }
  fs::path dir_, file_;
};

TEST_F(SettingsTest, PortFromBackupInfo) {
  ServerSettings s;
  ASSERT_TRUE(LoadServerSettings(file_, &s).ok());  // no file at all
  EXPECT_EQ(s.port, kDefaultPort);
  EXPECT_TRUE(s.ntsc);
  struct Case {
    uint32_t stored;
    bool ok;
    uint32_t port;
  } cases[] = {{0, true, 50021}, {6000, true, 6000}, {65534, true, 65534}, {65535, false, 0}, {70000, false, 0}};
  for (const Case& c : cases) {
    WritePort(c.stored);
    EXPECT_EQ(LoadServerSettings(file_, &s).ok(), c.ok) << c.stored;
    if (c.ok) {
      EXPECT_EQ(s.port, c.port);
    }
  }
}

TEST_F(SettingsTest, CamerasAccountsAndNames) {
  std::vector<uint8_t> cams(16 * 678, 0);
  cams[5 * 678 + 6] = 1;
  cams[5 * 678 + 7] = 20;
  std::memset(&cams[5 * 678 + 176], 'x', 40);  // longer than a name field
  cams[5 * 678 + 649] = 1;
  cams[5 * 678 + 650] = 3;
  cams[5 * 678 + 652] = 1;
  std::vector<uint8_t> accounts(127 * 80, 0);
  std::memcpy(&accounts[2 * 80], "boss", 4);
  std::memcpy(&accounts[2 * 80 + 16], "secret", 6);
  uint8_t common[35] = {};
  common[16] = 1;  // PAL
  ProfileFile f(file_);
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CameraInfo", cams.data(), cams.size()).ok());
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "AccountInfo", accounts.data(), accounts.size()).ok());
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CommonInfo", common, sizeof(common)).ok());
  ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "SERVERNAME", "Depot").ok());
  ServerSettings s;
  ASSERT_TRUE(LoadServerSettings(file_, &s).ok());
  EXPECT_FALSE(s.ntsc);
  EXPECT_EQ(s.cameras[5].size_index, 1);
  EXPECT_EQ(s.cameras[5].quality, 20);
  EXPECT_EQ(s.cameras[5].audio_rate, 3);
  EXPECT_EQ(s.cameras[5].codec, 1);
  EXPECT_EQ(std::string(s.cameras[5].title), std::string(31, 'x'));
  EXPECT_STREQ(s.accounts.id[2], "boss");
  EXPECT_STREQ(s.accounts.password[2], "secret");
  EXPECT_EQ(ReadServerName(file_), "Depot");
}

TEST(DynDns, ValuesArePercentEncodedAndOnlyHttpsIsUsed) {
  DynDnsSettings d;
  d.enable = true;
  d.id = "my site&x=1";
  d.password = "p@ss/w#rd";
  d.service = "https://dns.example.net/";
  EXPECT_EQ(DynDnsUrl(d), "https://dns.example.net/service/snd_ip.asp?M_ID=my%20site%26x%3D1&M_PWD=p%40ss%2Fw%23rd");
  d.service = "http://dns.example.net";
  EXPECT_EQ(DynDnsUrl(d), "");
  std::string log;
  RegisterDynDns(d, [&](const std::string& s) { log += s; });
  EXPECT_EQ(log.find("p@ss"), std::string::npos);
  EXPECT_EQ(log.find("dns.example"), std::string::npos);
}

}  // namespace
}  // namespace dvr::server

namespace dvr::server {
namespace {

// CommonInfo byte 5 chooses the dial-up entry: 1 ISDN (entry 0), 2 PSTN (entry 1).
TEST(ModemSettingsTest, TheChosenCommunicationEntry) {
  const std::filesystem::path dir = dvr::testing::NewTempFolder("server_modem_settings");
  const std::filesystem::path file = dir / "VelmarDvrSet.ini";
  uint8_t links[44] = {};
  const uint8_t isdn[6] = {1, 6, 4, 0, 2, 1};
  const uint8_t pstn[6] = {4, 10, 3, 2, 1, 2};
  std::memcpy(links, isdn, 6);
  std::memcpy(links + 6, "ATZ", 3);
  std::memcpy(links + 22, pstn, 6);
  std::memset(links + 28, 'A', 16);  // a text filling its field
  ASSERT_TRUE(ProfileFile(file).WriteStruct("SetupInfo", "CommunicationInfo", links, sizeof links).ok());
  for (uint8_t line : {0, 1, 2}) {
    uint8_t common[35] = {};
    common[5] = line;
    ASSERT_TRUE(ProfileFile(file).WriteStruct("SetupInfo", "CommonInfo", common, sizeof common).ok());
    ServerSettings s;
    ASSERT_TRUE(LoadServerSettings(file, &s).ok());
    EXPECT_EQ(s.connection_type, line);
    if (line == 1) {
      EXPECT_EQ(s.modem.port, 1);
      EXPECT_EQ(s.modem.speed, 6);
      EXPECT_EQ(s.modem.init, "ATZ");
    } else if (line == 2) {
      EXPECT_EQ(s.modem.port, 4);
      EXPECT_EQ(s.modem.speed, 10);
      EXPECT_EQ(s.modem.data_bits, 3);
      EXPECT_EQ(s.modem.stop_bits, 2);
      EXPECT_EQ(s.modem.parity, 1);
      EXPECT_EQ(s.modem.init, std::string(16, 'A'));
    } else {
      EXPECT_TRUE(s.modem.init.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvr::server
