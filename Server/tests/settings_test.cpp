// Settings the server reads, and the registration address it builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "dyndns.h"
#include "profile/profile_file.h"
#include "server_settings.h"
#include "settings/system_sections.h"
#include "testing/temp_folder.h"

namespace dvr::server {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder. The settings file does not exist until a test writes to it, so
// loading first shows the defaults.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = dvr::testing::NewTempFolder("server_settings");
    file_ = dir_ / "VelmarDvrSet.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Stores a BackupInfo block that is zero except for the port in bytes 108 to 111, replacing the
  // block of an earlier call.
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
    // A stored 0 stands for the default port. 65,534 is the highest value accepted and also the
    // last port with another valid port above it; 65,535 and 70,000 make the whole load fail.
    uint32_t port;
  } cases[] = {{0, true, 50021}, {6000, true, 6000}, {65534, true, 65534}, {65535, false, 0}, {70000, false, 0}};
  for (const Case& c : cases) {
    WritePort(c.stored);
    EXPECT_EQ(LoadServerSettings(file_, &s).ok(), c.ok) << c.stored;
    // After a failed load only the status is checked, since `s` is shared by all cases and says
    // nothing about the refused port.
    if (c.ok) {
      EXPECT_EQ(s.port, c.port);
    }
  }
}

TEST_F(SettingsTest, CamerasAccountsAndNames) {
  // Sixteen camera records of 678 bytes, addressed as camera * 678 + field offset. Camera 5 starts
  // at byte 3,390 and its title at 3,566.
  std::vector<uint8_t> cams(16 * 678, 0);
  cams[5 * 678 + 6] = 1;
  cams[5 * 678 + 7] = 20;
  std::memset(&cams[5 * 678 + 176], 'x', 40);  // longer than a name field
  // Ten three-byte characters and one more: the name field keeps whole characters only.
  for (int k = 0; k < 11; ++k) std::memcpy(&cams[6 * 678 + 176 + 3 * k], "\xED\x95\x9C", 3);
  cams[5 * 678 + 649] = 1;
  cams[5 * 678 + 650] = 3;
  cams[5 * 678 + 652] = 1;
  // 127 accounts of 80 bytes, the ID at offset 0 and the password at offset 16. Account 2 starts
  // at byte 160, and it must come back under the same number.
  std::vector<uint8_t> accounts(127 * 80, 0);
  std::memcpy(&accounts[2 * 80], "boss", 4);
  std::memcpy(&accounts[2 * 80 + 16], "secret", 6);
  uint8_t common[35] = {};
  common[16] = 1;  // PAL
  ProfileFile f(file_);
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CameraInfo", cams.data(), cams.size()).ok());
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "AccountInfo", accounts.data(), accounts.size()).ok());
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CommonInfo", common, sizeof(common)).ok());
  // The server name lives in another section and is fetched by ReadServerName, not by
  // LoadServerSettings.
  ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "SERVERNAME", "Depot").ok());
  ServerSettings s;
  ASSERT_TRUE(LoadServerSettings(file_, &s).ok());
  EXPECT_FALSE(s.ntsc);
  EXPECT_EQ(s.cameras[5].size_index, 1);
  EXPECT_EQ(s.cameras[5].quality, 20);
  EXPECT_EQ(s.cameras[5].audio_rate, 3);
  EXPECT_EQ(s.cameras[5].codec, 1);
  // Of the 40 stored characters 31 come back.
  EXPECT_EQ(std::string(s.cameras[5].title), std::string(31, 'x'));
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += "\xED\x95\x9C";
  // Ten characters take 30 bytes. The eleventh would need bytes 31 to 33, and with room for 31
  // only its first byte would fit, so it is dropped whole.
  EXPECT_EQ(std::string(s.cameras[6].title), ten);
  EXPECT_STREQ(s.accounts.id[2], "boss");
  EXPECT_STREQ(s.accounts.password[2], "secret");
  EXPECT_EQ(ReadServerName(file_), "Depot");
}

