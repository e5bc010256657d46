#pragma once
// A CD engine for tests: a fixed drive list, a disc or none, and a burn that
// reports what it is told and returns the result it is given.
#include <functional>
#include <string>
#include <vector>

#include "cdburn/cd_engine.h"

namespace dvr::backup::testing {

struct FakeEngineScript {
  std::vector<CdEngineDrive> drives;
  bool disc = true;
  bool closed = false;  // the disc takes nothing more
  CdBurnResult result = kBurnOk;
  std::vector<int> progress;       // reported in order
  std::vector<std::string> phases;  // reported after the progress
  // Filled by the engine.
  int opened = -1;
  int burns = 0;
  std::string volume;
  IsoItem tree;
};

class FakeEngine final : public CdEngine {
 public:
  explicit FakeEngine(FakeEngineScript& s) : s_(s) {}
  std::vector<CdEngineDrive> Drives() const override { return s_.drives; }
  bool OpenDevice(size_t index) override {
    open_ = index + 1 < s_.drives.size();
    s_.opened = open_ ? static_cast<int>(index) : -1;
    return open_;
  }
  void CloseDevice() override { open_ = false; }
  bool deviceOpen() const override { return open_; }
  CdMedia DiscInfo() override {
    if (!open_ || !s_.disc) return CdMedia::Missing;
    return s_.closed ? CdMedia::Closed : CdMedia::Writable;
  }
  CdBurnResult Burn(const IsoItem& root, const std::string& volume, CdBurnEvents& ev) override {
    ++s_.burns;
    s_.volume = volume;
    s_.tree = root;
    for (int p : s_.progress) ev.OnProgress(p);
    for (const auto& t : s_.phases) ev.OnPhase(t);
    return ev.Aborted() ? kBurnUserAborted : s_.result;
  }

 private:
  FakeEngineScript& s_;
  bool open_ = false;
};

inline std::function<std::unique_ptr<CdEngine>(std::string*)> FakeFactory(FakeEngineScript& s) {
  return [&s](std::string*) { return std::make_unique<FakeEngine>(s); };
}
inline std::function<std::unique_ptr<CdEngine>(std::string*)> NoEngine() {
  return [](std::string* why) {
    if (why) *why = "libburn cannot be loaded";
    return std::unique_ptr<CdEngine>();
  };
}

}  // namespace dvr::backup::testing
