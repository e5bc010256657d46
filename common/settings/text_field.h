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

// The longest start of a UTF-8 `text` that ends with a whole character: a
// text cut at a field's width may end inside one.
inline std::string_view WholeUtf8(std::string_view text) {
  size_t start = text.size();  // of the last character
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  if (start == text.size()) return text;
  const auto lead = static_cast<unsigned char>(text[start]);
  if ((lead & 0xC0) == 0x80) return text;  // no lead byte: nothing a cut explains
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.size() - start < length ? text.substr(0, start) : text;
}

// Stores at most N - 1 bytes of UTF-8 text, cut before a character that
// would not fit whole, and zero-fills the rest. False when it was cut.
template <size_t N>
bool WriteTextWhole(char (&field)[N], std::string_view text) {
  const std::string_view kept = WholeUtf8(text.substr(0, N - 1));
  return WriteText(field, kept) && kept.size() == text.size();
}

}  // namespace dvr
