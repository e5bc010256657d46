// Site lists in the settings file, the LAN site dialog's entries and checks,
// and the connection information rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "profile/profile_file.h"
#include "viewer/conn_info_rows.h"
#include "viewer/lan_site_book.h"
#include "viewer/site_lists.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;

class SitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("client_sites_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = dir_ / "VelmarDvrSet.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static SelectedSite Lan(const std::string& host, uint16_t port, const std::string& id, const std::string& pw) {
    SelectedSite s;
    s.host = host;
    s.port = port;
    s.userId = id;
    s.password = pw;
    return s;
  }
  static SelectedSite Dial(const std::string& init, const std::string& phone, const std::string& id,
                           const std::string& pw) {
    SelectedSite s;
    s.initCommand = init;
    s.phone = phone;
    s.userId = id;
    s.password = pw;
    s.comPort = 2;
    s.baud = 12;
    s.dataBits = 4;
    s.parity = 2;
    s.stopBits = 0;
    s.flow = 1;
    return s;
  }
  std::vector<std::string> Hosts(const SiteLists& l) const {
    std::vector<std::string> h;
    for (int i = 0; i < l.count(kSiteLan); ++i) h.push_back(FieldText(l.lan(i).host));
    return h;
  }

  fs::path dir_, file_;
};

// Every list goes to the file without its passwords, and comes back so.
TEST_F(SitesTest, RoundTripKeepsNoPassword) {
  SiteLists l(file_);
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("10.0.0.7", 50021, "admin", "secret")));
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("ATZ", "0123 456-7", "isdn", "pw1")));
  ASSERT_TRUE(l.Remember(kSitePstn, Dial("ATX3", "555", "pstn", "pw2")));
  EXPECT_STREQ(l.lan(0).password, "secret");  // memory keeps it for this run

  ProfileFile f(file_);
  ClientLanInfo lan;
  ASSERT_TRUE(f.GetStruct("CLIENT_LAN", "Info0", &lan, sizeof lan));
  EXPECT_EQ(lan.port, 50021);
  EXPECT_STREQ(lan.host, "10.0.0.7");
  EXPECT_STREQ(lan.userId, "admin");
  for (const char* section : {"CLIENT_ISDN", "CLIENT_PSTN"}) {
    ClientDialInfo d;
    ASSERT_TRUE(f.GetStruct(section, "Info0", &d, sizeof d)) << section;
    EXPECT_EQ(std::string(d.password, 16), std::string(16, '\0')) << section;
    EXPECT_EQ(d.comPort, 1);
    EXPECT_EQ(d.baud, 12);
  }
  EXPECT_EQ(std::string(lan.password, 16), std::string(16, '\0'));
  EXPECT_EQ(f.GetString("CLIENT_LAN", "COUNT"), "1");

  SiteLists back(file_);
  back.Load();
  EXPECT_EQ(back.count(kSiteLan), 1);
  EXPECT_EQ(back.count(kSiteIsdn), 1);
  EXPECT_STREQ(back.lan(0).password, "");
  EXPECT_STREQ(back.dial(kSiteIsdn, 0).phone, "0123 456-7");
  EXPECT_STREQ(back.dial(kSitePstn, 0).password, "");
}

TEST_F(SitesTest, CountOutsideTheListIsClampedAndDamagedRecordsStayEmpty) {
  ProfileFile f(file_);
  ASSERT_TRUE(f.WriteString("CLIENT_LAN", "COUNT", "300"));
  ASSERT_TRUE(f.WriteString("CLIENT_ISDN", "COUNT", "-4"));
  ClientLanInfo r;
  r.port = 80;
  std::strcpy(r.host, "192.168.1.2");
  ASSERT_TRUE(f.WriteStruct("CLIENT_LAN", "Info224", &r, sizeof r));
  ASSERT_TRUE(f.WriteString("CLIENT_LAN", "Info0", "ZZZZ"));
  SiteLists l(file_);
  l.Load();
  EXPECT_EQ(l.count(kSiteLan), kSiteSlots);
  EXPECT_EQ(l.count(kSiteIsdn), 0);
  EXPECT_STREQ(l.lan(224).host, "192.168.1.2");
  EXPECT_STREQ(l.lan(0).host, "");
  // A full list takes no new site, but an old one is still updated.
  const Status full = l.Remember(kSiteLan, Lan("1.2.3.4", 1, "a", "b"));
  EXPECT_FALSE(full);
  EXPECT_NE(full.message().find("full"), std::string::npos);
  EXPECT_TRUE(l.Remember(kSiteLan, Lan("192.168.1.2", 80, "", "x")));
  EXPECT_EQ(l.count(kSiteLan), kSiteSlots);
}

