/*
 * Follows the path from identifier or locale to index to file name, using tables of cases and a
 * few real files. The table tests are plain calls without shared state. The environment test
 * changes process-wide variables step by step, each expectation building on the ones set before
 * it, and removes them at the end. The file test works in a temporary folder of its own.
 */
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lang/language.h"

namespace dvr::lang {
namespace {

// The identifiers are decimal: 16394 is 0x400A, Spanish with the excluded sublanguage 16, and
// 21514 is 0x540A, sublanguage 21, just past the range. 5124 is 0x1404, the Chinese identifier
// that does not count as Chinese. The last two try Spanish with sublanguages 0 and 63.
TEST(Language, IdentifierTable) {
  struct Case {
    uint16_t id;
    int index;
  } cases[] = {
      {1042, 1},  {1028, 2},  {2052, 2},  {3076, 2},  {4100, 2},  {5124, 0},  {1041, 3},
      {1034, 4},  {2058, 4},  {3082, 4},  {4106, 4},  {5130, 4},  {6154, 4},  {7178, 4},
      {8202, 4},  {9226, 4},  {10250, 4}, {11274, 4}, {12298, 4}, {13322, 4}, {14346, 4},
      {15370, 4}, {16394, 0}, {17418, 4}, {18442, 4}, {19466, 4}, {20490, 4}, {21514, 0},
      {1049, 5},  {1046, 6},  {2070, 6},  {1055, 8},  {1058, 9},  {1045, 10}, {1051, 11},
      {1038, 12}, {1029, 13}, {1031, 0},  {1033, 0},  {0, 0},     {0x000A, 0}, {0xFC0A, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageIndexFromId(c.id), c.index) << c.id;
}

TEST(Language, LocalesMapToIndexes) {
  struct Case {
    const char* locale;
    int index;
  } cases[] = {
      {"ko_KR.UTF-8", 1}, {"zh_TW.UTF-8", 2}, {"zh_CN", 2},  {"zh_HK", 2},     {"zh_SG", 2},
      {"zh_MO", 0},       {"ja_JP.eucJP", 3}, {"es_ES", 4},  {"es_MX", 4},     {"es_AR.UTF-8", 4},
      {"es_BO", 0},       {"es_US", 0},       {"es", 4},     {"ru_RU", 5},     {"pt_BR", 6},
      {"pt_PT@euro", 6},  {"tr_TR", 8},       {"uk_UA", 9},  {"pl_PL", 10},    {"sk_SK", 11},
      {"hu_HU", 12},      {"cs_CZ", 13},      {"de_DE", 0},  {"C", 0},         {"POSIX", 0},
      {"", 0},            {"xx_YY", 0},       {"ko", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LanguageIndexFromId(LanguageIdFromLocale(c.locale)), c.index) << c.locale;
  // Index 0 alone cannot tell a known locale without its own language from the English fallback,
  // so these compare the identifiers themselves.
  EXPECT_EQ(LanguageIdFromLocale("es_BO.UTF-8"), 16394);
  EXPECT_EQ(LanguageIdFromLocale("zh_MO"), 5124);
  EXPECT_EQ(LanguageIdFromLocale("de_DE"), 1031);
}

TEST(Language, EnvironmentPrecedenceAndOverride) {
  ::unsetenv("DVR_LANGUAGE_ID");
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  ::setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
  ::setenv("LC_ALL", "", 1);  // empty: not set
  // LC_ALL is empty, so LC_MESSAGES decides ahead of LANG: Korean, not Japanese.
  EXPECT_EQ(GetLanguageIndex(), 1);
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(GetLanguageIndex(), 5);
  ::setenv("DVR_LANGUAGE_ID", "0x0405", 1);
  // The override wins over LC_ALL, which is still set to Russian.
  EXPECT_EQ(GetLanguageIndex(), 13);
  ::setenv("DVR_LANGUAGE_ID", "1058", 1);
  EXPECT_EQ(GetLanguageIndex(), 9);
  ::setenv("DVR_LANGUAGE_ID", "junk", 1);  // ignored
  // The result returns to LC_ALL's Russian, not to English, which shows that a bad override does
  // not end the search.
  EXPECT_EQ(GetLanguageIndex(), 5);
  ::unsetenv("DVR_LANGUAGE_ID");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
  // With all four variables gone, the default identifier remains.
  EXPECT_EQ(SystemLanguageId(), 0x0409);
}

TEST(Language, FileNamesAndEnglishFallback) {
  EXPECT_EQ(LanguageFileName(0, "LOG_MAIN.TXT"), "ENG_LOG_MAIN.TXT");
  EXPECT_EQ(LanguageFileName(13, "SETUP_WIN.BMP"), "Cze_SETUP_WIN.BMP");
  // Index 7 has a prefix even though no identifier leads to it.
  EXPECT_EQ(LanguageFileName(7, "SEARCH_WIN.BMP"), "TWN_SEARCH_WIN.BMP");
  EXPECT_EQ(LanguageFileName(99, "X"), "ENG_X");
  EXPECT_EQ(ThreeVersionFileName(1, "user_win.bmp"), "kor_user_win.bmp");
  EXPECT_EQ(ThreeVersionFileName(3, "user_win.bmp"), "jpn_user_win.bmp");
  EXPECT_EQ(ThreeVersionFileName(2, "user_win.bmp"), "eng_user_win.bmp");

  // The process number keeps runs at the same time apart.
  auto dir = std::filesystem::temp_directory_path() / ("dvr-lang-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Only the English and Japanese files exist, so Korean has to fall back and Japanese must not.
  std::ofstream(dir / "ENG_LOG_MAIN.TXT") << "x";
  std::ofstream(dir / "JPN_LOG_MAIN.TXT") << "x";
  EXPECT_EQ(ChooseLanguageFile(dir, 1, "LOG_MAIN.TXT"), dir / "ENG_LOG_MAIN.TXT");  // no Korean file
  EXPECT_EQ(ChooseLanguageFile(dir, 3, "LOG_MAIN.TXT"), dir / "JPN_LOG_MAIN.TXT");
  // Neither version of this file exists, yet the English path comes back, ready for the caller's
  // open to fail on.
  EXPECT_EQ(ChooseThreeVersionFile(dir, 1, "user_win.bmp"), dir / "eng_user_win.bmp");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvr::lang
