/*
 * Turns input on one camera's recording settings into writes to the shared SetupRecords, and turns
 * the records back into list positions and texts for the window. SelectCamera is the hub: Init, a
 * change of standard and the sharing-out in OnAll end in it, and it works out how many frames the
 * camera's converter group has left. Except on the USB box, StoreCapture holds the capture rate
 * within that room, and LimitRecord holds the record rate within the capture rate. On a change of
 * standard SwapStandardRates must run before OnVideoStandardChanged, because it recognises the
 * change by the page's old standard.
 */
#include "schedule_page.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "settings/text_field.h"

namespace dvr::setup {

namespace {
constexpr uint32_t kModeColours[kModeCount] = {0xFAFAFA, 0xD2EEAA, 0xB3F7F7, 0xB5B5FF, 0xFFBCA4, 0xEABFFD, 0xFFA4C8};
constexpr const char* kModeCaptions[kModeCount] = {"Stop",  "Always",     "Sensor",      "Motion",
                                                   "Audio", "Sen to Mon", "Alway && Mon"};
constexpr int kPalLimit = 25;

// The decimal value at the start of a text (after blanks, with a sign), as
// the edit's number: 0 without digits, held far outside 0-30 when huge.
long LeadingNumber(const std::string& text) {
  const std::string t = text.substr(0, 127);
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  long v = 0;
  // Holding the value at 1000000 in each round keeps v * 10 from overflowing however many digits
  // follow. "12abc" gives 12, since the loop stops at the first non-digit.
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) v = std::min(v * 10 + (t[i] - '0'), 1000000L);
  return negative ? -v : v;
}

// At most `max` bytes of a UTF-8 text, never splitting a character.
std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  return std::string(WholeUtf8(std::string_view(text).substr(0, max)));
}
}  // namespace

uint32_t ModeColour(uint8_t mode) { return mode < kModeCount ? kModeColours[mode] : kModeColours[0]; }

const char* ModeCaption(int mode) { return mode >= 0 && mode < kModeCount ? kModeCaptions[mode] : ""; }

std::vector<std::string> SizeTexts(int language, bool ntsc, bool usb) {
  const char* full = language == 6 ? "Progessiva" : "Progessive";
  const char* high = language == 6 ? "Alta" : "High";
  const char* low = language == 6 ? "Baixa" : "Low";
  const std::string lines = ntsc ? "240)" : "288)";
  std::vector<std::string> out{std::string(full) + (ntsc ? "(704 * 480)" : "(704 * 576)"),
                               std::string(high) + "(704 * " + lines, std::string(low) + "(352 * " + lines};
  // With the middle entry gone, position 1 is the low size, which the records keep as 2;
  // SelectCamera and OnSize convert between the two.
  if (usb) out.erase(out.begin() + 1);
  return out;
}

std::vector<std::string> RateTexts(int limit, bool usb) {
  std::vector<std::string> out;
  // The USB list starts at 1, so position p means rate p + 1 there and rate p elsewhere;
  // SelectCamera and StoreCapture rely on this offset.
  for (int r = usb ? 1 : 0; r <= limit; ++r) out.push_back(std::to_string(r));
  return out;
}

std::string QualityRangeMessage(int language) {
  return language == 3 ? "０から３０までの値を入力してください。" : "Input range: (0 ~ 30)";
}

SchedulePage::SchedulePage(SetupRecords& records, Services services) : records_(records), s_(std::move(services)) {
  // A board without a board object has one converter and 16 cameras.
  if (s_.converters == 0) s_.converters = 1;
  s_.channels = std::min<uint32_t>(s_.channels, 16);
  // A page that starts in PAL has converted nothing yet; without this copy its first change to
  // NTSC would load zeros into every camera's rates.
  for (int k = 0; k < 16; ++k) {
    savedCapture_[size_t(k)] = records_.camera[k].captureRate;
    savedRecord_[size_t(k)] = records_.camera[k].recordRate;
  }
  SetLimits();
}

void SchedulePage::SetLimits() {
  // Anything but PAL counts as NTSC, for the lists as for the limit.
  isNtsc_ = records_.common.videoStandard != 1;
  rateLimit_ = isNtsc_ ? 30 : kPalLimit;
}

void SchedulePage::Init() {
  SetLimits();
  ++listsVersion_;
  grid_.Clear();
  SelectCamera(0);
}

void SchedulePage::SetChannelLimit(int n) { channelLimit_ = std::clamp(n, 0, 255); }

