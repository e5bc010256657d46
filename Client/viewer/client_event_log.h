#pragma once
// The viewer's event log lines: which text line and colour each event code
// takes, the language's nine texts, and the line counter that empties the
// list every 200 lines.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/systemtime.h"

namespace dvr::client {

inline constexpr int kClientLogTexts = 9;
inline constexpr int kClientLogLimit = 200;   // lines before the list is emptied
inline constexpr size_t kClientLogLineMax = 267;
inline constexpr int kLogBlue = 13, kLogRed = 10, kLogWhite = 1;

// Event codes: 2 motion, 3 sensor, 4 audio alarm (frame and notice events),
// 100/101 manual recording started/ended, 102/103 schedule recording
// started/ended, 301 video lost, 302 video back.
struct ClientLogCode {
  int code;
  int line;     // text line of the language file
  int numbers;  // 2: server and camera; 1: server only
  int colour;
};
std::optional<ClientLogCode> FindClientLogCode(int code);

// The language's "<code>_LOG_CLIENT.TXT" in `dir`, else the English one;
// with neither, our own English texts.
std::vector<std::string> LoadClientLogTexts(const std::filesystem::path& dir, int languageIndex);
// Our own English texts (what "ENG_LOG_CLIENT.TXT" holds).
std::vector<std::string> DefaultClientLogTexts();

struct ClientLogLine {
  int colour = kLogBlue;
  int background = kLogWhite;
  std::string text;
  bool emptyListFirst = false;  // the 200th line empties the list first
};

class ClientEventLog {
 public:
  void SetTexts(std::vector<std::string> texts) {
    texts_ = std::move(texts);
    texts_.resize(kClientLogTexts);
  }
  // The line of an event (server and camera indexes 0-based, shown from 1);
  // nothing for a code outside the table.
  std::optional<ClientLogLine> Compose(int server, int camera, int code, const SYSTEMTIME& t);
  int counter() const { return counter_; }

 private:
  std::vector<std::string> texts_ = DefaultClientLogTexts();
  int counter_ = 0;
};

}  // namespace dvr::client
