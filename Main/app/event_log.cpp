/*
 * Composes event-log lines, writes them to one text file per day and deletes dated files past
 * their retention. CDailyLog::Write puts a line in a queue and WritePending empties it in order,
 * so lines the drive refuses wait in memory up to a byte limit and are then counted as lost.
 * MotionLogger gathers camera marks and posts them from its own thread about once a second. These
 * two guard their state with a mutex; LogListModel::AddLine takes no lock.
 */
#include "event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lang/language.h"

namespace dvr::recorder {
namespace {

constexpr std::array<LogCode, kLogTextCount> kCodes = {{
    {101, 0, true, 3},  {102, 1, true, 3},  {103, 2, true, 3},  {104, 3, true, 3},  {105, 4, false, 3},
    {106, 5, false, 3}, {107, 6, true, 3},  {108, 7, true, 3},  {201, 8, false, 13}, {202, 9, false, 13},
    {203, 10, false, 13}, {204, 11, false, 13}, {301, 12, true, 10}, {302, 13, true, 10}, {401, 14, true, 10},
}};

constexpr int64_t kDayMs = 86'400'000;

int64_t DayNumber(const SYSTEMTIME& t) {
  SYSTEMTIME d{t.wYear, t.wMonth, 0, t.wDay, 0, 0, 0, 0};
  const int64_t ms = UnixMsFromSystemTime(d);
  // Rounds down for dates before 1970 too, where plain division would round towards zero: -1 ms
  // belongs to day -1, not day 0.
  return ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
}

}  // namespace

std::optional<LogCode> FindLogCode(int code) {
  for (const LogCode& c : kCodes)
    if (c.code == code) return c;
  return std::nullopt;
}

LogTexts ReadLogTexts(const std::filesystem::path& file, bool* opened) {
  const std::vector<std::string> lines = logtext::ReadLogTexts(file, kLogTextCount, opened);
  LogTexts texts;
  std::copy(lines.begin(), lines.end(), texts.begin());
  return texts;
}

LogTexts LoadLogTexts(const std::filesystem::path& dir, int language_index) {
  bool opened = false;
  LogTexts t = ReadLogTexts(dir / lang::LanguageFileName(language_index, "LOG_MAIN.TXT"), &opened);
  // The English file stands in when the language's own cannot be opened, not when it is merely
  // short.
  if (opened) return t;
  return ReadLogTexts(dir / "ENG_LOG_MAIN.TXT");
}

std::string ComposeLogLine(const SYSTEMTIME& t, const std::string& text, std::optional<int> number) {
  const int value = number.value_or(0);
  return logtext::ComposeLogLine(t, text, std::span<const int>(&value, number ? 1 : 0), kLogLineMax);
}

std::string ComposeTextLine(const SYSTEMTIME& t, const std::string& text) {
  // One line of the file, whatever lines a notice on screen breaks it into.
  std::string line = " ";
  for (size_t i = 0; i < text.size(); ++i) {
    // A run of breaks becomes one space: "a", CR, LF, "b" gives " a b". The space `line` starts
    // with keeps back() valid.
    const bool brk = text[i] == '\r' || text[i] == '\n';
    if (!brk) line += text[i];
    else if (line.back() != ' ' && i + 1 < text.size()) line += ' ';
  }
  return ComposeLogLine(t, line, std::nullopt);
}

void LogListModel::AddLine(int colour, int background, const std::string& text) {
  LogListItem item;
  item.colour = colour >= 0 && colour < 16 ? colour : 0;
  item.background = background >= 0 && background < 16 ? background : 1;
  item.text = text;
  for (char& c : item.text)
    if (c == '\r' || c == '\n') c = ' ';
  while (items_.size() >= kLogListLines) items_.pop_front();
  items_.push_back(std::move(item));
}

// Counts whole calendar days: 10 March 2024 less 30 gives 9 February. OpenDay deletes the files of
// that day as well.
SYSTEMTIME RetentionCutOff(const SYSTEMTIME& file_date, int retention_days) {
  const int64_t day = DayNumber(file_date) - retention_days;
  SYSTEMTIME t = SystemTimeFromUnixMs(day * kDayMs);
  t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
  return t;
}

CDailyLog::CDailyLog(std::filesystem::path folder, int retention_days, const SYSTEMTIME& now)
    : folder_(std::move(folder)), retention_(retention_days <= 0 ? 30 : retention_days) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  date_ = now;
  std::lock_guard<std::mutex> g(mu_);
  OpenDay(now);
}

CDailyLog::~CDailyLog() { Close(); }

std::string CDailyLog::FileName(const SYSTEMTIME& t) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d.txt", t.wYear % 10000, t.wMonth % 100, t.wDay % 100);
  return name;
}

