/*
 * Finds the skin file for a language and a part of the viewer. SkinName looks the name up in a
 * fixed table, and ChooseSkin then tests the disk and falls back to the English name.
 */
#include "markscope_skins.h"

#include <array>

namespace dvr::markscope {

namespace {

struct Names {
  int index;
  std::array<const char*, 6> files;  // in the order of Skin
};

// Index 0 stands for every language without files of its own. Czech has no
// progress window of its own and uses the Hungarian one.
constexpr Names kTable[] = {
    {0, {"eng_Watermark_Window.BMP", "ENG_FILE_NEW.BMP", "ENG_Checking_NEW.BMP", "ENG_ZONE_NEW.BMP",
         "ENG_EXIT_NEW.BMP", "eng_Progres_Window.BMP"}},
    {1, {"kor_Watermark_Window.BMP", "KOR_FILE_NEW.BMP", "KOR_Checking_NEW.BMP", "KOR_ZONE_NEW.BMP",
         "KOR_EXIT_NEW.BMP", "kor_Progres_Window.BMP"}},
    {3, {"jpn_Watermark_Window.BMP", "jpn_FILE_NEW.BMP", "jpn_Checking_NEW.BMP", "jpn_ZONE_NEW.BMP",
         "jpn_EXIT_NEW.BMP", "jpn_Progres_Window.BMP"}},
    {5, {"rus_Watermark_Window.BMP", "RUS_FILE_NEW.BMP", "RUS_Checking_NEW.BMP", "RUS_ZONE_NEW.BMP",
         "RUS_EXIT_NEW.BMP", "rus_Progres_Window.BMP"}},
    {6, {"por_Watermark_Window.BMP", "POR_FILE_NEW.BMP", "POR_Checking_NEW.BMP", "POR_ZONE_NEW.BMP",
         "POR_EXIT_NEW.BMP", "por_Progres_Window.BMP"}},
    {12, {"hun_Watermark_Window.bmp", "hun_File_New.bmp", "hun_Checking_New.bmp", "hun_Zone_New.bmp",
          "hun_Exit_New.bmp", "hun_Progres_Window.bmp"}},
    {13, {"cze_Watermark_Window.bmp", "cze_File_New.bmp", "cze_Checking_New.bmp", "cze_Zone_New.bmp",
          "cze_Exit_New.bmp", "hun_Progres_Window.bmp"}},
};

// An index without a row, such as 2, ends at kTable[0], so the English row must stay first.
const Names& NamesFor(int index) {
  for (const Names& n : kTable)
    if (n.index == index) return n;
  return kTable[0];
}

}  // namespace

// The enum value is the position in files: index 13 with Skin::Flash, 3, gives cze_Zone_New.bmp.
// Reordering Skin means reordering every row.
const char* SkinName(int languageIndex, Skin skin) { return NamesFor(languageIndex).files[static_cast<int>(skin)]; }

std::filesystem::path ChooseSkin(const std::filesystem::path& folder, int languageIndex, Skin skin) {
  const std::filesystem::path own = folder / SkinName(languageIndex, skin);
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (std::filesystem::is_regular_file(own, ec)) return own;
  return folder / SkinName(0, skin);
}

}  // namespace dvr::markscope
