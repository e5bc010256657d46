/*
 * Holds a settings file as a list of lines without their line ends and finds sections and keys by
 * scanning that list on each call. Parse fills the list, Set and Erase change single lines in it,
 * and Serialize joins it again. Since there is no other model of the file, lines that an edit does
 * not concern keep their text and order. Where a section or key occurs twice, lookups and edits
 * use the first.
 */
#include "profile_text.h"

#include <algorithm>

#include "util/text_case.h"

namespace dvr::profile {
namespace {

constexpr size_t npos = std::string::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Section name of a header line, or nullopt when the line is not a header.
std::optional<std::string_view> HeaderName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  size_t close = t.find(']');
  // An opening bracket without a closing one makes no header. SplitKey refuses such a line too, so
  // it stays in its section without effect.
  if (close == npos) return std::nullopt;
  // Text after the bracket is ignored: "[ Main ] x" names the section "Main".
  return Trim(t.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> SplitKey(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == '[') return std::nullopt;
  size_t eq = t.find('=');
  // A line without '=' counts as a key with an empty value.
  if (eq == npos) return KeyLine{t, {}};
  // Splits at the first '=', so "a=b=c" is key "a" with value "b=c".
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Builds a new string before anything is assigned. Set relies on this, as it passes a key that is
// a view into the very line it replaces.
std::string Join(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

std::string Unquote(std::string_view v) {
  // Takes off one pair only, and a lone quote character stays as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

ProfileText ProfileText::Parse(std::string_view bytes) {
  ProfileText text;
  size_t start = 0;
  // A line end at the very end adds no empty line: "a\n" gives one line, as does "a".
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == npos ? bytes.size() : nl;
    size_t stop = end;
    // Drops one '\r', so both kinds of line end are read. Serialize ends every line with "\r\n",
    // so the first write converts a file that had plain '\n'.
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    text.lines_.emplace_back(bytes.substr(start, stop - start));
    start = nl == npos ? bytes.size() : nl + 1;
  }
  return text;
}

std::string ProfileText::Serialize() const {
  size_t total = 0;
  for (const auto& l : lines_) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

size_t ProfileText::FindSection(std::string_view section) const {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = HeaderName(lines_[i]);
    if (name && EqualNoCase(*name, want)) return i;
  }
  return npos;
}

size_t ProfileText::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !HeaderName(lines_[i])) ++i;
  return i;
}

size_t ProfileText::FindKey(size_t header, std::string_view key) const {
  std::string_view want = Trim(key);
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    auto kl = SplitKey(lines_[i]);
    if (kl && EqualNoCase(kl->key, want)) return i;
  }
  return npos;
}

std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
  size_t h = FindSection(section);
  if (h == npos) return std::nullopt;
  size_t k = FindKey(h, key);
  if (k == npos) return std::nullopt;
  // FindKey matched this line through SplitKey, so splitting it again cannot fail.
  return Unquote(SplitKey(lines_[k])->value);
}

std::vector<std::pair<std::string, std::string>> ProfileText::Section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  size_t h = FindSection(section);
  if (h == npos) return out;
  size_t end = SectionEnd(h);
  for (size_t i = h + 1; i < end; ++i) {
    auto kl = SplitKey(lines_[i]);
    // Lines such as "=x" have no key and are left out. A repeated key is listed each time, while
    // Get returns its first value only.
    if (kl && !kl->key.empty()) out.emplace_back(std::string(kl->key), Unquote(kl->value));
  }
  return out;
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view k = Trim(key);
  size_t h = FindSection(section);
  if (h == npos) {
    lines_.push_back(Join("[", Trim(section), "]"));
    // The value is written as given, but reading trims it and takes off quotes: " a " comes back
    // as "a".
    lines_.push_back(Join(k, "=", value));
    return;
  }
  size_t at = FindKey(h, key);
  if (at != npos) {
    // Keep the key's spelling as it stands in the file.
    lines_[at] = Join(SplitKey(lines_[at])->key, "=", value);
    return;
  }
  // New key: after the section's last non-blank line, so it stays inside it.
  size_t end = SectionEnd(h);
  while (end > h + 1 && Trim(lines_[end - 1]).empty()) --end;
  // With "[A]", "x=1", a blank line and "[B]", `end` goes from 3 back to 2, and the new key lands
  // right under "x=1".
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), Join(k, "=", value));
}

void ProfileText::Erase(std::string_view section, std::string_view key) {
  size_t h = FindSection(section);
  if (h == npos) return;
  size_t at = FindKey(h, key);
  // The header stays even when its last key goes. If the key occurs again further down, that line
  // is what Get finds next.
  if (at != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool ValidValue(std::string_view s) {
  // A line break inside a value would come back as lines of their own on the next Parse, and could
  // pass for other keys or sections.
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool ValidKeyName(std::string_view s) {
  std::string_view t = Trim(s);
  // A name starting with '[' would not be read back as a key, and one with '=' would be split
  // there. ValidValue gets the untrimmed name, so a line break at its edge is refused too.
  return !t.empty() && t.front() != '[' && t.find('=') == npos && ValidValue(s);
}

bool ValidSectionName(std::string_view s) {
  return !Trim(s).empty() && s.find(']') == npos && ValidValue(s);
}

}  // namespace dvr::profile
