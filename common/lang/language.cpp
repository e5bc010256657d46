/*
 * Turns the system's locale into a language index and the index into file names. The environment
 * yields a locale name or a number, the tables turn it into a 16-bit Windows identifier, a switch
 * reduces that to an index, and the index selects a prefix. A value that is not recognised falls
 * back towards English instead of failing. Nothing is cached, so each call reads the environment
 * anew.
 */
#include "language.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace dvr::lang {
namespace {

constexpr uint16_t kEnglishUs = 0x0409;

struct LocaleId {
  std::string_view name;  // language, or language_TERRITORY
  // The low 10 bits are the language and the upper 6 the sublanguage: 0x080A is language 0x0A with
  // sublanguage 2.
  uint16_t id;
};

// Windows identifiers of the locales the suite tells apart, plus the ones the
// language table must see as "other" (Spanish of Bolivia and the USA, Chinese of
// Macao). A language without its territory here takes its language-only entry.
constexpr LocaleId kLocales[] = {
    {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de", 0x0407},    {"de_DE", 0x0407},
    {"fr", 0x040C},    {"fr_FR", 0x040C}, {"it", 0x0410},    {"it_IT", 0x0410}, {"nl", 0x0413},
    {"ko", 0x0412},    {"ko_KR", 0x0412}, {"zh", 0x0804},    {"zh_TW", 0x0404}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404}, {"ja", 0x0411},    {"ja_JP", 0x0411},
    {"es", 0x0C0A},    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A},
    {"es_PA", 0x180A}, {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A},
    {"es_AR", 0x2C0A}, {"es_EC", 0x300A}, {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A},
    {"es_BO", 0x400A}, {"es_SV", 0x440A}, {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A},
    {"es_US", 0x540A}, {"ru", 0x0419},    {"ru_RU", 0x0419}, {"pt", 0x0816},    {"pt_PT", 0x0816},
    {"pt_BR", 0x0416}, {"tr", 0x041F},    {"tr_TR", 0x041F}, {"uk", 0x0422},    {"uk_UA", 0x0422},
    {"pl", 0x0415},    {"pl_PL", 0x0415}, {"sk", 0x041B},    {"sk_SK", 0x041B}, {"hu", 0x040E},
    {"hu_HU", 0x040E}, {"cs", 0x0405},    {"cs_CZ", 0x0405},
};

// The position is the language index, so entries must not be moved or removed. LanguageIndexFromId
// does not return 7 (Taiwan's identifier gives 2), but the entry keeps the later ones in place.
// The case matters where file names are case-sensitive.
constexpr std::array<std::string_view, kLanguageCount> kPrefixes = {
    "ENG", "KOR", "CHN", "JPN", "SPN", "RUS", "POR", "TWN", "TUR", "UKR", "POL", "SVK", "HUN", "Cze"};

std::optional<uint16_t> Lookup(std::string_view name) {
  for (const auto& l : kLocales)
    if (l.name == name) return l.id;
  return std::nullopt;
}

// Accepts a number only if it uses up the whole text and fits 16 bits: "12ab", "0x" alone, "-1"
// and "70000" all give nothing.
std::optional<uint16_t> ParseId(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::filesystem::path FirstExisting(const std::filesystem::path& dir, const std::string& chosen,
                                    const std::string& english) {
  // With the error code a folder that cannot be examined counts as lacking the file, where the
  // plain call would throw.
  std::error_code ec;
  if (std::filesystem::exists(dir / chosen, ec)) return dir / chosen;
  return dir / english;
}

}  // namespace

uint16_t LanguageIdFromLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (auto id = Lookup(locale)) return *id;
  // "es_XX" is not in the table and is retried as "es". This is why zh_MO needs its own entry:
  // without it, it would become "zh" and count as Chinese.
  if (auto id = Lookup(locale.substr(0, locale.find('_')))) return *id;
  return kEnglishUs;
}

uint16_t SystemLanguageId() {
  // An override that does not parse is passed over and the locale variables decide.
  if (const char* o = std::getenv("DVR_LANGUAGE_ID"); o && *o)
    if (auto id = ParseId(o)) return *id;
  // The first variable with text decides even if its locale is unknown: LC_ALL=C gives English
  // whatever LANG says. An empty one counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return LanguageIdFromLocale(v);
  return kEnglishUs;
}

int LanguageIndexFromId(uint16_t id) {
  switch (id) {
    case 0x0412: return 1;
    // Whole identifiers are compared, so Macao's 0x1404 is not caught here and ends as 0.
    case 0x0404: case 0x0804: case 0x0C04: case 0x1004: return 2;
    case 0x0411: return 3;
    case 0x0419: return 5;
    case 0x0416: case 0x0816: return 6;
    case 0x041F: return 8;
    case 0x0422: return 9;
    case 0x0415: return 10;
    case 0x041B: return 11;
    case 0x040E: return 12;
    case 0x0405: return 13;
    default: break;
  }
  // Spanish: sublanguages 1 to 20 except 16 (Bolivia).
  if ((id & 0x3FF) == 0x0A) {
    // Examples: 0x0C0A gives 3 and so index 4, 0x400A gives 16 and 0x540A gives 21, both of which
    // end as 0.
    unsigned sub = id >> 10;
    if (sub >= 1 && sub <= 20 && sub != 16) return 4;
  }
  return 0;
}

int GetLanguageIndex() { return LanguageIndexFromId(SystemLanguageId()); }

std::string_view LanguagePrefix(int index) {
  return (index >= 0 && index < kLanguageCount) ? kPrefixes[size_t(index)] : kPrefixes[0];
}

std::string_view ThreeVersionPrefix(int index) {
  // Every index other than 1 and 3 gets English, also one out of range.
  return index == 1 ? "kor" : index == 3 ? "jpn" : "eng";
}

std::string LanguageFileName(int index, std::string_view base) {
  return std::string(LanguagePrefix(index)) + "_" + std::string(base);
}

std::string ThreeVersionFileName(int index, std::string_view base) {
  return std::string(ThreeVersionPrefix(index)) + "_" + std::string(base);
}

std::filesystem::path ChooseLanguageFile(const std::filesystem::path& dir, int index, std::string_view base) {
  return FirstExisting(dir, LanguageFileName(index, base), LanguageFileName(0, base));
}

std::filesystem::path ChooseThreeVersionFile(const std::filesystem::path& dir, int index, std::string_view base) {
  return FirstExisting(dir, ThreeVersionFileName(index, base), ThreeVersionFileName(0, base));
}

}  // namespace dvr::lang
