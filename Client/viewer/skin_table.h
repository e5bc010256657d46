#pragma once
// The viewer's skin: the rows that place every skinned control, the language
// codes that name the skin resource, and the base screens of its windows.
#include <cstdint>
#include <string>
#include <string_view>

namespace dvr::client {

#pragma pack(push, 1)
// One control's place and bitmap strip (four state pictures side by side).
struct SkinTableRow {
  int32_t bitmapId = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
#pragma pack(pop)
static_assert(sizeof(SkinTableRow) == 20);

inline constexpr int kSkinRowCount = 64;
inline constexpr int kMainSkinRows = 46;  // rows 0-45 lay out the main window

// Base screens: 0 main window, 1 LAN site dialog, 2 ISDN, 3 PSTN,
// 4 notification settings, 5 search source.
inline constexpr int kBaseScreenCount = 6;
inline constexpr int kNoBaseScreen = -1;

// "ENG", "KOR", ... "CZE" by language index; "ENG" out of range.
std::string_view ClientLanguageCode(int languageIndex);
// The skin resource of a language: "PClientRes_ENG.res".
std::string SkinResourceFileName(int languageIndex);
// Language code for a Windows language identifier (1028 "CHN", 1029 "CZE").
std::string_view LanguageCodeForId(uint16_t languageId);

}  // namespace dvr::client
