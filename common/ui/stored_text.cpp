/*
 * Cuts stored bytes at the first zero byte, passes them through WholeUtf8 before decoding, and
 * encodes text back to UTF-8 without adding a terminator.
 */
#include "ui/stored_text.h"

#include "settings/text_field.h"

namespace dvr::ui {

QString StoredText(std::string_view bytes) {
  const size_t end = bytes.find('\0');
  const std::string_view whole = WholeUtf8(end == std::string_view::npos ? bytes : bytes.substr(0, end));
  return QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
}

std::string StoredBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

}  // namespace dvr::ui
