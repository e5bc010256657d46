/*
 * Keeps three things in agreement for each colour: the byte in CameraInfo, the value sent to the
 * box, and the position and text the window reads. Show updates the window's side, Stored gives
 * access to the byte, and the table kColourSetupSliders drives both. ApplyStored and OnDefault
 * send through the board layer, while OnSlider uses the box library directly.
 */
#include "windows/colour_setup.h"

#include <algorithm>
#include <cstddef>

namespace dvr::console {

// Stored reaches these members by the byte numbers in kColourSetupSliders, not by name. If the
// record's layout shifts, the build stops here; the table and these numbers must then change
// together.
static_assert(offsetof(CameraInfo, brightness) == 571 && offsetof(CameraInfo, contrast) == 572 &&
              offsetof(CameraInfo, sharpness) == 573 && offsetof(CameraInfo, hue) == 574 &&
              offsetof(CameraInfo, saturationU) == 656 && offsetof(CameraInfo, saturationV) == 657);

const ColourSetupSlider* FindColourSetupSlider(int control) {
  for (const ColourSetupSlider& s : kColourSetupSliders)
    if (s.control == control) return &s;
  return nullptr;
}

ColourSetup::ColourSetup(CameraInfo& camera1, board::CDirector& board, board::PortixFunctions& library)
    : camera_(camera1), board_(board), library_(library) {
  // Until the stored values are applied the window shows them.
  for (const ColourSetupSlider& s : kColourSetupSliders) Show(s, StoredValue(s));
}

uint8_t& ColourSetup::Stored(const ColourSetupSlider& s) {
  return reinterpret_cast<uint8_t*>(&camera_)[s.byte];
}

int ColourSetup::StoredValue(const ColourSetupSlider& s) {
  const uint8_t b = Stored(s);
  // The same byte reads differently by row: 216 is -40 for BRIGHT, which is signed, but 216 for
  // CONTRAST.
  return s.isSigned ? static_cast<int8_t>(b) : b;
}

// A value outside the slider's range leaves the slider at its nearest end;
// the text shows the value itself.
void ColourSetup::Show(const ColourSetupSlider& s, int value) {
  // A stored sharpness of 20 puts the slider at 15 while the text reads "20"; the stored byte is
  // left alone.
  shown(s).position = std::clamp(value, s.minimum, s.maximum);
  shown(s).text = std::to_string(value);
}

void ColourSetup::ApplyStored() {
  for (int control : kColourSetupOrder) {
    // Dereferenced without a test because each control in kColourSetupOrder has a row in the
    // table; a new entry there needs one too.
    const ColourSetupSlider& s = *FindColourSetupSlider(control);
    const int value = StoredValue(s);
    (board_.*s.operation)(0, value);  // the box's result is not acted on
    Show(s, value);
  }
}

void ColourSetup::OnSlider(int control, int position) {
  const ColourSetupSlider* s = FindColourSetupSlider(control);
  if (!s) return;
  position = std::clamp(position, s->minimum, s->maximum);
  // The library takes the value as a byte, so a position of -40 is passed, and stored below, as
  // 216.
  library_.bl_Colour(s->library, static_cast<uint8_t>(position));
  Show(*s, position);
  Stored(*s) = static_cast<uint8_t>(position);
}

void ColourSetup::OnDefault() {
  for (int control : kColourSetupOrder) {
    const ColourSetupSlider& s = *FindColourSetupSlider(control);
    // A colour already at its default causes no call to the box and no store.
    if (shown(s).position == s.defaultValue) continue;
    (board_.*s.operation)(0, s.defaultValue);
    Show(s, s.defaultValue);
    Stored(s) = static_cast<uint8_t>(s.defaultValue);
  }
}

int ColourSetup::position(int control) const {
  const ColourSetupSlider* s = FindColourSetupSlider(control);
  return s ? shown_[s - kColourSetupSliders.data()].position : 0;
}

const std::string& ColourSetup::text(int control) const {
  // Static, because the caller receives a reference that must outlive this call.
  static const std::string kNone;
  const ColourSetupSlider* s = FindColourSetupSlider(control);
  return s ? shown_[s - kColourSetupSliders.data()].text : kNone;
}

}  // namespace dvr::console