void CDailyLog::OpenFile() {
  if (fd_ >= 0) return;
  fd_ = ::open((folder_ / FileName(date_)).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// The caller holds mu_. Queued lines are not touched, so those still unwritten go into the file
// opened here.
void CDailyLog::OpenDay(const SYSTEMTIME& t) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  date_ = t;
  const SYSTEMTIME cut = RetentionCutOff(date_, retention_);
  const long long limit = cut.wYear * 10000LL + cut.wMonth * 100 + cut.wDay;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".txt" || !it->is_regular_file(ec)) continue;
    long long n = 0;
    // The leading digits are read as a date, 20240209.txt as 20240209; a name without them gives 0
    // and is kept. The cap stops a long run of digits from overflowing.
    for (size_t i = 0; i < name.size() && name[i] != '.' && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
      n = std::min(n * 10 + (name[i] - '0'), 999'999'999'999LL);
    // A failed removal does not end the walk: increment clears ec before the loop tests it.
    if (n != 0 && n <= limit) std::filesystem::remove(it->path(), ec);
  }
  OpenFile();
}

void CDailyLog::DeleteOldFiles() {
  std::lock_guard<std::mutex> g(mu_);
  OpenDay(date_);
}

// The caller holds mu_. When the limit is reached the new line is given up and the older ones
// stay.
void CDailyLog::Keep(std::string text) {
  if (pendingBytes_ + text.size() > kLogPendingBytes) {
    ++dropped_;
    return;
  }
  pendingBytes_ += text.size();
  pending_.push_back(std::move(text));
}

bool CDailyLog::WritePending() {
  OpenFile();  // a file that could not be made (no room for it) is tried again
  if (fd_ < 0) return false;
  while (!pending_.empty()) {
    std::string& text = pending_.front();
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pendingBytes_ -= static_cast<size_t>(n);
    if (static_cast<size_t>(n) < text.size()) {
      // After a partial write the rest stays at the front, so a later try goes on within the line
      // instead of repeating its start.
      text.erase(0, static_cast<size_t>(n));
      continue;
    }
    pending_.pop_front();
  }
  return true;
}

void CDailyLog::Write(const SYSTEMTIME& time, const std::string& line) {
  std::lock_guard<std::mutex> g(mu_);
  if (time.wYear != date_.wYear || time.wMonth != date_.wMonth || time.wDay != date_.wDay) {
    WritePending();  // the day's last lines go into the day's file when they can
    OpenDay(time);
  }
  std::string text = line;
  if (text.empty() || text.back() != '\n') text += "\r\n";
  Keep(std::move(text));
  // Losses are reported once the queue is empty, so the report follows the lines that were kept
  // and has room in it.
  if (!WritePending() || dropped_ == 0) return;
  // Room again after lines were given up: the log says how many.
  char report[160];
  std::snprintf(report, sizeof report,
                "[%02d:%02d:%02d] %llu event log lines were lost: the log drive was full\r\n", time.wHour % 100,
                time.wMinute % 100, time.wSecond % 100, static_cast<unsigned long long>(dropped_));
  dropped_ = 0;
  Keep(report);
  WritePending();
}

size_t CDailyLog::pendingLines() {
  std::lock_guard<std::mutex> g(mu_);
  return pending_.size();
}

uint64_t CDailyLog::droppedLines() {
  std::lock_guard<std::mutex> g(mu_);
  return dropped_;
}

// Lines that still cannot be written stay in the queue. A second call, as from the destructor,
// opens the file again for a moment and closes it.
void CDailyLog::Close() {
  std::lock_guard<std::mutex> g(mu_);
  WritePending();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Several marks for one camera between two passes make one post.
void MotionLogger::Mark(int camera_number) {
  if (camera_number < 1 || camera_number > 16) return;
  std::lock_guard<std::mutex> g(mu_);
  flags_[camera_number - 1] = true;
}

void MotionLogger::Pass() {
  std::array<bool, 16> flags;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Taken and cleared under the lock but posted outside it, so post_ may call Mark without a
    // deadlock.
    flags = flags_;
    flags_ = {};
  }
  for (int k = 0; k < 16; ++k)
    if (flags[k]) post_(k + 1);
}

void MotionLogger::Start() {
  std::lock_guard<std::mutex> g(mu_);
  if (running_) return;
  running_ = true;
  wake_ = false;
  thread_ = std::thread([this] { Run(); });
}

void MotionLogger::Run() {
  std::unique_lock<std::mutex> g(mu_);
  while (running_) {
    // Pass locks mu_ itself, and a std::mutex cannot be locked twice by one thread.
    g.unlock();
    Pass();
    g.lock();
    // The predicate also catches a Stop that came during Pass, which would otherwise cost a full
    // second.
    cv_.wait_for(g, std::chrono::milliseconds(1000), [this] { return wake_ || !running_; });
    wake_ = false;
  }
}

// Marks made since the last pass are not posted. Must not be called from post_ on the logger's
// thread, which would then join itself.
void MotionLogger::Stop() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!running_) return;
    running_ = false;
    wake_ = true;
  }
  cv_.notify_all();
  // Joined after the lock is released, because Run needs mu_ to see running_ and finish.
  if (thread_.joinable()) thread_.join();
}

}  // namespace dvr::recorder