bool SchedulePage::cameraButtonShown(int camera) const {
  if (s_.usb) return false;  // one camera
  if (s_.fourCameras && camera >= 4) return false;
  return !(channelLimit_ == 8 && camera >= 8);
}

bool SchedulePage::modeButtonShown(int mode) const {
  return !s_.usb || mode == 0 || mode == 1 || mode == 3 || mode == 4;
}

// Cameras belong to converters in turn: with 2 converters and 16 channels, group 1 is cameras 1,
// 3, 5 up to 15. Disabled cameras take nothing from the budget.
int SchedulePage::GroupSum(int group) const {
  int sum = 0;
  for (uint32_t k = uint32_t(group); k < s_.channels; k += s_.converters)
    if (records_.camera[k].enabled) sum += records_.camera[k].captureRate;
  return sum;
}

// Showing a camera also writes to its record: title, quality and rates go back through their
// setters, so values out of range are corrected here, such as quality 0 becoming 1 or a capture
// rate above the room being cut.
void SchedulePage::SelectCamera(int camera) {
  if (camera < 0 || camera > 15) return;
  camera_ = camera;
  paintMode_ = 0;
  CameraInfo& c = Cam();
  if (s_.usb) c.enabled = 1;

  if (s_.usb && c.pictureSize > 0) c.pictureSize = 2;
  sizeSel_ = s_.usb ? (c.pictureSize > 0 ? 1 : 0) : Sel(c.pictureSize, 2);
  codecSel_ = Sel(c.codec, 1);
  SetTitle(std::string(c.title, strnlen(c.title, sizeof c.title)));
  SetQuality(std::clamp<int>(c.quality, 1, 30));

  // The converter's budget: what the group's other enabled cameras leave.
  int rate = c.captureRate;
  if (s_.usb && rate == 0) rate = 1;
  const int own = c.enabled ? c.captureRate : 0;
  const int sum = GroupSum(camera % int(s_.converters));
  const bool inGroup = uint32_t(camera) < s_.channels;
  // Example with NTSC: a group sum of 28, of which this camera has 10, leaves others at 18 and
  // room for 12. A camera past channels is not in the sum, so nothing is taken off for it.
  const int others = inGroup ? sum - own : sum;
  // A disabled camera can be switched on only while its group has a frame left; an enabled one
  // must stay switchable so that it can be turned off.
  enableCheckEnabled_ = (inGroup ? sum : others) < rateLimit_ || c.enabled;
  rateRoom_ = std::max(0, rateLimit_ - others);
  const int items = s_.usb ? rateLimit_ : rateLimit_ + 1;
  StoreCapture(std::clamp(s_.usb ? rate - 1 : rate, 0, items - 1));

  grid_.Load(c.schedule);
  controlsEnabled_ = s_.usb || c.enabled;
}

void SchedulePage::StoreCapture(int selection) {
  if (!s_.usb && selection > rateRoom_) selection = rateRoom_;
  captureSel_ = selection;
  CameraInfo& c = Cam();
  // A disabled camera stores rate 0 while captureSel_ keeps the wished position, which
  // OnEnableCheck uses when the camera is switched on again.
  c.captureRate = uint8_t(s_.usb ? selection + 1 : (c.enabled ? selection : 0));
  LimitRecord();
}

void SchedulePage::LimitRecord() {
  CameraInfo& c = Cam();
  if (c.recordRate > c.captureRate) c.recordRate = c.captureRate;
  recordSel_ = s_.usb ? captureSel_ : std::min<int>(c.recordRate, rateLimit_);
}

void SchedulePage::OnModeButton(int mode) {
  if (mode >= 0 && mode < kModeCount) paintMode_ = mode;
}

void SchedulePage::OnEnableCheck(bool on) {
  CameraInfo& c = Cam();
  c.enabled = on ? 1 : 0;
  controlsEnabled_ = s_.usb || on;
  // Enabling takes no more than the group leaves.
  StoreCapture(captureSel_);
  // With the list at 0 a newly enabled camera would capture nothing, so it starts with one
  // captured frame and at least one recorded frame.
  if (on && c.captureRate == 0) {
    c.captureRate = 1;
    captureSel_ = s_.usb ? 0 : 1;
    if (c.recordRate == 0) c.recordRate = 1;
    LimitRecord();
  }
}

void SchedulePage::OnCaptureRate(int selection) { StoreCapture(std::max(selection, 0)); }

void SchedulePage::OnRecordRate(int selection) {
  if (s_.usb) {
    recordSel_ = captureSel_;
    return;
  }
  Cam().recordRate = uint8_t(std::clamp(selection, 0, rateLimit_));
  LimitRecord();
}

