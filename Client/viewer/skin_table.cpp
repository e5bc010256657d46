/*
 * Maps a language index to a three-letter code, which also names the resource file and answers
 * lookups by language identifier.
 */
#include "viewer/skin_table.h"

#include <array>

#include "lang/language.h"

namespace dvr::client {

namespace {
// Index 13 is upper case here, unlike the recorder's file names.
constexpr std::array<std::string_view, 14> kCodes = {"ENG", "KOR", "CHN", "JPN", "SPN", "RUS", "POR",
                                                     "TWN", "TUR", "UKR", "POL", "SVK", "HUN", "CZE"};
}  // namespace

std::string_view ClientLanguageCode(int languageIndex) {
  // Checked before the cast to size_t, where -1 would become a huge subscript; -1 and 14 both give
  // "ENG".
  if (languageIndex < 0 || languageIndex >= static_cast<int>(kCodes.size())) return kCodes[0];
  return kCodes[static_cast<size_t>(languageIndex)];
}

std::string SkinResourceFileName(int languageIndex) {
  return "PClientRes_" + std::string(ClientLanguageCode(languageIndex)) + ".res";
}

std::string_view LanguageCodeForId(uint16_t languageId) {
  return ClientLanguageCode(lang::LanguageIndexFromId(languageId));
}

}  // namespace dvr::client
