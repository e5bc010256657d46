/*
 * Sets up a machine root the recorder can start from, and later reads back what was recorded
 * there. The two halves share no memory, only the files under that root: preparation gathers
 * everything in one set of setup records and saves it as its last step, and the summary begins
 * with the ring state in those settings. From there it follows the box list to each index file,
 * then adds the sound files and today's log. Formatting works on the finished summary alone and
 * touches no file.
 */
#include "demo_machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/install_defaults.h"
#include "settings/mdset_file.h"
#include "settings/setup_defaults.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"
#include "store/records.h"
#include "store/store_paths.h"

namespace dvr::tools {
namespace {

// Lets the file maker store its ring state in the setup records instead of writing the settings
// file itself. The new ring then reaches the disk with the other settings in the final save. It
// holds a reference, so the records must outlive it.
class RingInRecords final : public RingStateFile {
 public:
  explicit RingInRecords(ImageboxInfo& info) : info_(info) {}
  Status Save(const ImageboxInfo& info) override {
    info_ = info;
    return Status::Ok();
  }

 private:
  ImageboxInfo& info_;
};

// Returns as many bytes as could be read: fewer at the end of the file, none when it cannot be
// opened. Callers must therefore compare the size with what they asked for.
std::vector<uint8_t> ReadAt(const std::filesystem::path& p, uint64_t offset, size_t n) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> b(n);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

}  // namespace

Status PrepareDemoMachine(const DemoOptions& o) {
  std::error_code ec;
  std::filesystem::create_directories(WindowsFolder(), ec);
  for (char d : o.drives) std::filesystem::create_directories(DrivePath(d), ec);
  const SettingsLocation where = CurrentSettingsLocation("Main");

  auto records = std::make_unique<SetupRecords>();
  // Defaults come first because everything below overwrites selected fields only; called later,
  // this would undo them.
  SetDefaultSetupInfo(*records, FactoryInstallDefaults());
  // Keep a ring that is there already.
  {
    ProfileFile f(where.SettingsFile());
    ImageboxInfo old{};
    // Reading into a separate struct leaves the default ring untouched when the key cannot be
    // read. A ring found here also has a box count, which keeps the store from being made again
    // further down.
    if (f.GetStruct(kSetupSection, kImageboxInfoKey, &old, sizeof old)) records->imagebox = old;
  }
  CommonInfo& c = records->common;
  c.liveLayout = static_cast<uint8_t>(o.liveLayout);
  c.serverOn = o.server ? 1 : 0;
  c.videoStandard = 0;
  c.loggingOn = 1;
  c.showTitles = 1;
  c.showCameraNumbers = 0;
  c.showEventIcon = 1;
  c.cameraSwitching = 0;
  c.autoLock = 0;
  c.passwordAtExit = 0;
  c.restartDays = 0;
  // All sixteen records are filled, also those left disabled: with 4 cameras, indexes 0 to 3 are
  // enabled and the rest still get rates, a schedule and a title.
  for (int k = 0; k < 16; ++k) {
    CameraInfo& cam = records->camera[k];
    cam.enabled = k < o.cameras ? 1 : 0;
    cam.captureRate = static_cast<uint8_t>(o.captureRate);
    cam.recordRate = static_cast<uint8_t>(o.captureRate);
    cam.pictureSize = 2;  // 352 x 240
    cam.quality = 20;
    cam.preEventFrames = 1;
    cam.postEventFrames = 1;
    std::memset(cam.schedule, 1, sizeof cam.schedule);  // recording around the clock
    std::snprintf(cam.title, sizeof cam.title, "Camera %d", k + 1);
  }
  // Must follow the loop above, which gives every camera picture size 2. Camera numbers count from
  // 1, the records from 0, and a number outside 1-16 ends the preparation before anything is
  // saved.
  for (const DemoOptions::CameraLook& look : o.looks) {
    if (look.camera < 1 || look.camera > 16) return Status::Error("camera out of range: " + std::to_string(look.camera));
    CameraInfo& cam = records->camera[look.camera - 1];
    cam.codec = look.codec;
    cam.pictureSize = look.pictureSize;
  }
  c.audioSource = 0;  // the audio board
  for (size_t n = 0; n < o.audioCameras.size(); ++n) {
    const int k = o.audioCameras[n] - 1;
    if (k < 0 || k >= 16) return Status::Error("sound camera out of range: " + std::to_string(k + 1));
    // A sound camera that is not enabled is passed over without an error: with one camera and the
    // list 1, 2, only camera 1 gets sound.
    if (k >= o.cameras) continue;
    CameraInfo& cam = records->camera[k];
    cam.audioOn = 1;
    cam.audioRate = 0;  // 8000 Hz
    cam.audioTrigger = 10;
    // Replaces the round-the-clock value 1 set above. The place in the list decides, not the
    // camera number.
    if (n == 0) std::memset(cam.schedule, 4, sizeof cam.schedule);  // audio detection
  }
  std::memset(records->backup.schedule, 0, sizeof records->backup.schedule);
  if (o.serverPort != 0) records->backup.serverPort = o.serverPort;
  records->etc.logDays = 30;

  // The store, made by the store's preparation when there is none.
  if (records->imagebox.boxCount == 0) {
    DirectoryStorePaths paths(MachineRoot());
    RingInRecords ring(records->imagebox);
    CFileMaker maker(paths, ring);
    std::vector<DriveDesc> drives;
    // Drive C is described to the maker along with the recording drives, but its row gets no boxes
    // below.
    drives.push_back({'C', DriveType::Fixed, TotalBytes('C'), FreeBytes('C')});
    for (char d : o.drives) drives.push_back({d, DriveType::Fixed, TotalBytes(d), FreeBytes(d)});
    Status s = maker.Load(records->imagebox, drives);
    if (!s.ok()) return s;
    // The counts run parallel to the maker's rows, not to the drive list, so each row is matched
    // by its letter.
    std::vector<uint32_t> add(maker.rows().size(), 0);
    for (size_t r = 0; r < maker.rows().size(); ++r)
      if (maker.rows()[r].letter != 'C') add[r] = o.boxesPerDrive;
    // The maker reports the new ring through the object above, so the records carry it by the time
    // they are saved.
    s = maker.MakeBoxes(add);
    if (!s.ok()) return s;
  }
  const MDSetLoadResult md = LoadMDSetFile(where.MDSetFile(), records->mdset, where.workingFolder);
  if (md.kind == MDSetLoadKind::kFailed) return md.status;
  records->mdsetLoaded = true;
  // Saving comes last, so an error return from any earlier step leaves the setup records
  // unwritten.
  return SaveSetupInfo(*records, where);
}

// Gives one line for each of the first two sound cameras: the list 1, 2 yields "audio 1 tone 440
// 0.4" and "audio 2 noise 0.2". Further cameras are ignored, and an empty list gives an empty
// text.
std::string DemoScenario(const DemoOptions& o) {
  std::ostringstream out;
  for (size_t n = 0; n < o.audioCameras.size() && n < 2; ++n)
    out << "audio " << o.audioCameras[n] << (n == 0 ? " tone 440 0.4\n" : " noise 0.2\n");
  return out.str();
}

std::filesystem::path DemoScenarioPath() { return MachineRoot() / "demo-scenario.txt"; }

namespace {

// Sound file sets "A<box><camera><set>.BOX" in every drive's box folders.
void SummariseSound(StoreSummary* out) {
  // With an error code the iterators do not throw on opening: a folder that is absent simply
  // yields no entries.
  std::error_code ec;
  const std::filesystem::path drives = MachineRoot() / "drives";
  for (const auto& drive : std::filesystem::directory_iterator(drives, ec)) {
    const std::filesystem::path boxes = drive.path() / "Imagebox";
    if (!std::filesystem::is_directory(boxes, ec)) continue;
    for (const auto& box : std::filesystem::directory_iterator(boxes, ec)) {
      if (!box.is_directory(ec)) continue;
      for (const auto& f : std::filesystem::directory_iterator(box.path(), ec)) {
        const std::string name = f.path().filename().string();
        // The 15 characters are the letter, five for the box, two for the camera, three for the
        // set and four for the extension. A0000103000.BOX therefore belongs to camera index 3,
        // shown as camera 4.
        if (name.size() != 15 || (name[0] != 'A' && name[0] != 'a')) continue;
        std::string ext = name.substr(11);
        for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ext != ".BOX") continue;
        if (!std::isdigit(static_cast<unsigned char>(name[6])) || !std::isdigit(static_cast<unsigned char>(name[7])))
          continue;
        const int camera = (name[6] - '0') * 10 + (name[7] - '0');
        if (camera >= 16) continue;
        const uint64_t size = f.file_size(ec);
        const auto head = ReadAt(f.path(), 24, 4);  // sample rate (8-bit mono: bytes per second)
        // The error code still holds the result of the size query. The 56 bytes are the header,
        // and a shorter file would make the subtraction below wrap round.
        if (ec || head.size() != 4 || size < 56) continue;
        // The rate is stored low byte first. The top byte is widened to unsigned before the shift,
        // as it could otherwise run into the sign bit of an int.
        const uint32_t rate = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
        ++out->soundFiles[camera];
        // A file of 80056 bytes at 8000 bytes per second counts as 10 seconds. With rate 0 the
        // file is still counted but adds no time.
        if (rate) out->soundSeconds[camera] += static_cast<double>(size - 56) / rate;
      }
    }
  }
}

}  // namespace