TEST(DynDns, ValuesArePercentEncodedAndOnlyHttpsIsUsed) {
  DynDnsSettings d;
  d.read = true;
  d.enable = 1;
  // Space, & and = would break the query apart if sent as they are; they must become %20, %26 and
  // %3D. The password does the same for @, / and #.
  d.id = "my site&x=1";
  d.password = "p@ss/w#rd";
  d.service = "https://dns.example.net/";
  // The slash that ends the service address must not be doubled before the path.
  EXPECT_EQ(DynDnsUrl(d), "https://dns.example.net/service/snd_ip.asp?M_ID=my%20site%26x%3D1&M_PWD=p%40ss%2Fw%23rd");
  d.service = "https://dns.example.net/dyn";
  // A path in the service address is kept in front of the fixed one.
  EXPECT_EQ(DynDnsUrl(d), "https://dns.example.net/dyn/service/snd_ip.asp?M_ID=my%20site%26x%3D1&M_PWD=p%40ss%2Fw%23rd");
  d.service = "http://dns.example.net";
  // An empty result is how a refused address shows.
  EXPECT_EQ(DynDnsUrl(d), "");
}

// The settings as Setup leaves them, and the service address set by hand.
TEST_F(SettingsTest, RegistrationRecordAndServiceAddress) {
  ProfileFile f(file_);
  ServerSettings s;
  ASSERT_TRUE(LoadServerSettings(file_, &s).ok());
  EXPECT_FALSE(s.dyndns.read);
  EXPECT_EQ(s.dyndns.enable, 0);
  ASSERT_TRUE(WriteDynDnsSection(f, "Depot", MakeDynDnsInfo(true, "depot.example.org", "site 7", "pw&1")).ok());
  // The blanks around the address are deliberate: the loaded value is expected without them, and
  // the https check depends on how the address begins.
  ASSERT_TRUE(f.WriteString("SETUP_DYNDNSINFO", "SERVICEURL", " https://dns.example.net ").ok());
  ASSERT_TRUE(LoadServerSettings(file_, &s).ok());
  EXPECT_TRUE(s.dyndns.read);
  EXPECT_EQ(s.dyndns.enable, 1);
  EXPECT_EQ(s.dyndns.id, "site 7");
  EXPECT_EQ(s.dyndns.password, "pw&1");
  EXPECT_EQ(s.dyndns.service, "https://dns.example.net");
  // The loaded values go straight into the URL builder, so stored text is encoded once, here and
  // not in the file: "pw&1" is read back as it is and becomes pw%261.
  EXPECT_EQ(DynDnsUrl(s.dyndns), "https://dns.example.net/service/snd_ip.asp?M_ID=site%207&M_PWD=pw%261");
}

// Registration that is on but has no https service address is said, with
// where the address is set; otherwise nothing is said.
TEST(DynDns, NoticeWhenOnWithoutAnAddress) {
  struct Case {
    bool read;
    uint8_t enable;
    const char* service;
    const char* says;  // nullptr: nothing
  } cases[] = {
      {false, 0, "", nullptr},
      {true, 0, "", nullptr},
      {true, 1, "https://dns.example.net", nullptr},
      {true, 2, "https://dns.example.net", nullptr},
      {true, 1, "", "no registration service address is set"},
      {true, 3, "", "no registration service address is set"},
      {true, 1, "http://dns.example.net", "is not an https address"},
      {true, 1, "dns.example.net", "is not an https address"},
  };
  // Cases with enable 1, 2 and 3 all count as on. Whether a notice appears then depends on the
  // service address alone, and one without a scheme is treated like an http one.
  for (const Case& c : cases) {
    DynDnsSettings d;
    d.read = c.read;
    d.enable = c.enable;
    d.id = "site7";
    d.password = "s3cret";
    d.service = c.service;
    const std::string notice = DynDnsNotice(d);
    if (!c.says) {
      EXPECT_EQ(notice, "") << c.service;
      continue;
    }
    EXPECT_NE(notice.find(c.says), std::string::npos) << notice;
    EXPECT_NE(notice.find("SERVICEURL in section [SETUP_DYNDNSINFO] of VelmarDvrSet.ini"), std::string::npos) << notice;
    // "example" is part of the host name, so the notice may say that the address is wrong but must
    // not quote it.
    for (const char* secret : {"site7", "s3cret", "example"}) EXPECT_EQ(notice.find(secret), std::string::npos) << notice;
  }
}