void SchedulePage::OnSize(int selection) {
  if (selection < 0) return;
  sizeSel_ = selection;
  Cam().pictureSize = uint8_t(s_.usb && selection > 0 ? 2 : selection);
}

void SchedulePage::OnPre(int selection) {
  if (selection >= 0) Cam().preEventFrames = uint8_t(selection);
}

void SchedulePage::OnPost(int selection) {
  if (selection >= 0) Cam().postEventFrames = uint8_t(selection);
}

void SchedulePage::OnHold(int selection) {
  if (selection >= 0) Cam().eventHold = uint8_t(selection);
}

void SchedulePage::OnCodec(int selection) {
  if (selection < 0) return;
  codecChoice_[size_t(camera_)] = selection;
  codecSel_ = selection;
  if (s_.usb) {
    Cam().codec = 2;
    return;
  }
  Cam().codec = uint8_t(selection == 1 ? 1 : 0);
  SetQuality(selection == 1 ? 25 : 20);
}

void SchedulePage::SetQuality(int value) { OnQualityText(std::to_string(value)); }

void SchedulePage::OnQualityText(const std::string& text) {
  qualityText_ = text;
  const long v = LeadingNumber(text);
  if (v >= 0 && v <= 30) {
    Cam().quality = uint8_t(v);
    return;
  }
  if (s_.message) s_.message(QualityRangeMessage(s_.language));
  // The replacement is itself in range, so the call back into OnQualityText stores it and ends; an
  // entry of 31 with the first codec becomes 20 after the message.
  SetQuality(codecSel_ == 1 ? 25 : 20);
}

void SchedulePage::SetTitle(const std::string& text) { OnTitleText(CutUtf8(text, kMaxTitle)); }

void SchedulePage::OnTitleText(const std::string& text) {
  titleText_ = text;
  CameraInfo& c = Cam();
  std::memset(c.title, 0, sizeof c.title);
  // A title that is empty or begins with a blank is stored as empty, while titleText_ keeps what
  // was typed until the camera is shown again.
  if (text.empty() || text[0] == ' ') return;
  const std::string cut = CutUtf8(text, kMaxTitle);
  std::memcpy(c.title, cut.data(), cut.size());
}

void SchedulePage::OnNoLiveHandOver(bool on) { Cam().noLiveHandOver = on ? 1 : 0; }

void SchedulePage::OnForceNoSignal(bool on) { Cam().forceNoSignal = on ? 1 : 0; }

void SchedulePage::OnAll() {
  auto& cams = records_.camera;
  const bool anyOn = std::any_of(std::begin(cams), std::end(cams), [](const CameraInfo& c) { return c.enabled != 0; });
  if (!Cam().enabled && anyOn) {
    // Everything that records is switched off and set back.
    rateRoom_ = rateLimit_;
    for (CameraInfo& c : cams) {
      if (!c.enabled) continue;
      c.enabled = c.captureRate = c.recordRate = 0;
      c.codec = 0;
      c.preEventFrames = c.postEventFrames = 1;
      c.eventHold = 0;
      c.quality = 20;
      c.pictureSize = 2;
      std::memset(c.schedule, 0, sizeof c.schedule);
      std::memset(c.title, 0, sizeof c.title);
      c.noLiveHandOver = c.forceNoSignal = 0;
    }
    controlsEnabled_ = s_.usb;
    return;
  }
  if (s_.registryChannel == 4) channelLimit_ = 4;
  const int groups = int(s_.converters);
  // At least one camera per converter, so that the budget is never divided
  // by zero; cameras past the limit are switched off below.
  const int perGroup = std::max(1, channelLimit_ / groups);
  // The frames left over by the division go to the first cameras of each group: 30 frames over 8
  // cameras give base 3 and extra 6, so six cameras get 4 and two get 3, again 30 in all.
  const int base = rateLimit_ / perGroup, extra = rateLimit_ % perGroup;
  const CameraInfo& from = Cam();
  for (int g = 0; g < groups; ++g) {
    int n = 0;
    for (int k = g; k < 16; k += groups, ++n) {
      CameraInfo& c = cams[k];
      c.captureRate = c.recordRate = uint8_t(n < extra ? base + 1 : base);
      c.enabled = 1;
      // Here from refers to this same record, so the copy is left out; memcpy does not allow
      // overlapping ranges.
      if (k == camera_) continue;
      c.pictureSize = from.pictureSize;
      c.preEventFrames = from.preEventFrames;
      c.postEventFrames = from.postEventFrames;
      c.eventHold = from.eventHold;
      c.quality = from.quality;
      c.codec = from.codec;
      std::memcpy(c.title, from.title, sizeof c.title);
      c.noLiveHandOver = from.noLiveHandOver;
    }
  }
  // Must follow the loop above, which enables all 16 cameras whatever the limit.
  for (int k = channelLimit_; k < 16; ++k) cams[k].enabled = cams[k].captureRate = cams[k].recordRate = 0;
  for (int k = 0; k < 16; ++k)
    if (k != camera_) std::memcpy(cams[k].schedule, from.schedule, sizeof from.schedule);
  SelectCamera(camera_);
}

