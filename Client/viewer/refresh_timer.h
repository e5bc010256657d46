#pragma once
// Timer 103 of the main window: started after a server's names arrive, its
// first tick presses Monitoring once; later ticks do nothing until it is
// stopped.
#include <cstdint>

namespace dvr::client {

class CRefreshTimer {
 public:
  // The period to start with for a connection kind (1000 ms on LAN, 3000 ms
  // on a dial-up link), or 0 when it has fired already and must not start.
  int Start(uint32_t connKind);
  // One tick: true only for the first tick since the last stop.
  bool Tick();
  void Stop() {
    running_ = false;
    fired_ = false;
  }
  bool running() const { return running_; }
  bool fired() const { return fired_; }

 private:
  bool running_ = false;
  bool fired_ = false;
};

}  // namespace dvr::client
