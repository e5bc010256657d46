/*
 * Keeps a whole mixer in memory: destination lines with their sources, each line with its
 * controls, and each control with its values. The Add methods build it from the top down, since
 * each returns the id that the next level needs. Open hands out devices that work on this same
 * data, so a change by SetValues or SetReadable shows at once through an open device, and a
 * device's writes show in Values. Access to the lines and controls is guarded by mu_; FindLine and
 * FindControl do not lock, so their callers must already hold it.
 */
#include "mixer/fake_mixer.h"

namespace dvr::mixer {

// Has no state of its own, only a reference: the mixer must outlive it, and devices opened on one
// mixer see the same values.
class FakeMixerDevice final : public MixerDevice {
 public:
  explicit FakeMixerDevice(FakeMixer& m) : m_(m) {}
  uint32_t Destinations() override {
    std::lock_guard<std::mutex> g(m_.mu_);
    return uint32_t(m_.dests_.size());
  }
  bool GetDestination(uint32_t index, MixerLine* line) override {
    std::lock_guard<std::mutex> g(m_.mu_);
    if (index >= m_.dests_.size()) return false;
    *line = m_.dests_[index].line.info;
    return true;
  }
  bool GetSource(uint32_t destination, uint32_t connection, MixerLine* line) override {
    std::lock_guard<std::mutex> g(m_.mu_);
    // Only destination ids match here; the id of a source line finds nothing. `connection` follows
    // the order of the AddSource calls.
    for (auto& d : m_.dests_)
      if (d.line.info.id == destination && connection < d.sources.size()) {
        *line = d.sources[connection].info;
        return true;
      }
    return false;
  }
  bool GetControlByType(uint32_t line_id, uint32_t type, MixerControl* control) override {
    std::lock_guard<std::mutex> g(m_.mu_);
    FakeMixer::Line* l = m_.FindLine(line_id);
    if (!l) return false;
    // If a line has several controls of one type, the first one added wins.
    for (auto& c : l->controls)
      if (c.info.type == type) {
        *control = c.info;
        return true;
      }
    return false;
  }
  bool GetDetails(uint32_t id, uint32_t channels, uint32_t items, int32_t* values) override {
    std::lock_guard<std::mutex> g(m_.mu_);
    FakeMixer::Control* c = m_.FindControl(id);
    // No items counts as one: 0 items on 2 channels ask for 2 values, 3 items for 6. Asking for
    // more than the control holds fails before anything is copied.
    size_t n = size_t(items ? items : 1) * channels;
    if (!c || !c->readable || n > c->values.size()) return false;
    for (size_t i = 0; i < n; ++i) values[i] = c->values[i];
    return true;
  }
  bool SetDetails(uint32_t id, uint32_t channels, uint32_t items, const int32_t* values) override {
    std::lock_guard<std::mutex> g(m_.mu_);
    FakeMixer::Control* c = m_.FindControl(id);
    size_t n = size_t(items ? items : 1) * channels;
    // `readable` is not looked at here, so a control that cannot be read still takes writes.
    if (!c || n > c->values.size()) return false;
    for (size_t i = 0; i < n; ++i) c->values[i] = values[i];
    // Counts successful calls, not values, so a caller can tell whether a write was made or
    // skipped. SetValues does not count.
    ++m_.writes_;
    return true;
  }

 private:
  FakeMixer& m_;
};

uint32_t FakeMixer::AddDestination(uint32_t type, uint32_t channels) {
  std::lock_guard<std::mutex> g(mu_);
  Destination d;
  // Lines and controls draw ids from the same counter, so an id names one or the other. The two
  // zeros, sources and controls, are raised by AddSource and AddControl.
  d.line.info = {nextId_++, type, channels, 0, 0};
  dests_.push_back(d);
  return d.line.info.id;
}

// An unknown destination adds nothing and gives 0.
uint32_t FakeMixer::AddSource(uint32_t destination_id, uint32_t type, uint32_t channels) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& d : dests_)
    if (d.line.info.id == destination_id) {
      Line l;
      l.info = {nextId_++, type, channels, 0, 0};
      d.sources.push_back(l);
      d.line.info.connections = uint32_t(d.sources.size());
      return l.info.id;
    }
  return 0;
}

uint32_t FakeMixer::AddControl(uint32_t line_id, uint32_t type, int32_t minimum, int32_t maximum, uint32_t steps,
                               uint32_t flags, int32_t initial, uint32_t items) {
  std::lock_guard<std::mutex> g(mu_);
  Line* l = FindLine(line_id);
  if (!l) return 0;
  Control c;
  c.info = {nextId_++, type, flags, items, minimum, maximum, steps};
  uint32_t ch = (flags & kControlUniform) ? 1 : l->info.channels;
  c.values.assign(size_t(items ? items : 1) * ch, initial);
  l->controls.push_back(c);
  // Has to follow the list, because CMixer::Bind refuses a line that reports no controls.
  l->info.controls = uint32_t(l->controls.size());
  return c.info.id;
}

// Takes destination and source ids alike. Use the pointer only under the lock held for the call,
// as a later Add may move the lines.
FakeMixer::Line* FakeMixer::FindLine(uint32_t id) {
  for (auto& d : dests_) {
    if (d.line.info.id == id) return &d.line;
    for (auto& s : d.sources)
      if (s.info.id == id) return &s;
  }
  return nullptr;
}

FakeMixer::Control* FakeMixer::FindControl(uint32_t id) {
  for (auto& d : dests_) {
    for (auto& c : d.line.controls)
      if (c.info.id == id) return &c;
    for (auto& s : d.sources)
      for (auto& c : s.controls)
        if (c.info.id == id) return &c;
  }
  return nullptr;
}

std::vector<int32_t> FakeMixer::Values(uint32_t id) const {
  std::lock_guard<std::mutex> g(mu_);
  auto* c = const_cast<FakeMixer*>(this)->FindControl(id);
  return c ? c->values : std::vector<int32_t>{};
}

// Replaces the size along with the values: after a shorter list, device calls that ask for more
// values fail.
void FakeMixer::SetValues(uint32_t id, std::vector<int32_t> v) {
  std::lock_guard<std::mutex> g(mu_);
  if (auto* c = FindControl(id)) c->values = std::move(v);
}

// While off, GetDetails fails for this control, which makes CMixer::OpenFader unbind and
// OpenSwitch return the control type.
void FakeMixer::SetReadable(uint32_t id, bool readable) {
  std::lock_guard<std::mutex> g(mu_);
  if (auto* c = FindControl(id)) c->readable = readable;
}

int FakeMixer::writes() const {
  std::lock_guard<std::mutex> g(mu_);
  return writes_;
}

std::unique_ptr<MixerDevice> FakeMixer::Open(uint32_t device, MixerNotify) {
  if (device >= devices_) return nullptr;
  return std::make_unique<FakeMixerDevice>(*this);
}

}  // namespace dvr::mixer
