#pragma once
// Failure notes of the codec libraries. Callers ignore most results, so a
// failed Open, SetOption, EndEncode or Decode is written here (stderr).
namespace dvr {

void CodecLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Decides whether the n-th failure of one object is worth a line: the first
// few, then one in a thousand, so a broken stream cannot flood the log.
inline bool CodecLogWorthy(unsigned long n) { return n <= 5 || n % 1000 == 0; }

}  // namespace dvr
