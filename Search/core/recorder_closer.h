#pragma once
// Closing the running recorder before a backup. The recorder is found by
// identity, never by name or title: its "MAIN" instance lock is held and the
// holder runs our sibling program Main. It is asked to end with WM_CLOSE over
// the bus (which it takes as the end of the session) and waited for at most
// 60 seconds; the wait is polled from the window's timer, so the window stays
// alive meanwhile.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/unique_fd.h"
#include "bus/bus.h"

namespace dvr::search {

struct RecorderInstance {
  pid_t pid = 0;
  bus::Handle window = 0;
  std::filesystem::path runDir;  // the run-time folder of the window's endpoint
};

enum class RecorderLookup {
  kNone,     // no recorder runs
  kOurs,     // our recorder runs; `out` names it
  kForeign,  // the recorder's lock is held by something we cannot vouch for
};

// The recorder as a process; tests put a stand-in in its place.
class RecorderProcess {
 public:
  virtual ~RecorderProcess() = default;
  virtual RecorderLookup Find(RecorderInstance* out) = 0;
  // Asks it to end; false when the request cannot reach it.
  virtual bool SendClose(const RecorderInstance& r) = 0;
  // True once the process has ended.
  virtual bool Gone(const RecorderInstance& r) = 0;
};

// The real recorder: `program` is the executable it must run (our sibling
// Main). Holds the process by a pid descriptor from Find on, so a recycled
// pid is never mistaken for it.
class SiblingRecorder final : public RecorderProcess {
 public:
  explicit SiblingRecorder(std::filesystem::path program, std::filesystem::path proc = "/proc");
  RecorderLookup Find(RecorderInstance* out) override;
  bool SendClose(const RecorderInstance& r) override;
  bool Gone(const RecorderInstance& r) override;

 private:
  bool RunsProgram(pid_t pid) const;
  std::filesystem::path program_;
  std::filesystem::path proc_;
  UniqueFd pidfd_;
  pid_t held_ = 0;
  std::unique_ptr<bus::Endpoint> endpoint_;
};

class CRecorderCloser {
 public:
  static constexpr int64_t kWaitMs = 60'000;

  enum class State {
    kIdle,
    kWaiting,      // WM_CLOSE sent; poll until it is gone
    kGone,         // it ended
    kTimedOut,     // still running after the wait
    kUnreachable,  // the close request could not be delivered
  };

  CRecorderCloser(RecorderProcess& process, Clock& clock) : process_(process), clock_(clock) {}
  // Looks for the recorder.
  RecorderLookup Find() { return process_.Find(&found_); }
  // Sends the close request to the recorder Find found (kOurs only).
  State SendClose();
  // While waiting: kGone once it has ended, kTimedOut after 60 s, else kWaiting.
  State Poll();
  State state() const { return state_; }

 private:
  RecorderProcess& process_;
  Clock& clock_;
  State state_ = State::kIdle;
  RecorderInstance found_;
  int64_t deadline_ = 0;
};

}  // namespace dvr::search
