#pragma once
// The language index 0-13 every program derives from the system language, and
// the file-name prefixes of its skins and text files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dvr::lang {

constexpr int kLanguageCount = 14;

// Windows language identifier of a POSIX locale name such as "es_BO.UTF-8" or
// "pt_BR@euro"; 0x0409 (English, United States) for "C", "POSIX" and anything
// unknown.
uint16_t LanguageIdFromLocale(std::string_view locale);

// The system's default language identifier: $DVR_LANGUAGE_ID when set (decimal
// or 0x hexadecimal), else the first set of LC_ALL, LC_MESSAGES and LANG.
uint16_t SystemLanguageId();

// The suite's language index for a Windows language identifier (0 = English).
int LanguageIndexFromId(uint16_t id);

// Index of the system language; programs call it once at start.
int GetLanguageIndex();

// "ENG", "KOR", ... "Cze"; "ENG" for an index out of range.
std::string_view LanguagePrefix(int index);
// Prefix of the windows that exist in three versions only: "kor", "jpn" or "eng".
std::string_view ThreeVersionPrefix(int index);

// "ENG_LOG_MAIN.TXT" from index 0 and "LOG_MAIN.TXT".
std::string LanguageFileName(int index, std::string_view base);
// "eng_user_win.bmp" from index 0 and "user_win.bmp".
std::string ThreeVersionFileName(int index, std::string_view base);

// The language's file in `dir` when it exists, else the English one (which is
// returned even when missing, so the caller's open reports it).
std::filesystem::path ChooseLanguageFile(const std::filesystem::path& dir, int index, std::string_view base);
std::filesystem::path ChooseThreeVersionFile(const std::filesystem::path& dir, int index, std::string_view base);

}  // namespace dvr::lang
