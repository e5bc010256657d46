#pragma once
// The session's end (SIGTERM, SIGHUP, SIGINT) for a program with a window.
//
// The handler only writes a byte to a descriptor the window's event loop
// watches, so the window ends through its own path (settings saved, devices
// stopped, the hand-over written). While the program starts, though, it can
// be held in a call that does not come back to any event loop (the handled
// signal only restarts it): a request that no loop has taken within the
// start-up deadline then ends the program as the signal's default action
// does. From Running() on, the window takes every request, however late.
//
// One object per process: signal handling is process-wide.
namespace dvr {

inline constexpr unsigned kStartStopSeconds = 5;

class SessionEnd {
 public:
  explicit SessionEnd(unsigned start_deadline_seconds = kStartStopSeconds);
  ~SessionEnd();  // the signals' default handling again
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // False when the descriptor could not be made (the signals then keep their
  // default action, which ends the program at once).
  bool ok() const { return read_ >= 0; }
  // Readable when a request came.
  int fd() const { return read_; }
  // An event loop took the requests: read off, and the deadline called off.
  void Take();
  // The window's event loop runs: no deadline from now on.
  void Running();

 private:
  int read_ = -1, write_ = -1;
};

}  // namespace dvr
