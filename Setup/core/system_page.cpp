/*
 * Turns the system page's control events into changes of the settings records, and holds back what
 * lives in separate file sections until the host saves. Record handlers write straight into
 * records_, and the selection getters read those bytes back, giving -1 where a stored value has no
 * matching item. Init fills the edit copies from the file. A save takes SectionChanges, writes the
 * batch, calls SectionsSaved and then ApplyNetworkShares, which acts on the flag as saved. The I/O
 * box clock goes directly to the box and touches no record.
 */
#include "system_page.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/director_services.h"
#include "lang/language.h"
#include "net_share.h"
#include "profile/profile_file.h"
#include "settings/system_sections.h"

namespace dvr::setup {

// The result refers into c, so an assignment through it changes the record itself; it is valid
// only as long as c is.
uint8_t& CheckField(CommonInfo& c, SystemCheck check) {
  switch (check) {
    case SystemCheck::CameraSwitching: return c.cameraSwitching;
    case SystemCheck::ShowTitles: return c.showTitles;
    case SystemCheck::ShowNumbers: return c.showCameraNumbers;
    case SystemCheck::ShowEventIcon: return c.showEventIcon;
    case SystemCheck::Watchdog: return c.watchdogOn;
    case SystemCheck::AutoLock: return c.autoLock;
    case SystemCheck::ServerOn: return c.serverOn;
    case SystemCheck::Express: return c.express;
    case SystemCheck::PasswordAtExit: return c.passwordAtExit;
    case SystemCheck::OverlayDouble: return c.overlayDouble;
    case SystemCheck::MotionSound: return c.motionSound;
    case SystemCheck::AlarmPopup: return c.alarmPopup;
    case SystemCheck::SystemFlag: return c.systemFlag;
    case SystemCheck::UsbBeep: return c.usbBeep;
    case SystemCheck::UsbWatchdog: return c.usbWatchdog;
  }
  // Reached only by a value outside the enumerators, since a reference has to be returned in any
  // case.
  return c.systemFlag;
}

// The short list is the start of the long one, so a stored index means the same division in both:
// index 1 is "4" either way.
std::vector<std::string> DivisionItems(bool four_cameras) {
  if (four_cameras) return {"1", "4"};
  return {"1", "4", "9", "16"};
}

// Both ends are included, so 4 to 8 gives five items, and from above to gives none. The format
// must take exactly one int; a text longer than 15 characters is cut.
std::vector<std::string> NumberItems(int from, int to, const char* format) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, i);
    out.emplace_back(buf);
  }
  return out;
}

// The items run parallel to kLogKeepDays, because OnLogKeep uses the combo's index there: item 7,
// "2Weeks", stores 14 days. A change to one list needs the same change in the other.
std::vector<std::string> LogKeepItems(int language) {
  if (language == 1)
    return {"1일", "2일", "3일", "4일", "5일", "6일", "1주", "2주", "3주", "4주", "1달", "2달", "3달"};
  return {"1Day",  "2Days",  "3Days",  "4Days",  "5Days",   "6Days",  "1Week",
          "2Weeks", "3Weeks", "4Weeks", "1Month", "2Months", "3Months"};
}

const std::array<std::vector<std::string>, 6>& SerialItems() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::array<std::vector<std::string>, 6> items = {
      NumberItems(1, 20, "COM%d"),
      {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200",
       "128000", "256000"},
      NumberItems(4, 8, "%d"),
      {"1", "1.5", "2"},
      {"Even", "Mark", "No parity", "Odd", "Space"},
      {"Xon / Xoff", "H / W", "Not"},
  };
  return items;
}

SystemSkinFiles SystemSkin(int language, bool usb_box, bool dio_open) {
  // Tested before dio_open, so the USB capture box keeps its own picture even while the I/O box is
  // open.
  if (usb_box) {
    const char* name = language == 1 ? "usb_kor_file_win.BMP" : language == 5 ? "usb_rus_file_win.BMP" : "usb_file_win.BMP";
    return {name, "usb_file_win.BMP"};
  }
  if (dio_open) return {lang::LanguageFileName(language, "APPLY_WIN_usb.bmp"), ""};
  return {lang::LanguageFileName(language, "APPLY_WIN.BMP"), "ENG_APPLY_WIN.BMP"};
}

// Records and host are held by reference and must outlive the page.
SystemPage::SystemPage(SetupRecords& records, SystemPageHost& host, Services services)
    : records_(records), host_(host), s_(std::move(services)) {}

void SystemPage::Init() {
  ProfileFile file(s_.settingsFile);
  serverName_ = ReadServerName(file);
  ReadDynDnsInfo(file, dynDns_);
  // The texts are shown as C strings: a damaged record without terminators stops at 63.
  dynDns_.text[63] = dynDns_.id[63] = dynDns_.password[63] = '\0';
  shareEnabled_ = ReadShareEnabled(file);
  clockEdited_ = false;
  serverEdit_ = serverName_;
  dnsEdits_ = {dynDns_.text, dynDns_.id, dynDns_.password};
  // The baseline that SectionChanges compares with. It is separate from dynDns_ because OnDnsCheck
  // alters dynDns_ at once, and a comparison with that would miss a change of the check.
  dnsInFile_ = dynDns_;
  shareCheck_ = shareEnabled_ != 0;
}

