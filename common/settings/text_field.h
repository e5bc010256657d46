#pragma once
// Bounded access to the fixed-width text fields of the records: a reader never
// runs past the field, a writer always leaves a terminator.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace dvr {

// Text up to the first zero byte or the end of the field.
template <size_t N>
std::string ReadText(const char (&field)[N]) {
  const void* end = std::memchr(field, 0, N);
  size_t len = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : N;
  return std::string(field, len);
}

// Stores at most N - 1 characters and zero-fills the rest of the field.
// Returns false when the text had to be cut.
template <size_t N>
bool WriteText(char (&field)[N], std::string_view text) {
  size_t len = text.size() < N - 1 ? text.size() : N - 1;
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), len);
  return len == text.size();
}

// Stores at most N - 1 bytes of UTF-8 text, cut before a character that
// would not fit whole, and zero-fills the rest. False when it was cut.
template <size_t N>
bool WriteTextWhole(char (&field)[N], std::string_view text) {
  size_t len = text.size() < N - 1 ? text.size() : N - 1;
  while (len > 0 && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  return WriteText(field, text.substr(0, len)) && len == text.size();
}

}  // namespace dvr
