#pragma once
// printf-style text of at most 511 characters: the store's messages and
// event-log lines.
#include <cstdio>
#include <string>

namespace dvr {

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace dvr