void SystemPage::OnDnsTextEdit(int field, const std::string& text) {
  if (field >= 0 && field < 3) dnsEdits_[size_t(field)] = text;
}

ProfileFile::Batch SystemPage::SectionChanges() const {
  // Only what was changed here is written: another program's copy stays.
  ProfileFile::Batch batch;
  const DynDnsInfo edited = MakeDynDnsInfo(dynDns_.DnsEnable != 0, dnsEdits_[0], dnsEdits_[1], dnsEdits_[2]);
  // The name is cut to the length that SectionsSaved keeps, so text past the limit does not count
  // as a change. Name and registration share one section call: a change in either writes both.
  if (serverEdit_.substr(0, kServerNameMax) != serverName_ || std::memcmp(&edited, &dnsInFile_, sizeof edited) != 0)
    SetDynDnsSection(batch, serverEdit_, edited);
  if ((shareEnabled_ != 0) != shareCheck_) SetShareEnabled(batch, shareCheck_);
  return batch;
}

// To be called only once the batch has landed: it moves the baselines, after which the same edits
// no longer count as changes. ApplyNetworkShares reads shareEnabled_, so it has to come after
// this.
void SystemPage::SectionsSaved() {
  serverName_ = serverEdit_.substr(0, kServerNameMax);
  dynDns_ = MakeDynDnsInfo(dynDns_.DnsEnable != 0, dnsEdits_[0], dnsEdits_[1], dnsEdits_[2]);
  dnsInFile_ = dynDns_;
  shareEnabled_ = shareCheck_ ? 1 : 0;
}

void SystemPage::OnCheck(SystemCheck check, bool on) { CheckField(records_.common, check) = on ? 1 : 0; }

void SystemPage::OnWeekday(int day, bool on) {
  if (day < 0 || day > 6) return;
  // One bit a day: day 3 is 8, so switching it on turns 1 into 9, and switching it off gives 1
  // again with the other days kept.
  const uint8_t bit = uint8_t(1u << day);
  records_.common.restartDays = on ? (records_.common.restartDays | bit) : (records_.common.restartDays & ~bit);
}

void SystemPage::OnFullScreen(bool on) {
  uint8_t& layout = records_.common.liveLayout;
  // The layout byte holds the division index in its ones digit and adds 10 for full screen. The
  // range tests make a repeated event harmless: 3 becomes 13, and a second "on" leaves 13.
  if (on && layout <= 9) layout = uint8_t(layout + 10);
  else if (!on && layout > 9) layout = uint8_t(layout - 10);
}

void SystemPage::OnDivision(int index) {
  uint8_t& layout = records_.common.liveLayout;
  // Replaces the ones digit and keeps the full-screen part: 12 with index 3 gives 12 - 2 + 3 = 13.
  layout = uint8_t(layout - layout % 10 + index);
}

int SystemPage::divisionSelection() const {
  const int i = records_.common.liveLayout % 10;
  // A stored index can exceed the short list: 3 (16 cameras) has no item on a four-camera machine
  // and shows no selection.
  return i < int(DivisionItems(s_.fourCameras).size()) ? i : -1;
}

void SystemPage::OnCombo(SystemCombo combo, int index) {
  CommonInfo& c = records_.common;
  const uint8_t v = uint8_t(index);
  switch (combo) {
    case SystemCombo::SwitchInterval: c.switchInterval = v; break;
    case SystemCombo::RestartHour: c.restartHour = v; break;
    case SystemCombo::RestartMinute: c.restartMinute = v; break;
    case SystemCombo::WatchdogValue: c.watchdogValue = v; break;
    case SystemCombo::LockDelay: c.lockDelay = v; break;
  }
}

void SystemPage::OnVideoStandard(int index) {
  // Choosing the same standard again must not make the host refresh the schedule page.
  if (index == records_.common.videoStandard) return;
  records_.common.videoStandard = uint8_t(index);
  host_.RefreshScheduleFrames();
}

std::optional<int> SystemPage::serialEntry() const {
  const int line = records_.common.networkLine;
  if (line > kCommunicationEntries) return std::nullopt;
  return line == 0 ? 0 : line - 1;
}

bool SystemPage::serialEnabled() const { return records_.common.networkLine != 0 && serialEntry().has_value(); }

int SystemPage::serialSelection(int field) const {
  auto entry = serialEntry();
  if (!entry || field < 0 || field > 5) return -1;
  // Reads six consecutive bytes starting at port, so the record's fields must stay adjacent and in
  // the order of SerialItems. OnSerial writes by the same layout.
  const uint8_t* bytes = &records_.communication[*entry].port;
  const int v = bytes[field];
  return v < int(SerialItems()[size_t(field)].size()) ? v : -1;
}

void SystemPage::OnLine(int index) { records_.common.networkLine = uint8_t(index); }

