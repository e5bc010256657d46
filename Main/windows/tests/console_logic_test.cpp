/*
 * Checks the console's layout arithmetic, status texts, connection rows, panel decisions and
 * TV-out colour storage against fixed inputs and expected results. Layout and status tests call
 * free functions and compare what they return. The panel test hands its panels a FakeHost and
 * reads back what they asked of it. The connection test and the colour test each build up one
 * shared state, a byte table and an ini file, so their later expectations depend on the steps
 * before them and those steps cannot be reordered.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "drives/test_root.h"
#include "fake_host.h"
#include "net/records.h"
#include "profile/profile_file.h"
#include "testing/tool_output.h"
#include "windows/button_layout.h"
#include "windows/connect_list.h"
#include "windows/main_layout.h"
#include "windows/panel_windows.h"
#include "windows/tvout_colors.h"

namespace dvr::console {
namespace {

TEST(Layout, TableRecords) {
  struct Case {
    int n;
    ButtonLayoutRecord r;
  } cases[] = {
      {0, {792, 870, 596, 24, 24}},   {7, {740, 698, 730, 32, 12}},   {15, {731, 606, 698, 24, 24}},
      {20, {747, 516, 728, 24, 24}},  {23, {739, 606, 728, 24, 24}},  {26, {793, 100, 692, 24, 24}},
      {32, {790, 280, 692, 24, 24}},  {37, {774, 64, 39, 23, 17}},    {54, {773, 126, 94, 24, 24}},
      {57, {771, 252, 17, 42, 26}},   {61, {756, 32, 76, 16, 16}},    {62, {748, 291, 43, 42, 26}},
      {67, {799, 230, 222, 28, 28}},  {71, {798, 215, 232, 28, 28}},  {74, {798, 215, 232, 28, 28}},
  };
  for (const auto& c : cases) {
    // A failed lookup ends the test here, so r is compared only after GetRecord has reported
    // success. The comparison goes field by field through std::tie, and the number is printed to
    // show which row differs.
    ButtonLayoutRecord r{};
    ASSERT_TRUE(CButtonLayout::GetRecord(c.n, &r));
    EXPECT_EQ(std::tie(r.bitmap, r.x, r.y, r.width, r.height),
              std::tie(c.r.bitmap, c.r.x, c.r.y, c.r.width, c.r.height))
        << c.n;
  }
  // Number 74 is accepted above, so 75 and -1 are the first numbers outside the table on either
  // side; both must be refused.
  ButtonLayoutRecord r{};
  EXPECT_FALSE(CButtonLayout::GetRecord(75, &r));
  EXPECT_FALSE(CButtonLayout::GetRecord(-1, &r));
}

// Wide desktops are treated as several screens side by side, and the centre is that of the first
// one. The expected values fit a whole-number ratio: 3840 / 1080 gives 3, and 3840 / 3 / 2 = 640.
// In portrait the ratio would be 0, hence the case for it, and 0 x 0 must give the origin.
TEST(Layout, ScreenCentreAndWindows) {
  struct Case {
    int w, h;
    Point centre;
  } cases[] = {
      {1024, 768, {512, 384}}, {2048, 768, {512, 384}}, {1920, 1080, {960, 540}},
      {768, 1024, {384, 512}},  // portrait: no division by zero
      {0, 0, {0, 0}},           {3840, 1080, {640, 540}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenCentre(c.w, c.h), c.centre) << c.w << "x" << c.h;
  EXPECT_EQ(MainWindowRect(2048, 768), (Rect{0, 0, 1024, 768}));
  // Half of the space left over on each axis: (1024 - 300) / 2 = 362 and (768 - 112) / 2 = 328.
  EXPECT_EQ(CentredRect(1024, 768, 300, 112), (Rect{362, 328, 300, 112}));
  // The first flag wins the whole window. Without it the corner and width stay fixed, and the
  // second flag only adds 100 pixels of height.
  EXPECT_EQ(LiveViewRect(false, false, 1024, 768), (Rect{20, 20, 840, 630}));
  EXPECT_EQ(LiveViewRect(false, true, 1024, 768), (Rect{20, 20, 840, 730}));
  EXPECT_EQ(LiveViewRect(true, false, 1024, 768), (Rect{0, 0, 1024, 768}));
}

// The first flag overrides the other two. Otherwise 4 adds _LOX and the last flag adds _ZEP, in
// that order.
TEST(Layout, SkinFileNames) {
  EXPECT_EQ(MainSkinFileName(false, 4, true), "QUENT_WINDOW_MAIN_LOX_ZEP.bmp");
  EXPECT_EQ(MainSkinFileName(false, 4, false), "QUENT_WINDOW_MAIN_LOX.bmp");
  EXPECT_EQ(MainSkinFileName(false, 16, true), "QUENT_WINDOW_MAIN_ZEP.bmp");
  EXPECT_EQ(MainSkinFileName(false, 16, false), "QUENT_WINDOW_MAIN.bmp");
  EXPECT_EQ(MainSkinFileName(true, 4, true), "usb_main_win.BMP");
}

TEST(Layout, ControlPlaces) {
  auto at = [](const auto& places, MainControl c) { return places[static_cast<int>(c)]; };
  // cam and div count from 0, so cam(12) is the thirteenth camera button. Both rely on the
  // enumerators of a group being consecutive in MainControl.
  auto cam = [](int k) { return static_cast<MainControl>(static_cast<int>(MainControl::Camera1) + k); };
  auto div = [](int k) { return static_cast<MainControl>(static_cast<int>(MainControl::Division0) + k); };

  auto four = PlaceMainControls(false, 4, true);
  EXPECT_EQ(at(four, cam(0)).rect, (Rect{456, 698, 24, 24}));  // 60 pixels to the right
  EXPECT_EQ(at(four, cam(3)).rect, (Rect{546, 698, 24, 24}));
  EXPECT_FALSE(at(four, cam(4)).visible);
  EXPECT_FALSE(at(four, cam(15)).visible);
  EXPECT_TRUE(at(four, div(0)).visible);                       // 1 pane
  EXPECT_TRUE(at(four, div(1)).visible);                       // 4 panes
  for (int k = 2; k < 9; ++k) EXPECT_FALSE(at(four, div(k)).visible) << k;
  EXPECT_TRUE(at(four, MainControl::ColorSet).visible);
  EXPECT_FALSE(at(four, MainControl::Min).visible);

  auto sixteen = PlaceMainControls(false, 16, false);
  EXPECT_FALSE(at(sixteen, MainControl::ColorSet).visible);
  EXPECT_EQ(at(sixteen, cam(12)).rect, (Rect{516, 728, 24, 24}));
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(at(sixteen, div(k)).visible);
  EXPECT_EQ(at(sixteen, MainControl::UserInfo).rect, (Rect{788, 730, 32, 12}));

  auto usb = PlaceMainControls(true, 16, false);
  EXPECT_TRUE(at(usb, MainControl::Min).visible);
  EXPECT_EQ(at(usb, MainControl::SoundControl).rect, (Rect{880, 656, 24, 24}));
  EXPECT_EQ(at(usb, MainControl::UsbConnectList).rect, (Rect{940, 656, 24, 24}));
  EXPECT_FALSE(at(usb, cam(0)).visible);
  EXPECT_FALSE(at(usb, MainControl::ConnectList).visible);
  EXPECT_FALSE(at(usb, MainControl::BackupViewer).visible);
  EXPECT_EQ(PlaceGaugeAndList(true).boxGauge, (Rect{880, 626, 128, 24}));
  EXPECT_EQ(PlaceGaugeAndList(false).volume, (Rect{900, 596, 105, 24}));
}

TEST(Status, GaugeDateAndTime) {
  // The percentage is the used share, rounded down: 3 boxes with 1 free give 200 / 3 = 66. No
  // boxes, or more free than exist, must give 0 instead of a division by zero or an unsigned wrap.
  // In the last row 3999999999 * 100 does not fit 32 bits, so the product needs a wider type to
  // reach 99.
  struct Gauge {
    uint32_t boxes, free;
    int percent;
  } gauges[] = {{0, 0, 0}, {0, 7, 0}, {100, 0, 100}, {100, 100, 0}, {3, 1, 66}, {10, 12, 0},
                {4000000000u, 1, 99}};
  for (const auto& g : gauges) EXPECT_EQ(BoxGaugePercent(g.boxes, g.free), g.percent) << g.boxes << "/" << g.free;
  EXPECT_EQ(BoxGaugeText(42), " 42 %");

  // SYSTEMTIME puts the day of the week before the day, so the second 3 is Wednesday and 31 is the
  // date.
  SYSTEMTIME t{2004, 3, 3, 31, 7, 5, 9, 0};
  struct Date {
    int lang;
    const char* text;
  } dates[] = {{0, "31/03/2004 "}, {1, "2004-03-31 "}, {2, "2004-03-31 "}, {10, "2004-03-31 "},
               {5, "31.03.2004 "}, {8, "31.03.2004 "}, {12, "2004.03.31 "}, {6, "31/03/2004 "}};
  for (const auto& d : dates) EXPECT_EQ(FormatDate(d.lang, t), d.text) << d.lang;
  EXPECT_EQ(FormatTime(t), "07 : 05 : 09");
  EXPECT_EQ(FormatVersion(1, 2, 345), "1.2.345");
}

TEST(ConnectList, RowsAreNumberedAndReadWithinTheirFields) {
  std::vector<uint8_t> table(net::kConnListBytes, 0);
  // Writes one record into its slot as raw bytes. strncpy pads a short text with zeros but adds no
  // terminator to one that fills the field, which is what the slot 9 entry uses.
  auto put = [&](int slot, const char* id, const char* address) {
    net::ConnListInfo rec;
    rec.in_use = 1;
    std::strncpy(rec.login_id, id, sizeof rec.login_id);
    std::strncpy(rec.address, address, sizeof rec.address);
    std::memcpy(table.data() + slot * sizeof rec, &rec, sizeof rec);
  };
  EXPECT_TRUE(ConnectionRows(table).empty());
  put(0, "alice", "10.0.0.1");
  put(5, "bob", "10.0.0.5");
  put(9, "0123456789abcdef", "10.0.0.9");  // an ID that fills its field without a terminator
  // Rows are numbered by their order among the used slots: 0, 5 and 9 become 01, 02 and 03. The
  // shortened table further down ends one byte before slot 5 is complete, so only alice remains.
  auto rows = ConnectionRows(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].number, "01");
  EXPECT_EQ(rows[1].number, "02");
  EXPECT_EQ(rows[1].loginId, "bob");
  EXPECT_EQ(rows[2].number, "03");
  EXPECT_EQ(rows[2].loginId, "0123456789abcdef");
  EXPECT_EQ(rows[2].address, "10.0.0.9");
  // A table cut inside a record reads only the whole records.
  EXPECT_EQ(ConnectionRows(std::span(table).first(6 * sizeof(net::ConnListInfo) - 1)).size(), 1u);
  for (int i = 0; i < net::kSlotCount; ++i) put(i, "u", "1.2.3.4");
  EXPECT_EQ(ConnectionRows(table).size(), 63u);
  EXPECT_EQ(ConnectionRows(table).back().number, "63");
  // This PC's name gives the address line, on a machine whose own name no
  // hosts file or name service knows too.
  std::string line;
  ASSERT_TRUE(HostAddressLine(&line));
  EXPECT_EQ(line.rfind("Server IP : ", 0), 0u);
  EXPECT_EQ(HostAddress("10.1.2.3"), "10.1.2.3");
  // A name nothing resolves gives one of this PC's own addresses, as
  // `hostname -I` lists them (the loopback address when it lists none).
  if (dvr::testing::HaveTool("hostname")) {
    // The .invalid domain is reserved and never resolves, which forces the fallback to an own
    // address. Any listed address is accepted, because a PC can have several and their order is
    // not fixed.
    const std::string own = HostAddress("no-such-host.invalid");
    std::istringstream listed(dvr::testing::ToolOutput("hostname -I"));
    std::vector<std::string> addresses{std::istream_iterator<std::string>(listed), {}};
    if (addresses.empty()) EXPECT_EQ(own, "127.0.0.1");
    else EXPECT_NE(std::find(addresses.begin(), addresses.end(), own), addresses.end()) << own;
  }
  EXPECT_EQ(ConnectListColumns(0)[0].width, 40);
  EXPECT_EQ(ConnectListColumns(6)[0].width, 60);
}

TEST(Panels, ManualRecordAndShutdown) {
  FakeHost host;
  ManualRecordPanel manual(host, false);
  // The two toggles log 105 and then 106 and leave manual recording at 0. FakeHost starts manual
  // at -1, so the 0 also proves that the host was called.
  manual.OnToggle();
  manual.OnToggle();
  EXPECT_EQ(host.logCodes, (std::vector<int>{105, 106}));
  EXPECT_EQ(host.manual, 0);
  manual.OnDoubleClick();
  EXPECT_EQ(host.ptzPanel, 0);
  ManualRecordPanel withPtz(host, true);
  withPtz.OnDoubleClick();
  EXPECT_EQ(host.ptzPanel, 1);

  // Result 0 means the point lies on no choice. The two points at y = 80 share choice 3, while x =
  // 200 on the same height is already outside it.
  struct Hit {
    Point p;
    int choice;
  } hits[] = {{{50, 25}, 1}, {{140, 50}, 2}, {{60, 80}, 3}, {{40, 80}, 3}, {{200, 80}, 0}, {{140, 25}, 0}};
  for (const auto& h : hits) EXPECT_EQ(ShutdownPanel::HitTest(h.p), h.choice) << h.p.x << "," << h.p.y;

  ShutdownPanel shutdown(host);
  shutdown.Ok();  // nothing chosen: the console comes back
  EXPECT_EQ(host.endType, 0);
  // Choices count from 1 and the array from 0, so choice 2 turns off entry 1, the one already
  // chosen. Choose(7) below is out of range and must leave the choice alone.
  shutdown.Choose(2);
  EXPECT_EQ(shutdown.ChoiceEnabled(), (std::array<bool, 3>{true, false, true}));
  shutdown.Cancel();
  EXPECT_EQ(host.endType, 0);
  EXPECT_EQ(shutdown.choice(), 2);  // kept for the next time
  shutdown.Choose(7);
  EXPECT_EQ(shutdown.choice(), 2);
  shutdown.Ok();
  EXPECT_EQ(host.endType, 2);
  EXPECT_EQ(host.autoExcute, 0);
}

TEST(TvOutColours, CreatedWithDefaultsThenReadBack) {
  testing::ScopedMachineRoot root;
  std::filesystem::path path = ColourFilePath();
  CIniFile ini;
  // Collects each call as kind, camera and value, in call order. The first load makes 16 * 5 = 80
  // of them, camera by camera, with kinds running from 1 to 5: camera 3, kind 2 is entry 3 * 5 + 2
  // - 1 = 16.
  std::vector<std::tuple<int, int, int>> applied;
  auto apply = [&](int kind, int camera, uint8_t v) { applied.emplace_back(kind, camera, v); };
  ASSERT_FALSE(CIniFile::FileExists(path));
  LoadOrCreateTvOutColours(ini, path, apply);
  ASSERT_TRUE(CIniFile::FileExists(path));
  ASSERT_EQ(applied.size(), 80u);
  for (int camera = 0; camera < 16; ++camera)
    for (int kind = 1; kind <= 5; ++kind)
      EXPECT_EQ(applied[camera * 5 + kind - 1], std::make_tuple(kind, camera, ColourDefault(kind)));
  EXPECT_EQ(ProfileFile(path).GetString("ZEPCOLORCAM16", "SATURATIONU"), "88");

  // Cameras count from 0 here but from 1 in the section names, so camera 2 is ZEPCOLORCAM03, the
  // section the key is deleted from.
  WriteTvOutColor(ini, path, 1, -40, 2);
  WriteTvOutColor(ini, path, 2, -5, 2);
  WriteTvOutColor(ini, path, 9, 1, 2);  // no such kind
  ProfileFile(path).DeleteKey("ZEPCOLORCAM03", "HUE");
  TvOutColours c = ReadTvOutColors(ini, path, 2);
  EXPECT_EQ(static_cast<int8_t>(c.value[0]), -40);  // text read keeps the sign
  EXPECT_EQ(c.value[1], 0);                         // negative integer read gives 0
  EXPECT_EQ(c.value[2], 0);                         // missing key
  EXPECT_EQ(c.value[3], 88);
  applied.clear();
  // The file exists now, so this load must pass on the stored values and not the defaults. Entry
  // 10 is camera 2, kind 1, and -40 becomes 256 - 40 = 216.
  LoadOrCreateTvOutColours(ini, path, apply);
  EXPECT_EQ(applied[2 * 5], std::make_tuple(1, 2, 216));  // -40 as a byte

  char buf[9] = {};
  EXPECT_EQ(ini.ReadValue("ZEPCOLORCAM01", "CONTRAST", path, buf, sizeof buf), CIniFile::kSuccess);
  EXPECT_STREQ(buf, "42");
  EXPECT_EQ(ini.ReadValue("ZEPCOLORCAM01", "NOPE", path, buf, sizeof buf), CIniFile::kFailure);
  EXPECT_STREQ(buf, "ERROR");
  // Five characters back count as the default, whatever was stored; a text
  // cut to five by a small buffer as well.
  ASSERT_EQ(ini.WriteString("ZEPCOLORCAM01", "NOTE", "12345", path), CIniFile::kSuccess);
  EXPECT_EQ(ini.ReadValue("ZEPCOLORCAM01", "NOTE", path, buf, sizeof buf), CIniFile::kFailure);
  // Room for five characters and the terminator: "123456" comes back as "12345" and counts as a
  // failure, while the nine bytes of buf hold all six characters and succeed.
  char small[6] = {};
  ASSERT_EQ(ini.WriteString("ZEPCOLORCAM01", "LONG", "123456", path), CIniFile::kSuccess);
  EXPECT_EQ(ini.ReadValue("ZEPCOLORCAM01", "LONG", path, small, sizeof small), CIniFile::kFailure);
  EXPECT_EQ(ini.ReadValue("ZEPCOLORCAM01", "LONG", path, buf, sizeof buf), CIniFile::kSuccess);
  EXPECT_EQ(ini.ReadValue(nullptr, "X", path, buf, sizeof buf), CIniFile::kFailure);
  EXPECT_EQ(ini.WriteString(nullptr, nullptr, nullptr, path), CIniFile::kFailure);
}

}  // namespace
}  // namespace dvr::console
