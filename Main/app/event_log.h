#pragma once
// The recorder's event log apart from its widget: the code table, the texts of
// the language file, line composition, the on-screen list model, the daily log
// files with their retention, and the motion gatherer whose thread only posts
// lines to the user-interface thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/systemtime.h"
#include "logtext/log_text.h"

namespace dvr::recorder {

inline constexpr int kLogTextCount = 15;
inline constexpr size_t kLogTextMax = logtext::kTextMax;  // bytes of one text line
inline constexpr size_t kLogLineMax = 239;   // a composed line fits in 240 bytes
inline constexpr size_t kLogListLines = 13;

struct LogCode {
  int code;
  int line;        // text line of the language file
  bool hasNumber;  // the text's integer conversion takes the number
  int colour;      // palette index
};
// The code's row, or nullopt for a code outside the table.
std::optional<LogCode> FindLogCode(int code);

// The 0x00BBGGRR palette of the list (shared with the remote viewer).
using logtext::LogPaletteColour;

// The first 15 lines of a language text file; lines end at LF (a CR before it
// is dropped), are cut to 259 bytes, and missing lines are empty.
using LogTexts = std::array<std::string, kLogTextCount>;
LogTexts ReadLogTexts(const std::filesystem::path& file, bool* opened = nullptr);
// The language's file in `dir`, else "ENG_LOG_MAIN.TXT"; all empty when neither opens.
LogTexts LoadLogTexts(const std::filesystem::path& dir, int language_index);

// "[hh:mm:ss]" + text. The text is never a format: when `number` is given, the
// first integer conversion ("%d", "%2d", "%02d", ...) takes it and every other
// '%' stays as it is. Cut to kLogLineMax bytes.
std::string ComposeLogLine(const SYSTEMTIME& t, const std::string& text, std::optional<int> number);

// "[hh:mm:ss] " + text: a line of the engine's own texts, which (unlike the
// language file's) do not begin with the space after the time. A text of
// several lines (a notice's) is one line of the log, its breaks spaces.
std::string ComposeTextLine(const SYSTEMTIME& t, const std::string& text);

// The list of the last lines shown.
struct LogListItem {
  int colour = 0;
  int background = 1;
  std::string text;
};
class LogListModel {
 public:
  // CR and LF become spaces; a colour outside 0-15 becomes 0; the oldest line goes at 13.
  void AddLine(int colour, int background, const std::string& text);
  const std::deque<LogListItem>& items() const { return items_; }

 private:
  std::deque<LogListItem> items_;
};

// The daily log files "<yyyymmdd>.txt" in one folder. Calls are serialised.
// Each line reaches the file as it is written (nothing waits in a buffer to
// be lost with the process). Lines that cannot be written (the drive is full)
// are kept, up to kLogPendingBytes, and written before the next line once
// there is room again; lines beyond that are counted, and the count is
// written into the log when writing works again.
inline constexpr size_t kLogPendingBytes = 256 * 1024;
class CDailyLog {
 public:
  // Retention 0 means 30 days. Creates the folder, deletes old files and opens today's.
  CDailyLog(std::filesystem::path folder, int retention_days, const SYSTEMTIME& now);
  ~CDailyLog();
  CDailyLog(const CDailyLog&) = delete;
  CDailyLog& operator=(const CDailyLog&) = delete;

  // Appends the line (a CR LF is added when it has no line end); a new day
  // switches files first.
  void Write(const SYSTEMTIME& time, const std::string& line);
  void DeleteOldFiles();
  void Close();
  bool open() const { return fd_ >= 0; }
  int retention() const { return retention_; }
  // Lines waiting for room on the drive, and lines given up so far.
  size_t pendingLines();
  uint64_t droppedLines();
  static std::string FileName(const SYSTEMTIME& t);

 private:
  void OpenDay(const SYSTEMTIME& t);
  void OpenFile();
  void Keep(std::string text);
  // Writes the kept lines in order; false when one could not be written.
  bool WritePending();

  std::mutex mu_;
  std::filesystem::path folder_;
  int retention_;
  SYSTEMTIME date_{};
  int fd_ = -1;
  std::deque<std::string> pending_;
  size_t pendingBytes_ = 0;
  uint64_t dropped_ = 0;
};

// The latest date whose files are deleted for a file date and retention.
SYSTEMTIME RetentionCutOff(const SYSTEMTIME& file_date, int retention_days);

// Motion marks gathered per camera; a thread turns each marked camera into at
// most one line a pass (about once a second) and hands the lines to `post`,
// which must only queue them for the user-interface thread.
class MotionLogger {
 public:
  using Post = std::function<void(int camera_number)>;  // 1-16
  explicit MotionLogger(Post post) : post_(std::move(post)) {}
  ~MotionLogger() { Stop(); }
  void Mark(int camera_number);  // 1-16; others ignored
  void Start();
  void Stop();  // bounded: the thread never waits for anyone
  // One pass (the thread's body; tests call it directly).
  void Pass();

 private:
  void Run();
  Post post_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::array<bool, 16> flags_{};
  bool wake_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace dvr::recorder
