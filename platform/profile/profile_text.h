#pragma once
// In-memory form of a profile file: its lines as they stand, with lookups and
// edits that keep every other line untouched. No I/O here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvr::profile {

class ProfileText {
 public:
  // Accepts CR LF and LF line ends (and a final line without one).
  static ProfileText Parse(std::string_view bytes);
  // Lines joined with CR LF, each line terminated.
  std::string Serialize() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void Erase(std::string_view section, std::string_view key);

 private:
  // Index of the first line of the named section's header, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line that belongs to the section starting at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view key) const;

  std::vector<std::string> lines_;
};

// Text checks for names and values; a line break would split the file's lines.
bool ValidSectionName(std::string_view s);
bool ValidKeyName(std::string_view s);
bool ValidValue(std::string_view s);

}  // namespace dvr::profile
