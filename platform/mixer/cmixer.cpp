/*
 * Drives a single fader or switch on mixer device 0. OpenFader and OpenSwitch both go through
 * Bind, which finds the line and control and sizes values_; readings and changes then pass through
 * that one buffer with ReadDetails and WriteDetails. fader_ separates the two uses: the volume
 * methods refuse a switch, and the mute methods refuse a fader. GetVolume also records the stereo
 * balance, and SetVolume applies it as it was at the last GetVolume.
 */
#include "mixer/cmixer.h"

#include <algorithm>

namespace dvr::mixer {

// Drops the old binding first, so a failed call leaves the object unbound. The first destination
// of the wanted type is used, and kSrcNone selects that destination's own line.
bool CMixer::Bind(uint32_t destination, uint32_t source, uint32_t control) {
  Close();
  if (system_.DeviceCount() < 1) return false;
  device_ = system_.Open(0, notify_);
  if (!device_) return false;
  MixerLine dest{}, line{};
  bool found = false;
  for (uint32_t i = 0, n = device_->Destinations(); i < n && !found; ++i)
    found = device_->GetDestination(i, &dest) && dest.componentType == destination;
  if (found && source == kSrcNone) {
    line = dest;
  } else if (found) {
    found = false;
    for (uint32_t c = 0; c < dest.connections && !found; ++c) {
      found = device_->GetSource(dest.id, c, &line) && line.componentType == source;
    }
  }
  if (!found || line.controls == 0 || line.channels == 0 || !device_->GetControlByType(line.id, control, &control_)) {
    Close();
    return false;
  }
  channels_ = line.channels;
  const uint32_t units = control_.type & kUnitsMask;
  if (units != kUnitsBoolean && units != kUnitsSigned && units != kUnitsUnsigned && units != kUnitsDecibels &&
      units != kUnitsPercent) {
    Close();
    return false;
  }
  detailChannels_ = (control_.flags & kControlUniform) ? 1 : channels_;
  items_ = (control_.flags & kControlMultiple) ? control_.items : 0;
  // One group of detailChannels_ entries per item, and at least one group. Three items on two
  // channels give 6 values, with item 1 at indexes 2 and 3.
  values_.assign(size_t(std::max<uint32_t>(items_, 1)) * detailChannels_, 0);
  return true;
}

void CMixer::Close() {
  device_.reset();
  values_.clear();
  fader_ = false;
  range_ = 0;
  balance_ = 0;
}

bool CMixer::ReadDetails() {
  return device_ && device_->GetDetails(control_.id, detailChannels_, items_, values_.data());
}

bool CMixer::WriteDetails() {
  return device_ && device_->SetDetails(control_.id, detailChannels_, items_, values_.data());
}

int64_t CMixer::OpenFader(uint32_t destination, uint32_t source, uint32_t control) {
  if (control < 0x50000000u || control > 0x5FFFFFFFu || !Bind(destination, source, control)) {
    Close();
    return -1;
  }
  // Must be set before GetVolume, which gives -1 without it.
  fader_ = true;
  // Subtracted in 64 bits: the widest int32 span, 4294967295, fits uint32_t but would overflow
  // int32_t.
  range_ = uint32_t(int64_t(control_.maximum) - control_.minimum);
  int64_t v = GetVolume();
  if (v < 0) Close();
  return v;
}

int64_t CMixer::OpenSwitch(uint32_t destination, uint32_t source, uint32_t control, uint32_t item) {
  const bool kind_ok = (control >= 0x20000000u && control <= 0x2FFFFFFFu) || control >= 0x70000000u;
  if (!kind_ok || !Bind(destination, source, control)) {
    Close();
    return -1;
  }
  item_ = 0;
  // Keeps item_ inside values_. A control without items ignores `item` and uses group 0.
  if (items_ > 0) {
    if (item >= items_) {
      Close();
      return -1;
    }
    item_ = item;
  }
  if (!ReadDetails()) return control;  // bound, state unknown
  return values_[size_t(item_) * detailChannels_];
}

int64_t CMixer::GetVolume() {
  if (!fader_ || !ReadDetails()) return -1;
  if (detailChannels_ == 1) return uint32_t(values_[0]);
  const uint32_t left = uint32_t(values_[0]), right = uint32_t(values_[1]);
  const uint32_t top = std::max(left, right);
  // Runs from -1 (left only) to 1 (right only). Left 100 and right 50 give -0.5, and SetVolume(80)
  // then writes 80 and 40. When both are 0 there is nothing to divide by, so the balance is 0.
  balance_ = top ? (double(right) - double(left)) / double(top) : 0.0;
  return top;
}

void CMixer::SetVolume(uint32_t value) {
  if (!fader_ || values_.empty()) return;
  if (detailChannels_ == 1) {
    values_[0] = int32_t(value);
  } else if (balance_ > 0) {
    values_[1] = int32_t(value);
    values_[0] = int32_t((1.0 - balance_) * value);
  } else {
    values_[0] = int32_t(value);
    values_[1] = int32_t((1.0 + balance_) * value);
  }
  WriteDetails();
}

uint32_t CMixer::Unit32() const { return range_ / 32; }

int64_t CMixer::GetVolume32() {
  int64_t v = GetVolume();
  if (v < 0) return -1;
  if (range_ == 0) return 0;
  // A range below 32 has no whole unit: scale it onto 0-31 instead of dividing by 0.
  int64_t level = Unit32() ? v / Unit32() : v * 31 / range_;
  // The unit is rounded down, so the top can pass 31: a range of 65535 has unit 2047, and 65535 /
  // 2047 is 32.
  return std::min<int64_t>(level, 31);
}

int CMixer::SetVolume32(uint32_t level) {
  if (!fader_) return 0;
  ReadDetails();
  level = std::min<uint32_t>(level, 31);
  // For a range of 65535, level 31 gives 31 * 2047 = 63457; for a range of 10, level 15 gives 150
  // / 31 = 4. A range of 0 gives 0 without dividing by it.
  uint32_t raw = Unit32() ? level * Unit32() : level * range_ / 31;
  SetVolume(raw);
  return 1;
}

int CMixer::SetVolumeRaw(uint32_t value) {
  if (!fader_) return 0;
  if (ReadDetails() && uint32_t(values_[0]) != value) {
    // Gives every channel the same value, which evens out any balance, unlike SetVolume.
    std::fill(values_.begin(), values_.end(), int32_t(value));
    WriteDetails();
  }
  return 1;
}

int64_t CMixer::ToggleMute() {
  if (!device_ || fader_ || !ReadDetails()) return -1;
  // Start of the chosen item's group, whose first channel stands for the others. ReadDetails has
  // just filled the whole buffer, so the other items are written back as they were.
  const size_t at = size_t(item_) * detailChannels_;
  const int32_t next = values_[at] ? 0 : 1;
  std::fill(values_.begin() + at, values_.begin() + at + detailChannels_, next);
  return WriteDetails() ? next : -1;
}

int64_t CMixer::SetMute(int64_t state) {
  if (!device_ || fader_ || (state != 0 && state != 1) || !ReadDetails()) return -1;
  const size_t at = size_t(item_) * detailChannels_;
  const int32_t was = values_[at] ? 1 : 0;
  if (was != state) {
    std::fill(values_.begin() + at, values_.begin() + at + detailChannels_, int32_t(state));
    WriteDetails();
  }
  return was;
}

}  // namespace dvr::mixer
