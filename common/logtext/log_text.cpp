/*
 * Turns stored texts and a clock time into finished log lines. ReadLogTexts yields texts indexed
 * by their line in the file; ComposeLogLine then stamps one with the time and lets
 * IntegerConversion rebuild a bounded printf form for each number it inserts. No state is kept
 * between calls.
 */
#include "logtext/log_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace dvr::logtext {
namespace {

constexpr std::array<uint32_t, 16> kPalette = {0x000000, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
                                               0x800080, 0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00,
                                               0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// An integer conversion at text[i] ('%' there): its end (one past the
// letter) and the printf form of its flags and width, or 0 when it is none.
size_t IntegerConversion(std::string_view text, size_t i, std::string* form) {
  size_t j = i + 1;
  std::string flags;
  while (j < text.size() && (text[j] == '-' || text[j] == '0' || text[j] == ' ' || text[j] == '+')) {
    if (flags.size() < 4) flags.push_back(text[j]);
    ++j;
  }
  int width = 0;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
    // Capping after each digit keeps a long digit run from overflowing: "%999d" goes 9, 32, 32. It
    // also keeps the printed number well inside the caller's 64-byte buffer.
    width = std::min(width * 10 + (text[j] - '0'), 32);
    ++j;
  }
  if (j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u')) return 0;
  *form = "%" + flags + std::to_string(width) + "d";
  return j + 1;
}

}  // namespace

std::vector<std::string> ReadLogTexts(const std::filesystem::path& file, size_t count, bool* opened) {
  std::vector<std::string> texts(count);
  std::ifstream in(file, std::ios::binary);
  if (opened) *opened = static_cast<bool>(in);
  if (!in) return texts;
  for (size_t k = 0; k < count; ++k) {
    std::string line;
    char c;
    bool any = false;
    while (in.get(c)) {
      any = true;
      if (c == '\n') break;
      // Bytes past the limit are still read, so the next text starts after the real line end.
      if (line.size() < kTextMax) line.push_back(c);
    }
    // No byte at all means the file has ended. An empty line still read its LF, so it keeps its
    // place in the numbering.
    if (!any) break;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    texts[k] = std::move(line);
  }
  return texts;
}

std::string ComposeLogLine(const SYSTEMTIME& t, std::string_view text, std::span<const int> numbers,
                           size_t max_bytes) {
  char head[16];
  std::snprintf(head, sizeof head, "[%02d:%02d:%02d]", t.wHour % 100, t.wMinute % 100, t.wSecond % 100);
  std::string out = head;
  size_t used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string form;
    const size_t end = text[i] == '%' && used < numbers.size() ? IntegerConversion(text, i, &form) : 0;
    if (end == 0) {
      out.push_back(text[i]);
      continue;
    }
    char value[64];
    std::snprintf(value, sizeof value, form.c_str(), numbers[used++]);
    out += value;
    // The loop's own ++i then lands on the first character after the conversion.
    i = end - 1;
  }
  // The limit covers the ten-character time stamp too.
  if (out.size() > max_bytes) out.resize(max_bytes);
  return out;
}

uint32_t LogPaletteColour(int index) { return index >= 0 && index < 16 ? kPalette[static_cast<size_t>(index)] : 0; }

}  // namespace dvr::logtext
