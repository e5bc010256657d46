/*
 * Turns an event code into a coloured, dated log line. The code table picks the text, the count of
 * numbers to fill in and the colour; the texts come from a language file, the English file or the
 * built-in list. Compose joins these and counts the lines it makes.
 */
#include "viewer/client_event_log.h"

#include "lang/language.h"
#include "logtext/log_text.h"

namespace dvr::client {
namespace {

// The second value indexes the text list, so the table, kEnglish and the language files must keep
// the same order of lines.
constexpr std::array<ClientLogCode, kClientLogTexts> kCodes = {{
    {3, 0, 2, kLogBlue},
    {2, 1, 2, kLogBlue},
    {4, 2, 2, kLogBlue},
    {100, 3, 1, kLogBlue},
    {101, 4, 1, kLogBlue},
    {102, 5, 2, kLogBlue},
    {103, 6, 2, kLogBlue},
    {301, 7, 2, kLogRed},
    {302, 8, 2, kLogBlue},
}};

// What "ENG_LOG_CLIENT.TXT" says, for a folder that lacks it.
const std::array<const char*, kClientLogTexts> kEnglish = {
    " Server %d  Camera %d  Sensor Alarm",       " Server %d  Camera %d  Motion Detected",
    " Server %d  Camera %d  Audio Alarm",        " Server %d  Manual Recording Start",
    " Server %d  Manual Recording End",          " Server %d  Camera %d  Schedule Recording Start",
    " Server %d  Camera %d  Schedule Recording End", " Server %d  Camera %d  Video Loss",
    " Server %d  Camera %d  Video Restored",
};

}  // namespace

std::optional<ClientLogCode> FindClientLogCode(int code) {
  for (const ClientLogCode& c : kCodes)
    if (c.code == code) return c;
  return std::nullopt;
}

std::vector<std::string> LoadClientLogTexts(const std::filesystem::path& dir, int languageIndex) {
  bool opened = false;
  std::vector<std::string> t =
      logtext::ReadLogTexts(dir / lang::LanguageFileName(languageIndex, "LOG_CLIENT.TXT"), kClientLogTexts, &opened);
  // A file that opens is used even if it holds few texts; the next source is tried only when
  // opening fails.
  if (opened) return t;
  t = logtext::ReadLogTexts(dir / "ENG_LOG_CLIENT.TXT", kClientLogTexts, &opened);
  if (opened) return t;
  return DefaultClientLogTexts();
}

std::vector<std::string> DefaultClientLogTexts() { return std::vector<std::string>(kEnglish.begin(), kEnglish.end()); }

std::optional<ClientLogLine> ClientEventLog::Compose(int server, int camera, int code, const SYSTEMTIME& t) {
  const std::optional<ClientLogCode> c = FindClientLogCode(code);
  // An unknown code returns before the counter moves, so it does not bring the emptying of the
  // list nearer.
  if (!c) return std::nullopt;
  const int numbers[2] = {server + 1, camera + 1};
  ClientLogLine line;
  line.colour = c->colour;
  // Only as many numbers are passed as the text has places for: code 100 on server 0 passes just
  // 1, code 2 on server 0 and camera 3 passes 1 and 4.
  line.text = logtext::ComposeLogLine(t, texts_[static_cast<size_t>(c->line)],
                                      std::span<const int>(numbers, static_cast<size_t>(c->numbers)),
                                      kClientLogLineMax);
  if (++counter_ >= kClientLogLimit) {
    line.emptyListFirst = true;
    counter_ = 0;
  }
  return line;
}

}  // namespace dvr::client