Status SummariseStore(StoreSummary* out) {
  *out = StoreSummary{};
  const SettingsLocation where = CurrentSettingsLocation("Main");
  ProfileFile f(where.SettingsFile());
  ImageboxInfo info{};
  if (!f.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info)) return Status::Error("no ring state");
  out->autoExcute = f.GetString(kSetupSection, kAutoExcuteKey).value_or("");
  DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> list;
  Status s = ReadBoxList(paths, &list);
  if (!s.ok()) return s;
  out->boxes = info.boxCount;
  // Bounded by both the ring's count and the list's length, so a short list is never read past its
  // end.
  for (uint32_t p = 0; p < info.boxCount && p < list.size(); ++p) {
    const BoxNames names = NamesOfBox(list[p]);
    BoxFileHeader head{};
    const auto h = ReadAt(paths.Map(names.index), 0, sizeof head);
    if (h.size() != sizeof head) continue;
    std::memcpy(&head, h.data(), sizeof head);
    uint32_t count = head.recordCount;
    // With no record count in the header, the last index serves instead: 41 means 42 records.
    if (count == 0 && head.lastIndex != kNoIndex) count = head.lastIndex + 1;
    // Limits the count to what an index file can hold, so a damaged header cannot cause a huge
    // read.
    count = std::min<uint32_t>(count, (kBoxIndexFileSize - kBoxHeaderSize) / kIdxEntrySize);
    if (count) ++out->usedBoxes;
    const auto entries = ReadAt(paths.Map(names.index), kBoxHeaderSize, size_t{count} * kIdxEntrySize);
    // Runs over the bytes really read; an incomplete entry at the end is dropped.
    for (size_t n = 0; n + kIdxEntrySize <= entries.size(); n += kIdxEntrySize) {
      IdxEntry e{};
      std::memcpy(&e, &entries[n], sizeof e);
      // Guards the 16-element arrays. Skipped entries stay out of the total too, so it equals the
      // sum over the cameras.
      if (e.camera >= 16) continue;
      ++out->frames[e.camera];
      out->events[e.camera] |= e.events;
      ++out->totalFrames;
    }
  }
  SummariseSound(out);
  const SYSTEMTIME today = RealClock().LocalTime();
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d.txt", today.wYear, today.wMonth, today.wDay);
  std::ifstream log(DrivePath('C') / "VelMarDvrLog" / name, std::ios::binary);
  // A log file that cannot be opened gives no lines and is no error. Binary reading can leave a
  // carriage return on each line, which is stripped.
  for (std::string line; std::getline(log, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    out->logLines.push_back(line);
  }
  return Status::Ok();
}