void SystemPage::OnSerial(int field, int index) {
  auto entry = serialEntry();
  if (!entry || field < 0 || field > 5) return;
  uint8_t* bytes = &records_.communication[*entry].port;
  bytes[field] = uint8_t(index);
}

void SystemPage::OnAudioSource(int index) {
  // On the USB capture box the source is 1 whatever the combo says; an unchanged source then
  // returns before the host's audio rule runs.
  const uint8_t v = s_.usbBox ? 1 : uint8_t(index);
  if (v == records_.common.audioSource) return;
  records_.common.audioSource = v;
  host_.ApplyAudioSource();
}

void SystemPage::OnLogging(bool on) { records_.common.loggingOn = on ? 1 : 0; }

void SystemPage::OnLogKeep(int index) {
  if (index >= 0 && index < int(kLogKeepDays.size())) records_.etc.logDays = kLogKeepDays[size_t(index)];
}

int SystemPage::logKeepSelection() const {
  for (size_t i = 0; i < kLogKeepDays.size(); ++i)
    if (kLogKeepDays[i] == records_.etc.logDays) return int(i);
  // A day count from the file that is not in the table, such as 10, selects nothing and stays
  // stored until the user picks an item.
  return -1;
}

bool SystemPage::OnPortText(const std::string& full) {
  // Leading blanks, an optional sign, then the leading digits of the first 127 characters.
  const std::string text = full.substr(0, 127);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + uint64_t(text[i] - '0');
    // Checked after each digit, so a long number is refused before it can overflow: value never
    // gets past 655349. The port stored earlier is kept.
    if (value > kMaxServerPort) return false;
  }
  // "-0" passes as 0, while "-5" is refused.
  if (negative && value != 0) return false;
  // Text without leading digits stores 0, and trailing text is ignored: "80abc" stores 80.
  records_.backup.serverPort = uint32_t(value);
  return true;
}

std::string SystemPage::portText() const {
  char buf[16];
  // Padded to five places, so 80 shows as three blanks and "80"; OnPortText skips those blanks
  // when the text comes back.
  std::snprintf(buf, sizeof buf, "%5ld", long(records_.backup.serverPort));
  return buf;
}

void SystemPage::OnDnsCheck(bool on) {
  dynDns_.DnsEnable = on ? 1 : 0;
  if (!on) {
    std::memset(dynDns_.text, 0, sizeof dynDns_.text);
    std::memset(dynDns_.id, 0, sizeof dynDns_.id);
    std::memset(dynDns_.password, 0, sizeof dynDns_.password);
  }
}

bool SystemPage::boxOpen() const { return s_.dio != nullptr && s_.dio->IsOpen(); }

std::optional<SYSTEMTIME> SystemPage::OnClockTimer() {
  if (clockEdited_ || !s_.dio || !s_.clock) return std::nullopt;
  return board::GetDioBoxClock(*s_.dio, *s_.clock);
}

uint32_t SystemPage::OnUsbTimeSet(const SYSTEMTIME& date, const SYSTEMTIME& time) {
  // Year, month, day and weekday come from the date picker; the time fields are then overwritten
  // from the other one.
  SYSTEMTIME t = date;
  t.wHour = time.wHour;
  t.wMinute = time.wMinute;
  t.wSecond = time.wSecond;
  t.wMilliseconds = time.wMilliseconds;
  // Cleared before the box is tried, so OnClockTimer may supply times again whatever the result.
  clockEdited_ = false;
  if (!s_.dio) return 1;
  return board::SetDioBoxClock(*s_.dio, t);
}

std::string SystemPage::ApplyNetworkShares() {
  CSetupDriveList list(s_.drives);
  list.Build();
  std::optional<CNetShare> share;  // made for the first drive: no drives, no calls
  std::string failed;
  for (int i = 0; i < list.count(); ++i) {
    const SetupDriveRow& row = list.rows()[size_t(i)];
    // Rows with a nonzero flag get no share call, neither to make nor to remove.
    if (row.flag != 0) continue;
    if (!share) share.emplace([this](const std::string& m) { host_.ShowMessage(m); }, s_.net);
    if (!share->usable()) break;  // said once ("DLL OPEN FAIL")
    // Derived from the drive's first character alone, so a later run with sharing off finds the
    // share made by an earlier one.
    const std::string name = ImageboxShareName(row.root[0]);
    // An existing share stays (and counts as made). Only a share that is
    // there is removed, so that none never made is reported missing.
    const char* undone = nullptr;
    if (shareEnabled_) {
      // Exists is asked only after Add has failed, which tells a share that was already there from
      // one that could not be made.
      if (!share->Add(std::string(row.root) + "Imagebox", name, "Imagebox Folder", true) && !share->Exists(name))
        undone = "made";
    } else if (share->Exists(name) && !share->Delete(name)) {
      undone = "removed";
    }
    if (undone)
      failed += "The network share \"" + name + "\" could not be " + undone + ": " + share->lastError() + "\n";
  }
  return failed;
}

}  // namespace dvr::setup