TEST_F(SitesTest, RememberAndDeleteSequences) {
  SiteLists l(file_);
  int rec = -1;
  for (const char* h : {"a.example", "b.example", "c.example", "d.example", "e.example"})
    ASSERT_TRUE(l.Remember(kSiteLan, Lan(h, 50021, "admin", "pw"), &rec));
  EXPECT_EQ(rec, 4);
  // Another letter case with the same port updates the record (the ID takes
  // the new case); another port appends.
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("B.EXAMPLE", 50021, "ADMIN", "new"), &rec));
  EXPECT_EQ(rec, 1);
  EXPECT_STREQ(l.lan(1).userId, "ADMIN");
  EXPECT_STREQ(l.lan(1).password, "new");
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("b.example", 50023, "admin", "pw"), &rec));
  EXPECT_EQ(rec, 5);

  // Deleting record 2 moves the later ones down and clears the vacated slot.
  EXPECT_TRUE(l.Delete(kSiteLan, 2));
  EXPECT_EQ(Hosts(l), (std::vector<std::string>{"a.example", "b.example", "d.example", "e.example", "b.example"}));
  EXPECT_STREQ(l.lan(5).host, "");
  EXPECT_EQ(ProfileFile(file_).GetString("CLIENT_LAN", "COUNT"), "5");
  EXPECT_FALSE(ProfileFile(file_).GetString("CLIENT_LAN", "Info5"));
  // The moved record is found at its new place; nothing stays behind the count.
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("b.example", 50023, "admin", "pw"), &rec));
  EXPECT_EQ(rec, 4);
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("q.example", 1, "x", "y"), &rec));
  EXPECT_EQ(rec, 5);
  // Indexes outside the records delete nothing and write nothing.
  const auto before = fs::last_write_time(file_);
  for (int bad : {-1, 6, 224, 1000}) EXPECT_FALSE(l.Delete(kSiteLan, bad));
  EXPECT_EQ(fs::last_write_time(file_), before);
  EXPECT_EQ(l.count(kSiteLan), 6);

  // Dial-up sites: ID and password take no part; the number's case does.
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("ATZ", "0123", "one", "1"), &rec));
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("ATZ", "0123", "two", "2"), &rec));
  EXPECT_EQ(rec, 0);
  EXPECT_STREQ(l.dial(kSiteIsdn, 0).userId, "two");
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("atz", "0123", "two", "2"), &rec));
  EXPECT_EQ(rec, 1);
  // A long initialisation string is kept as its first nine characters.
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("AT&F1E0V1X4", "9", "", ""), &rec));
  EXPECT_STREQ(l.dial(kSiteIsdn, 2).initCommand, "AT&F1E0V1");
  ASSERT_TRUE(l.Remember(kSiteIsdn, Dial("AT&F1E0V1X4", "9", "", ""), &rec));
  EXPECT_EQ(rec, 2);
  EXPECT_TRUE(l.Delete(kSiteIsdn, 0));
  EXPECT_TRUE(l.Delete(kSiteIsdn, 0));
  EXPECT_TRUE(l.Delete(kSiteIsdn, 0));
  EXPECT_EQ(ProfileFile(file_).GetString("CLIENT_ISDN", "COUNT"), "0");
  EXPECT_TRUE(ProfileFile(file_).GetSection("CLIENT_ISDN").size() == 1);
}

TEST_F(SitesTest, ResolveLoadsTheRecordAndLooksNamesUp) {
  SiteLists l(file_);
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("10.1.2.3", 7000, "a", "b")));
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("camera.site", 7002, "c", "d")));
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("nowhere.site", 7004, "e", "f")));
  const HostResolver resolve = [](const std::string& n) -> std::optional<std::string> {
    if (n == "camera.site") return "192.0.2.9";
    return std::nullopt;
  };
  SelectedSite s;
  uint32_t kind = 0;
  ASSERT_TRUE(l.Resolve(kSiteLan, 0, resolve, &s, &kind));
  EXPECT_EQ(s.host, "10.1.2.3");
  EXPECT_EQ(s.port, 7000);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(s.selected, 1u);
  ASSERT_TRUE(l.Resolve(kSiteLan, 1, resolve, &s, &kind));
  EXPECT_EQ(s.host, "192.0.2.9");
  EXPECT_FALSE(l.Resolve(kSiteLan, 2, resolve, &s, &kind));
  EXPECT_EQ(s.host, "");
  EXPECT_EQ(s.port, 7002);  // the rest stays as it was
  EXPECT_FALSE(l.Resolve(kSiteLan, 3, resolve, &s, &kind));
}

