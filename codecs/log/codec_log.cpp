/*
 * Formats a note into 512 bytes, cutting longer text, and prints it to stderr.
 */
#include "log/codec_log.h"

#include <cstdarg>
#include <cstdio>

namespace dvr {

void CodecLog(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::fprintf(stderr, "codec: %s\n", line);
}

}  // namespace dvr