void SchedulePage::OnGridMouseDown(int row, int col) { grid_.Press(row, col); }

std::vector<GridCell> SchedulePage::OnGridMouseUp(GridButton button, int row_sel, int col_sel) {
  if (button == GridButton::Left) grid_.Paint(row_sel, col_sel, uint8_t(paintMode_));
  std::vector<GridCell> changed = grid_.TakeChanged();
  grid_.Store(Cam().schedule);
  return changed;
}

void SchedulePage::SwapStandardRates() {
  const bool pal = records_.common.videoStandard == 1;
  if (pal == !isNtsc_) return;  // the page is in that standard already
  auto& cams = records_.camera;
  if (!pal) {
    // Going back to NTSC restores the rates saved before the conversion, because rounding cannot
    // be undone by a factor of 6/5; rates changed under PAL are replaced.
    for (int k = 0; k < 16; ++k) {
      cams[k].captureRate = savedCapture_[size_t(k)];
      cams[k].recordRate = savedRecord_[size_t(k)];
    }
    return;
  }
  for (int k = 0; k < 16; ++k) {
    savedCapture_[size_t(k)] = cams[k].captureRate;
    savedRecord_[size_t(k)] = cams[k].recordRate;
  }
  for (int half = 0; half < 2; ++half) {
    int sum = 0;
    for (int k = half; k < 16; k += 2) sum += cams[k].captureRate;
    if (sum < kPalLimit) continue;
    for (int k = half; k < 16; k += 2) {
      CameraInfo& c = cams[k];
      // A rate of 1 would become 0 in the integer division below and stop the camera; larger rates
      // shrink as in 30 to 25, 10 to 8 and 2 to 1.
      if (c.captureRate < 2) continue;
      c.captureRate = uint8_t(c.captureRate * 5 / 6);
      if (c.recordRate > c.captureRate) c.recordRate = c.captureRate;
    }
  }
  LowerFullGroups();
}

void SchedulePage::LowerFullGroups() {
  // The halves match the converters only with two of them, and five sixths
  // can still leave 26: a group above 25 loses a frame at a time from its
  // fastest camera.
  auto& cams = records_.camera;
  for (uint32_t g = 0; g < s_.converters; ++g) {
    for (int sum = GroupSum(int(g)); sum > kPalLimit; --sum) {
      // A sum above 25 needs an enabled camera with frames, so a fastest one is found in each
      // round. On a tie the lowest number gives way: 9, 9 and 8 make 26 and become 8, 9 and 8.
      int fastest = -1;
      for (uint32_t k = g; k < s_.channels; k += s_.converters)
        if (cams[k].enabled && (fastest < 0 || cams[k].captureRate > cams[fastest].captureRate)) fastest = int(k);
      CameraInfo& c = cams[fastest];
      --c.captureRate;
      if (c.recordRate > c.captureRate) c.recordRate = c.captureRate;
    }
  }
}

void SchedulePage::OnVideoStandardChanged() {
  SetLimits();
  ++listsVersion_;
  SelectCamera(camera_);
}

void SchedulePage::OnMdBeep(bool on) { records_.common.motionSound = on ? 1 : 0; }

void SchedulePage::OnUsbInput(int selection) {
  if (selection >= 0) records_.common.usbInput = uint8_t(selection);
}

void SchedulePage::OnUsbStandard(int selection) {
  if (selection < 0 || selection == records_.common.videoStandard) return;
  records_.common.videoStandard = uint8_t(selection);
  SwapStandardRates();
  OnVideoStandardChanged();
}

bool SchedulePage::OnUsbDaySlider(int position) {
  CameraInfo& c = records_.camera[0];
  if (position == c.daySensitivity) return false;
  c.daySensitivity = uint8_t(position);
  return true;
}

}  // namespace dvr::setup
