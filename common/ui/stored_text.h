#pragma once
// The texts the suite stores (camera titles, sensor, user and site names,
// IDs, paths, event log lines) are UTF-8, in records whose fixed width can
// cut the last character. Every program turns a stored text into what it
// shows, and what a person typed back into the bytes it stores, here.
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace dvr::ui {

// The text of `bytes` up to its first zero byte, without a character cut
// at its end (an invalid byte inside shows as the replacement character).
QString StoredText(std::string_view bytes);
// A fixed-width field: never read past its end, terminated or not.
template <size_t N>
QString StoredText(const char (&field)[N]) {
  return StoredText(std::string_view(field, N));
}
// The bytes to store for `text`.
std::string StoredBytes(const QString& text);

}  // namespace dvr::ui
