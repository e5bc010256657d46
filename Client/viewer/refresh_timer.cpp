/*
 * Two flags make a one-shot: after Start one tick counts, and only Stop allows another.
 */
#include "viewer/refresh_timer.h"

namespace dvr::client {

int CRefreshTimer::Start(uint32_t connKind) {
  if (fired_) return 0;
  running_ = true;
  return connKind == 1 ? 1000 : 3000;
}

bool CRefreshTimer::Tick() {
  if (!running_ || fired_) return false;
  fired_ = true;
  return true;
}

}  // namespace dvr::client
