// The mixer on the first ALSA card's simple mixer elements.
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "mixer/mixer_device.h"

namespace dvr::mixer {
namespace {

// One line of a side: the type reported to callers and the name its simple element is looked up
// by. The position in kSides is the slot number inside line ids, so reordering the entries changes
// the ids.
struct Slot {
  uint32_t type;     // component type
  const char* name;  // simple element
};
// Destination 0: speakers (playback side), 1: wave in (capture side); slot 0 is the destination itself.
const std::vector<Slot> kSides[2] = {
    {{kDestSpeakers, "Master"}, {kSrcLine, "Line"}, {kSrcMicrophone, "Mic"}, {kSrcWaveOut, "PCM"}},
    {{kDestWaveIn, "Capture"}, {kSrcLine, "Line"}, {kSrcMicrophone, "Mic"}},
};

class AlsaMixerDevice final : public MixerDevice {
 public:
  ~AlsaMixerDevice() override {
    if (mixer_) snd_mixer_close(mixer_);
  }
  // The steps build on one another: attaching needs the open handle, and loading fills in elements
  // only for the class registered before it. After a failure past the open, mixer_ stays set and
  // the destructor closes it.
  bool Load() {
    if (snd_mixer_open(&mixer_, 0) < 0) return false;
    return snd_mixer_attach(mixer_, "default") >= 0 && snd_mixer_selem_register(mixer_, nullptr, nullptr) >= 0 &&
           snd_mixer_load(mixer_) >= 0;
  }

  uint32_t Destinations() override { return 2; }
  bool GetDestination(uint32_t index, MixerLine* line) override {
    if (index >= 2) return false;
    return Describe(index, 0, line);
  }
  // `connection` counts only the sources the card has, in slot order. With Line missing on the
  // playback side, Sources gives {2, 3} and connection 0 is Mic in slot 2.
  bool GetSource(uint32_t destination, uint32_t connection, MixerLine* line) override {
    uint32_t side = destination >> 8;
    if (side >= 2) return false;
    std::vector<uint32_t> present = Sources(side);
    return connection < present.size() && Describe(side, present[connection], line);
  }
  bool GetControlByType(uint32_t line_id, uint32_t type, MixerControl* c) override {
    snd_mixer_elem_t* e = Elem(line_id);
    if (!e) return false;
    const bool play = (line_id >> 8) == 0;
    if (type == kCtlVolume && (play ? snd_mixer_selem_has_playback_volume(e) : snd_mixer_selem_has_capture_volume(e))) {
      // ALSA's range may start anywhere, even below 0, so callers get it moved to start at 0: lo =
      // -50 and hi = 14 become 0 to 64.
      long lo = 0, hi = 0;
      if (play) snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
      else snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
      *c = MixerControl{line_id * 2, type, Mono(e, play) ? kControlUniform : 0u, 0, 0, int32_t(hi - lo),
                        uint32_t(hi - lo)};
      return true;
    }
    if (type == kCtlMute && (play ? snd_mixer_selem_has_playback_switch(e) : snd_mixer_selem_has_capture_switch(e))) {
      *c = MixerControl{line_id * 2 + 1, type, kControlUniform, 0, 0, 1, 1};
      return true;
    }
    return false;
  }
  bool GetDetails(uint32_t id, uint32_t channels, uint32_t items, int32_t* values) override {
    // Takes in pending events first: element values are cached in the handle and would otherwise
    // miss what other programs have set.
    snd_mixer_handle_events(mixer_);
    snd_mixer_elem_t* e = Elem(id / 2);
    const bool play = ((id / 2) >> 8) == 0;
    if (!e || items > 1) return false;
    for (uint32_t k = 0; k < channels; ++k) {
      // With one channel asked for, front left stands for the whole control; SetDetails writes all
      // channels in that case.
      auto ch = channels == 1 ? SND_MIXER_SCHN_FRONT_LEFT : snd_mixer_selem_channel_id_t(k);
      if (id & 1) {  // mute: the inverted switch
        int on = 0;
        if ((play ? snd_mixer_selem_get_playback_switch(e, ch, &on) : snd_mixer_selem_get_capture_switch(e, ch, &on)) < 0)
          return false;
        values[k] = on ? 0 : 1;
      } else {
        long v = 0, lo = 0, hi = 0;
        int r = play ? snd_mixer_selem_get_playback_volume(e, ch, &v) : snd_mixer_selem_get_capture_volume(e, ch, &v);
        if (r < 0) return false;
        if (play) snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
        else snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
        values[k] = int32_t(v - lo);  // counted from the element's own minimum
      }
    }
    return true;
  }
  bool SetDetails(uint32_t id, uint32_t channels, uint32_t items, const int32_t* values) override {
    snd_mixer_elem_t* e = Elem(id / 2);
    const bool play = ((id / 2) >> 8) == 0;
    if (!e || items > 1) return false;
    for (uint32_t k = 0; k < channels; ++k) {
      int r;
      if (id & 1) {
        int on = values[k] ? 0 : 1;
        r = channels == 1 ? (play ? snd_mixer_selem_set_playback_switch_all(e, on) : snd_mixer_selem_set_capture_switch_all(e, on))
                          : (play ? snd_mixer_selem_set_playback_switch(e, snd_mixer_selem_channel_id_t(k), on)
                                  : snd_mixer_selem_set_capture_switch(e, snd_mixer_selem_channel_id_t(k), on));
      } else {
        long lo = 0, hi = 0;
        if (play) snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
        else snd_mixer_selem_get_capture_volume_range(e, &lo, &hi);
        // Undoes the shift made in GetDetails and caps at the top: with lo = -50 and hi = 14, 20
        // becomes -30 and 100 becomes 14.
        long v = std::min<long>(hi, lo + values[k]);
        r = channels == 1 ? (play ? snd_mixer_selem_set_playback_volume_all(e, v) : snd_mixer_selem_set_capture_volume_all(e, v))
                          : (play ? snd_mixer_selem_set_playback_volume(e, snd_mixer_selem_channel_id_t(k), v)
                                  : snd_mixer_selem_set_capture_volume(e, snd_mixer_selem_channel_id_t(k), v));
      }
      // Channels set before the failing one keep their new value.
      if (r < 0) return false;
    }
    return true;
  }

