/*
 * Runs one capture box from search to close. A search loads the init image and creates the device,
 * board init loads and sends the decoder table, the capture table is turned into encoder settings,
 * and a start hands those to the device and sets the ring reading frames from it. The consumer
 * then takes frames from the ring by lock and unlock. The ring's reader holds a raw device
 * pointer, so wherever the device is destroyed the ring is stopped first.
 */
#include "portix_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/go7007_status.h"
#include "drives/drive_map.h"
#include "tavik/exceptions.h"
#include "tavik/file.h"

namespace dvr::usb {
namespace {

// Used for the colour and signal registers; the table send takes its address from byte 1 of the
// file instead.
constexpr std::uint8_t kDecoderAddress = 0x88;
// After the 6-byte head come entries of four little-endian 32-bit words: register, its length,
// value, its length.
constexpr std::size_t kTableHead = 6, kTableEntry = 16;

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since 0x80 or more would reach the sign
  // bit of an int.
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

CPortixLibrary::CPortixLibrary(PortixHost host)
    : host_(std::move(host)), clock_(host_.clock ? *host_.clock : RealClock()), config_(DefaultEncoderConfig()),
      ring_(clock_) {}

CPortixLibrary::~CPortixLibrary() {
  ring_.Stop();
  device_.reset();
}

// Leaves *out untouched unless the whole file was read, so callers keep their old data on failure.
bool CPortixLibrary::ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* out, bool report) {
  try {
    tavik::CFileHandle file;
    file.OpenForRead(path.string());
    const std::uint64_t size = file.Size();
    if (size > (64u << 20)) return false;  // no data file of the box is anywhere near this
    std::vector<std::uint8_t> data(size);
    int eof = 0;
    std::uint64_t at = 0;
    while (at < size && !eof) at += file.Read(data.data() + at, static_cast<std::uint32_t>(size - at), &eof);
    // The file ended before the size it reported; a partial image or table is not accepted.
    if (at != size) return false;
    out->swap(data);
    return true;
  } catch (const tavik::CGettingLastException& e) {
    if (report) e.ReportError();  // "Error": the system's text and the file's path
    return false;
  }
}

std::filesystem::path CPortixLibrary::WindowsDir() const {
  return host_.windowsDir.empty() ? WindowsFolder() : host_.windowsDir;
}

int CPortixLibrary::bl_VeLTBDSearch() {
  std::vector<std::uint8_t> image;
  if (!ReadFile(WindowsDir() / "PortixIn.bin", &image, true)) return 0;
  // After the swap the previous image lives in the local until return, so it outlasts the old
  // device destroyed below.
  initImage_.swap(image);
  // A second search replaces the device (closing the first).
  ring_.Stop();
  device_.reset();
  device_ = std::make_unique<CGo7007Device>(clock_, initImage_.data(), initImage_.size(), 0, 1);
  if (!device_->IsOpen()) {
    // A device that did not open is dropped, so a non-null device_ means an opened one to the
    // other methods.
    device_.reset();
    return 0;
  }
  return 1;
}

// Returns 1 even without a device, but the window is then not remembered: a search has to come
// first.
int CPortixLibrary::bl_VeLTBDDetailInfo(std::uintptr_t window) {
  if (host_.raisePriority) host_.raisePriority();
  if (device_) device_->RegisterWindow(window, host_.post);
  return 1;
}

int CPortixLibrary::bl_BoardOpen() { return device_ && device_->ProbeDecoder() != 0 ? 1 : 0; }

void CPortixLibrary::SendDecoderTable() {
  // The table is empty until dw_BoardInit has accepted one, and then nothing is sent.
  if (!device_ || decoderTable_.size() < kTableHead) return;
  const std::size_t entries = (decoderTable_.size() - kTableHead) / kTableEntry;
  std::vector<DecoderTableEntry> table(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = decoderTable_.data() + kTableHead + kTableEntry * i;
    table[i] = {Le32(e), Le32(e + 4), Le32(e + 8), Le32(e + 12)};
  }
  const std::uint8_t address = decoderTable_[1];
  if (device_->WriteDecoderTable(address, table.data(), static_cast<std::uint32_t>(entries)) == kGoOk) return;
  // The second attempt takes the file's own count, but never more than it holds.
  const std::uint32_t second = std::min<std::uint32_t>(decoderTable_[2], static_cast<std::uint32_t>(entries));
  device_->WriteDecoderTable(address, table.data(), second);
}

// A result of 1 means the table was accepted and kept; a refused file leaves the earlier table in
// place.
int CPortixLibrary::dw_BoardInit() {
  std::vector<std::uint8_t> table;
  const std::filesystem::path path = WindowsDir() / "tw9903.snr";
  if (!ReadFile(path, &table, false)) return 0;
  // Checked before use: a head, whole entries, lengths 1-4, a count within
  // them, and no more records than one packet carries.
  bool ok = table.size() >= kTableHead + kTableEntry && (table.size() - kTableHead) % kTableEntry == 0;
  const std::size_t entries = ok ? (table.size() - kTableHead) / kTableEntry : 0;
  std::size_t records = 1;
  for (std::size_t i = 0; ok && i < entries; ++i) {
    const std::uint8_t* e = table.data() + kTableHead + kTableEntry * i;
    const std::uint32_t regLength = Le32(e + 4), valueLength = Le32(e + 12);
    ok = regLength >= 1 && regLength <= 4 && valueLength >= 1 && valueLength <= 4;
    // An entry with lengths 1 and 1 adds 2 records, one with 4 and 4 adds 5; ten of the former
    // make 21 with the initial one.
    records += 1 + (regLength + valueLength) / 2;
  }
  ok = ok && table[2] <= entries && records <= kMostPacketRecords;
  if (!ok) {
    std::fprintf(stderr, "%s: decoder table refused (3124): malformed or too long\n", path.string().c_str());
    return 0;
  }
  decoderTable_.swap(table);
  params_.inputSelect = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = decoderTable_.data() + kTableHead + kTableEntry * i;
    // The first entry for register 2 tells which input the file selects: 0x44 is input 1, any
    // other value input 0.
    if (Le32(e) == 2) {
      params_.inputSelect = Le32(e + 8) == 0x44 ? 1 : 0;
      break;
    }
  }
  SendDecoderTable();
  // What the decoder now has: a later capture table with another input
  // sends the table again, also after a second start in this process.
  lastInputSent_ = params_.inputSelect;
  clock_.SleepMs(200);
  modeRecord_ = {0, 0, 0, 4096, 4096};
  return 1;
}