// Cameras without frames are left out, and indexes are printed from 1. Sound has its own loop, so
// a camera with sound but no frames still appears.
std::string FormatSummary(const StoreSummary& s) {
  std::ostringstream o;
  o << "Boxes in the ring: " << s.boxes << " (" << s.usedBoxes << " holding frames)\n";
  o << "Frames recorded: " << s.totalFrames << "\n";
  for (int k = 0; k < 16; ++k)
    if (s.frames[k]) {
      char line[80];
      std::snprintf(line, sizeof line, "  camera %2d: %6llu frames, events 0x%02x\n", k + 1,
                    static_cast<unsigned long long>(s.frames[k]), s.events[k]);
      o << line;
    }
  for (int k = 0; k < 16; ++k)
    if (s.soundFiles[k]) {
      char line[80];
      std::snprintf(line, sizeof line, "  camera %2d: %u sound file set(s), %.1f s of sound\n", k + 1, s.soundFiles[k],
                    s.soundSeconds[k]);
      o << line;
    }
  o << "Event log (" << s.logLines.size() << " lines today):\n";
  for (const auto& l : s.logLines) o << "  " << l << "\n";
  o << "AutoExcute: " << (s.autoExcute.empty() ? "(not written)" : s.autoExcute) << "\n";
  return o.str();
}

}  // namespace dvr::tools