 private:
  // Null when the card has no element of that name with index 0. The id lives on this function's
  // stack and needs no free.
  snd_mixer_elem_t* Find(const char* name) {
    snd_mixer_selem_id_t* sid = nullptr;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, name);
    return snd_mixer_find_selem(mixer_, sid);
  }
  // Line ids: side << 8 | slot.
  snd_mixer_elem_t* Elem(uint32_t line_id) {
    // Ids outside the table end here: 0x203 has side 2 and gives null.
    uint32_t side = line_id >> 8, slot = line_id & 0xFF;
    if (side >= 2 || slot >= kSides[side].size()) return nullptr;
    return Find(kSides[side][slot].name);
  }
  static bool Mono(snd_mixer_elem_t* e, bool play) {
    return play ? snd_mixer_selem_is_playback_mono(e) : snd_mixer_selem_is_capture_mono(e);
  }
  std::vector<uint32_t> Sources(uint32_t side) {
    std::vector<uint32_t> slots;
    for (uint32_t s = 1; s < kSides[side].size(); ++s)
      if (Find(kSides[side][s].name)) slots.push_back(s);
    return slots;
  }
  // Needs a side and slot that exist in kSides; both callers see to that. A line whose element the
  // card lacks is still filled in, with one channel and no controls: CMixer::Bind then refuses the
  // line itself but can still reach its sources.
  bool Describe(uint32_t side, uint32_t slot, MixerLine* line) {
    snd_mixer_elem_t* e = Elem(side << 8 | slot);
    const bool play = side == 0;
    line->id = side << 8 | slot;
    line->componentType = kSides[side][slot].type;
    line->channels = e && !Mono(e, play) ? 2 : 1;
    line->connections = slot == 0 ? uint32_t(Sources(side).size()) : 0;
    line->controls = e ? 2 : 0;
    return true;
  }

  snd_mixer_t* mixer_ = nullptr;
};

class AlsaMixer final : public MixerSystem {
 public:
  // snd_card_next goes from -1 to the first card and leaves -1 when there is none, so the answer
  // is 1 however many cards there are.
  uint32_t DeviceCount() override {
    int card = -1;
    return snd_card_next(&card) >= 0 && card >= 0 ? 1 : 0;
  }
  std::unique_ptr<MixerDevice> Open(uint32_t device, MixerNotify) override {
    if (device != 0) return nullptr;
    auto d = std::make_unique<AlsaMixerDevice>();
    // A device that fails to load is destroyed on return, and its destructor closes whatever was
    // opened.
    return d->Load() ? std::move(d) : nullptr;
  }
};

}  // namespace

// Built on the first call and kept until the program ends, so a CMixer can hold the reference.
MixerSystem& AlsaMixerSystem() {
  static AlsaMixer system;
  return system;
}

}  // namespace dvr::mixer