void CPortixLibrary::no_BoardTableSet(const std::uint32_t table[7]) {
  // Has to run before params_ is overwritten: the first call takes the selection held so far as
  // the one the decoder has.
  if (!tableSetOnce_) {
    tableSetOnce_ = true;
    lastInputSent_ = params_.inputSelect;
  }
  params_ = {table[0], table[1], table[2], table[3], table[4], table[5], table[6]};
  // Rewrites the input in the kept table, low byte first (0x44 becomes 44 00 00 00), so that a
  // later send carries the new selection. An empty table skips the loop.
  for (std::size_t at = kTableHead; at + kTableEntry <= decoderTable_.size(); at += kTableEntry) {
    if (Le32(decoderTable_.data() + at) != 2) continue;
    const std::uint32_t v = params_.inputSelect ? 0x44 : 0x50;
    for (int k = 0; k < 4; ++k) decoderTable_[at + 8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
    break;
  }
  const bool pal = params_.standard != 0;
  config_.SetU32(cfg::kWidth, params_.width);
  config_.SetU32(cfg::kHeight, params_.height);
  config_.SetU8(cfg::kDecimation, 3);
  config_.SetU32(cfg::kLineCount, pal ? 625 : 525);
  config_.SetU32(cfg::kSourceHeight, pal ? 576 : 480);
  // Width picks the bit rate: 319 gets 384000, 320 to 639 gets 1200000, and 640 upwards 3000000,
  // where the decimation of 3 set above is also replaced by 0.
  if (params_.width < 320) {
    config_.SetU32(cfg::kBitRate, 384000);
  } else if (params_.width < 640) {
    config_.SetU32(cfg::kBitRate, 1200000);
  } else {
    config_.SetU32(cfg::kBitRate, 3000000);
    config_.SetF64(cfg::kExponent, 1.0);
    config_.SetU8(cfg::kDecimation, 0);
  }
  config_.SetU32(cfg::kGopLength, params_.gopLength);
  const double fps = params_.framesPerSecond;
  // Caps the rate at what the standard delivers: a request for 30 becomes 25 for PAL and 29.97
  // otherwise, while 15 stays 15.
  config_.SetF64(cfg::kTargetRate, pal ? (fps > 25 ? 25.0 : fps) : (fps >= 29.97 ? 29.97 : fps));
  // The table goes out again only when the input changed, after the patch above; a new size or
  // rate alone does not resend it.
  if (params_.inputSelect != lastInputSent_) {
    SendDecoderTable();
    lastInputSent_ = params_.inputSelect;
  }
}

int CPortixLibrary::bl_BoardStart() {
  if (!device_) return 0;
  device_->SetSystemConfig(config_.bytes + kBlockA);
  device_->SetStreamConfig(config_.bytes + kBlockB, static_cast<int>(params_.pixelFormat & 0xFF),
                           static_cast<long>(params_.width * 2));
  device_->SetStreamMode(2, 3, &modeRecord_);
  device_->SetRateConfig(config_.bytes + kBlockC);
  const std::uint32_t started = device_->StartEncoder();
  clock_.SleepMs(100);
  CGo7007Device* device = device_.get();
  // Bytes per image line, the same figure given to SetStreamConfig: a width of 720 makes 1440.
  const long pitch = static_cast<long>(params_.width * 2);
  ring_.Start(
      [device, pitch](FrameSlot& slot) {
        FrameRead f;
        f.bitstream = slot.bitstream;
        f.capacity = kSlotBitstreamBytes;
        f.image = slot.image;
        f.pitch = pitch;
        if (device->ReadFrame(&f) != kGoDelivered) {
          slot.size = 0;
          return false;
        }
        slot.size = f.length;
        slot.key = f.picture.type == kPictureI ? 1 : 0;
        slot.time = f.time;
        // The ring gets the capped rate, not the requested one; it sets the length of the
        // pre-buffer.
        return true;
      },
      config_.F64(cfg::kTargetRate));
  return started == kGoOk ? 1 : 0;
}

// Returns 0 when the ring is stopped or the wait runs out; after a 1 the consumer must unlock.
int CPortixLibrary::bl_LockWait4GetImageAddr(std::uint8_t** stream, std::uint32_t* size, std::uint8_t** image,
                                             std::uint8_t* key, double* time) {
  return ring_.Lock(stream, size, image, key, time);
}

void CPortixLibrary::no_UnLockWait4GetImageAddr() { ring_.Unlock(); }

void CPortixLibrary::no_BoardStop() {
  // The reader ends before the encoder does. The device stays, so the board can be started again
  // without a new search.
  ring_.Stop();
  if (device_) device_->StopEncoder();
}

void CPortixLibrary::no_BoardClose() {
  ring_.Stop();
  // Later calls meet a null device until the next search; the decoder table and parameters are
  // kept.
  device_.reset();
}

int CPortixLibrary::bl_CAMERA_SIGNAL() {
  if (!device_) return 1;
  std::uint8_t value = 0;
  device_->I2cRead(kDecoderAddress, 0x01, &value);
  // Bit 7 set means no signal: 0x80 gives 0, 0x00 gives 1.
  return (value & 0x80) ? 0 : 1;
}

int CPortixLibrary::bl_Colour(ColourControl control, std::uint8_t value) {
  if (!device_) return 1;
  return device_->I2cWrite(kDecoderAddress, static_cast<std::uint8_t>(control), value) == kGoOk ? 1 : 0;
}

int CPortixLibrary::bl_ForceKeyFrame() {
  // Unlike the colour controls, a missing device counts as failure here.
  if (!device_) return 0;
  return device_->ForceKeyFrame() == kGoOk ? 1 : 0;
}

}  // namespace dvr::usb