// The dialog's entries follow the records: after a delete, Connect and Delete
// reach the record of the entry, not the one at its old position.
TEST_F(SitesTest, BookDeleteThenConnectReachesTheRightRecord) {
  SiteLists l(file_);
  for (const char* h : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) ASSERT_TRUE(l.Remember(kSiteLan, Lan(h, 50021, "admin", "")));
  LanSiteBook book;
  book.LoadFrom(l);
  ASSERT_EQ(book.BoxItems(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  // Typed again in another case: a second entry, one record.
  int rec = -1;
  ASSERT_TRUE(l.Remember(kSiteLan, Lan("10.0.0.2", 50021, "ADMIN", "pw"), &rec));
  EXPECT_EQ(rec, 1);
  LanSiteEntry typed;
  typed.host = "10.0.0.2";
  typed.userId = "ADMIN";
  typed.port = 50021;
  typed.listIndex = rec;
  typed.boxIndex = 3;
  typed.added = 1;
  book.Add(typed);
  EXPECT_EQ(book.FindSite("10.0.0.2", 50021, "ADMIN"), 3);
  EXPECT_EQ(book.FindSite("10.0.0.2", 50021, "admin"), 1);

  // Delete the first site: record 0 goes, the box is rebuilt from the records.
  ASSERT_FALSE(book.RecordConnected(0));
  ASSERT_TRUE(l.Delete(kSiteLan, 0));
  book.RecordDeleted(0, l);
  ASSERT_EQ(book.BoxItems(), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
  LanSiteEntry* e = book.ByBoxIndex(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->host, "10.0.0.3");
  EXPECT_EQ(e->listIndex, 1);
  EXPECT_STREQ(l.lan(e->listIndex).host, "10.0.0.3");
  // A connected entry keeps its record from being deleted.
  book.ByBoxIndex(0)->connected = 1;
  EXPECT_TRUE(book.RecordConnected(0));
}

TEST(LanChecks, InputTable) {
  const std::string s30(30, 'h'), s31(31, 'h');
  struct Case {
    std::string host, id, pw, port;
    int want;
  };
  const Case cases[] = {
      {"", "admin", "pw", "50021", 1},     {s31, "admin", "pw", "50021", 2}, {s30, "admin", "pw", "50021", 0},
      {"h", "", "pw", "50021", 3},         {"h", std::string(16, 'i'), "pw", "1", 4},
      {"h", std::string(15, 'i'), "pw", "1", 0}, {"h", "i", "", "1", 5},
      {"h", "i", std::string(16, 'p'), "1", 6}, {"h", "i", "p", "abc", 7}, {"h", "i", "p", "", 7},
      {"h", "i", "p", "0", 7},             {"h", "i", "p", "65535", 7},      {"h", "i", "p", "65534", 0},
      {"h", "i", "p", "9999999999", 7},    {"h", "i", "p", "-1", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckLanInput(c.host, c.id, c.pw, ParsePortText(c.port)), c.want) << c.host << "/" << c.port;
  EXPECT_EQ(LanDialogText(7), "Server port number is not valid");
}

TEST_F(SitesTest, InformationRowsKeepTheirRecord) {
  SiteLists l(file_);
  ASSERT_TRUE(l.Remember(kSitePstn, Dial("ATZ", "111", "", "")));
  ASSERT_TRUE(l.Remember(kSitePstn, Dial("ATZ", "", "", "")));  // no phone: no row
  ASSERT_TRUE(l.Remember(kSitePstn, Dial("", "333", "", "")));  // no init: no row
  SelectedSite odd = Dial("AT", "444", "", "");
  odd.baud = 40;  // outside the table
  odd.parity = 3;
  odd.stopBits = 1;
  ASSERT_TRUE(l.Remember(kSitePstn, odd));
  const auto rows = ConnInfoRows(l, kSitePstn);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].record, 0);
  EXPECT_EQ(rows[1].record, 3);
  EXPECT_EQ(rows[1].texts, (std::vector<std::string>{"  3", "COM  2", "?", "8", "Odd", "1.5", "H / W", "AT", "444"}));
  EXPECT_EQ(ConnInfoColumns(kSitePstn).size(), ConnInfoWidths(kSitePstn).size());
  // A right double click on the second row deletes record 3, not record 1.
  ASSERT_TRUE(l.Delete(kSitePstn, rows[1].record));
  EXPECT_EQ(ConnInfoRows(l, kSitePstn).size(), 1u);
  EXPECT_EQ(l.count(kSitePstn), 3);
  EXPECT_STREQ(l.dial(kSitePstn, 1).initCommand, "ATZ");

  ASSERT_TRUE(l.Remember(kSiteLan, Lan("10.9.8.7", 1, "a", "b")));
  const auto lan = ConnInfoRows(l, kSiteLan);
  ASSERT_EQ(lan.size(), 1u);
  EXPECT_EQ(lan[0].texts, (std::vector<std::string>{"  0", "10.9.8.7"}));
  EXPECT_EQ(ConnInfoColumns(kSiteLan), (std::vector<std::string>{"Count", "TCP/IP"}));
}

}  // namespace
}  // namespace dvr::client