// The debug steps: the record read, then the request; neither the address
// nor the ID or password shows in them.
TEST(DynDns, StepsNeverShowTheAddressIdOrPassword) {
  DynDnsSettings d;
  std::string log;
  auto debug = [&](const std::string& s) { log += s; };
  RegisterDynDns(d, debug);
  // The whole log is compared, so with no record read, nothing may follow these two lines: no
  // request and no complaint about the address.
  EXPECT_EQ(log,
            "DDNS: enter SetDns\n"
            "SectionName:SETUP_DYNDNSINFO   KeyName:INFO   ReturnCode:0000   DynDnsInfo.DnsEnable:0000\n");
  d.read = true;
  d.enable = 1;
  d.id = "site7";
  d.password = "p@ss";
  d.service = "https://127.0.0.1:9";  // nothing listens: refused at once
  // Drops the first run's steps, so the next checks can only match what the second run logged.
  log.clear();
  RegisterDynDns(d, debug);
  EXPECT_NE(log.find("ReturnCode:0001   DynDnsInfo.DnsEnable:0001\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DDNS: request failed"), std::string::npos) << log;
  d.service = "http://127.0.0.1:9";
  // The log is not cleared before this run, so the search for secrets below covers both the failed
  // request and the refused address.
  RegisterDynDns(d, debug);
  EXPECT_NE(log.find("DDNS: no https service address"), std::string::npos) << log;
  // "p%40ss" is the password as it stands in the request URL; looking for it catches a log line
  // that quotes the URL.
  for (const char* secret : {"site7", "p@ss", "p%40ss", "127.0.0.1"}) EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

}  // namespace
}  // namespace dvr::server

namespace dvr::server {
namespace {

// CommonInfo byte 5 chooses the dial-up entry: 1 ISDN (entry 0), 2 PSTN (entry 1).
TEST(ModemSettingsTest, TheChosenCommunicationEntry) {
  const std::filesystem::path dir = dvr::testing::NewTempFolder("server_modem_settings");
  const std::filesystem::path file = dir / "VelmarDvrSet.ini";
  // Two entries of 22 bytes, each six number bytes and a 16-byte text: ISDN fills bytes 0 to 21
  // and PSTN bytes 22 to 43.
  uint8_t links[44] = {};
  const uint8_t isdn[6] = {1, 6, 4, 0, 2, 1};
  // The two entries differ in port (1 and 4) and speed (6 and 10), so reading the wrong one fails
  // the test.
  const uint8_t pstn[6] = {4, 10, 3, 2, 1, 2};
  std::memcpy(links, isdn, 6);
  std::memcpy(links + 6, "ATZ", 3);
  std::memcpy(links + 22, pstn, 6);
  // The text has no terminating zero and ends with the block, so its length must come from the
  // field size; all 16 characters are expected back.
  std::memset(links + 28, 'A', 16);  // a text filling its field
  ASSERT_TRUE(ProfileFile(file).WriteStruct("SetupInfo", "CommunicationInfo", links, sizeof links).ok());
  for (uint8_t line : {0, 1, 2}) {
    uint8_t common[35] = {};
    common[5] = line;
    ASSERT_TRUE(ProfileFile(file).WriteStruct("SetupInfo", "CommonInfo", common, sizeof common).ok());
    // Fresh for each line type, so an entry loaded in one round cannot pass for the result of the
    // next.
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
      // With type 0 neither entry is chosen, so the init text stays empty although both are in the
      // file.
      EXPECT_TRUE(s.modem.init.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvr::server
