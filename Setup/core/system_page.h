#pragma once
// The system page's logic: live view, restart, network and serial line,
// logging, I/O box and option fields of CommonInfo, EtcInfo, BackupInfo and
// CommunicationInfo, written at once; the server name, dynamic-DNS record
// and share flag kept in their own sections and written only when the host
// saves; the shares of the recording folders; the I/O box clock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/systemtime.h"
#include "board/dio_port.h"
#include "drive_list.h"
#include "profile/profile_file.h"
#include "settings/setup_records.h"

namespace dvr::setup {

class SystemPageHost {
 public:
  virtual ~SystemPageHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The video standard changed: the schedule page's rates follow.
  virtual void RefreshScheduleFrames() {}
  // The audio source changed: the audio page's rule runs.
  virtual void ApplyAudioSource() {}
};

// The checks that only copy their state into a CommonInfo byte.
enum class SystemCheck {
  CameraSwitching,  // 1028 -> +17
  ShowTitles,       // 1029 -> +8
  ShowNumbers,      // 1030 -> +9
  ShowEventIcon,    // 1031 -> +10
  Watchdog,         // 1049 -> +11
  AutoLock,         // 1053 -> +20
  ServerOn,         // 1055 -> +1
  Express,          // 1056 -> +34
  PasswordAtExit,   // 1057 -> +21
  OverlayDouble,    // 1059 -> +23
  MotionSound,      // 1060 -> +19
  AlarmPopup,       // 1061 -> +4
  SystemFlag,       // 1062 -> +3
  UsbBeep,          // 1283 -> +30
  UsbWatchdog,      // 1284 -> +31
};
uint8_t& CheckField(CommonInfo& c, SystemCheck check);

// The index combos that store their selection as it is.
enum class SystemCombo { SwitchInterval, RestartHour, RestartMinute, WatchdogValue, LockDelay };

inline constexpr std::array<uint8_t, 13> kLogKeepDays = {1, 2, 3, 4, 5, 6, 7, 14, 21, 28, 30, 60, 90};
inline constexpr uint32_t kMaxServerPort = 65534;  // the server listens on P and P + 1

// The combos' items (the serial combos in the order port, baud, data bits,
// stop bits, parity, flow).
std::vector<std::string> DivisionItems(bool four_cameras);
std::vector<std::string> NumberItems(int from, int to, const char* format);
std::vector<std::string> LogKeepItems(int language);
const std::array<std::vector<std::string>, 6>& SerialItems();

// The page's background: `name`, else `fallback` (none when empty). The USB
// capture box has its own large picture; with the I/O box open the page has
// a picture with the clock's place and no fallback.
struct SystemSkinFiles {
  std::string name, fallback;
};
SystemSkinFiles SystemSkin(int language, bool usb_box, bool dio_open);

class SystemPage {
 public:
  struct Services {
    std::filesystem::path settingsFile;  // the sections' file
    DriveProbe drives;
    std::filesystem::path net;           // Samba's net
    board::DioPort* dio = nullptr;       // the USB digital I/O box, when there is one
    Clock* clock = nullptr;
    int language = 0;
    bool usbBox = false;
    bool fourCameras = false;
  };
  SystemPage(SetupRecords& records, SystemPageHost& host, Services services);

  // Reads the two sections and the box clock (when the box is open).
  void Init();

  // Handlers.
  void OnCheck(SystemCheck check, bool on);
  void OnWeekday(int day, bool on);  // 0 = Sunday
  void OnFullScreen(bool on);
  void OnDivision(int index);
  void OnCombo(SystemCombo combo, int index);
  void OnVideoStandard(int index);
  void OnLine(int index);
  void OnSerial(int field, int index);  // 0 port .. 5 flow
  void OnAudioSource(int index);
  void OnLogging(bool on);
  void OnLogKeep(int index);
  // The port text; false (nothing stored) when it is above 65534.
  bool OnPortText(const std::string& text);
  // The registration check: clearing it zeroes the three texts.
  void OnDnsCheck(bool on);

  // What the widget shows.
  bool fullScreen() const { return records_.common.liveLayout > 9; }
  int divisionSelection() const;
  int logKeepSelection() const;
  bool logKeepEnabled() const { return records_.common.loggingOn != 0; }
  // The CommunicationInfo entry the serial combos show; none for a line past
  // the table (they stay empty and disabled).
  std::optional<int> serialEntry() const;
  bool serialEnabled() const;
  int serialSelection(int field) const;
  std::string portText() const;
  bool dnsEnabled() const { return dynDns_.DnsEnable != 0; }
  const DynDnsInfo& dynDns() const { return dynDns_; }
  const std::string& serverName() const { return serverName_; }
  bool shareEnabled() const { return shareEnabled_ != 0; }
  const SetupRecords& records() const { return records_; }
  // The record the two colour swatches edit (camera titles +116, numbers +112).
  BackupInfo* colourRecord() { return &records_.backup; }
  bool usbBox() const { return s_.usbBox; }

  // The I/O box clock: the time to show every second (none while the user
  // edits a picker); a picker edit; "USB Time Set" with the date of one
  // picker and the time of the other; the page hidden.
  bool boxOpen() const;
  std::optional<SYSTEMTIME> OnClockTimer();
  void OnPickerChanged() { clockEdited_ = true; }
  uint32_t OnUsbTimeSet(const SYSTEMTIME& date, const SYSTEMTIME& time);
  void OnHidden() { clockEdited_ = false; }
  bool clockEdited() const { return clockEdited_; }

  // The server-name and registration edits' texts, kept for the save.
  void OnServerNameEdit(const std::string& text) { serverEdit_ = text; }
  void OnDnsTextEdit(int field, const std::string& text);  // 0 text, 1 ID, 2 password
  // The share check's state, kept for the save.
  void OnShareCheck(bool on) { shareCheck_ = on; }

  // The host's save, in this order. The dynamic-DNS section and the share
  // flag where they were changed here, to be written in one update with the
  // records (so that all of it lands, or none); once it has landed,
  // SectionsSaved; then the shares, as saved.
  ProfileFile::Batch SectionChanges() const;
  void SectionsSaved();
  // The shares of the recording folders: made with sharing on; with it off,
  // removed where they exist (never made, nothing to remove). Returns what
  // could not be done, one line a share with what `net` said (empty when
  // all went well); an existing share counts as made.
  std::string ApplyNetworkShares();

 private:
  SetupRecords& records_;
  SystemPageHost& host_;
  Services s_;
  int shareEnabled_ = 0;
  std::string serverName_;
  DynDnsInfo dynDns_{};
  DynDnsInfo dnsInFile_{};  // as read or last written: a save writes only a change
  bool clockEdited_ = false;
  std::string serverEdit_;
  std::array<std::string, 3> dnsEdits_;
  bool shareCheck_ = false;
};

}  // namespace dvr::setup
