/*
 * Reads the processes under a proc folder in two ways. CProcessList takes a snapshot, pairing each
 * readable executable with the modules found in its maps, while FindExecutable keeps nothing and
 * stops at the first match. Both pass over processes whose exe link cannot be read, and both
 * compare or store the path without its " (deleted)" ending. SuiteRunningCheck builds on
 * FindExecutable, with the names that SuiteCheckNames gives for a program.
 */
#include "process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "util/text_case.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;

std::optional<pid_t> PidOf(const fs::path& entry) {
  std::string name = entry.filename().string();
  // Nine digits at most keep the sum below within a 32-bit pid_t: 999999999 fits, while ten digits
  // might not.
  if (name.empty() || name.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

std::string_view NameAfterLastSlash(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// A rebuilt program is still itself.
std::string_view WithoutDeleted(std::string_view exe) {
  // Linux adds this ending to the exe link once the file has been removed or replaced.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
  return exe;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::optional<std::string> ExecutableOf(const fs::path& proc_entry) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(proc_entry / "exe", ec);
  if (ec) return std::nullopt;
  // The view points into the temporary string, which lives until the end of this statement, so the
  // copy has to be made here.
  return std::string(WithoutDeleted(exe.string()));
}

int FindExecutable(const fs::path& proc, const std::function<bool(std::string_view)>& match) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(proc.c_str()));
  if (!dir) return -1;
  // At most 9 digits, "/exe" and the closing null need 14 bytes of link.
  char link[32], exe[4096];
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::snprintf(link, sizeof link, "%s/exe", e->d_name);
    // The link is resolved relative to the open folder. readlinkat writes no closing null, so only
    // the returned length bounds the text, and a result that fills the buffer may have been cut.
    const ssize_t n = ::readlinkat(::dirfd(dir.get()), link, exe, sizeof exe);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof exe) continue;  // gone, not ours, or cut
    if (match(WithoutDeleted(std::string_view(exe, static_cast<size_t>(n))))) return 1;
  }
  return 0;
}

CProcessList::CProcessList(fs::path proc) : proc_(std::move(proc)) {}

bool CProcessList::ListAll() {
  entries_.clear();
  std::error_code ec;
  fs::directory_iterator it(proc_, ec);
  if (ec) return false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    auto pid = PidOf(it->path());
    if (!pid) continue;
    auto exe = ExecutableOf(it->path());
    if (!exe) continue;
    ProcessEntry e;
    e.file_name = *exe;
    e.pid = *pid;
    // The result is ignored on purpose of the list: a process whose maps cannot be read stays in
    // it with no modules.
    ListModules(e);
    entries_.push_back(std::move(e));
  }
  return true;
}

bool CProcessList::ListModules(ProcessEntry& entry) const {
  std::ifstream maps(proc_ / std::to_string(entry.pid) / "maps");
  if (!maps) return false;
  // A file is usually mapped in several pieces. The map keeps the lowest start address for each
  // file, and the vector keeps the order in which files first appear.
  std::map<std::string, uint64_t> lowest;
  std::vector<std::string> order;
  std::string line;
  while (std::getline(maps, line)) {
    // address perms offset dev inode pathname
    size_t path_at = line.find('/');
    // The fields before the path hold no slash, so the first one starts the path. Anonymous memory
    // and entries such as [heap] have none and are skipped.
    if (path_at == std::string::npos) continue;
    std::string file = line.substr(path_at);
    if (file == entry.file_name || file.ends_with(" (deleted)")) continue;
    // Parsing stops at the dash of the address range: "7f10-7f30 r-xp" gives 0x7f10.
    uint64_t start = std::strtoull(line.c_str(), nullptr, 16);
    auto [pos, inserted] = lowest.emplace(file, start);
    if (inserted) order.push_back(file);
    else if (start < pos->second) pos->second = start;
  }
  // Cleared only now, so an entry keeps its old modules when the maps file cannot be opened.
  entry.modules.clear();
  for (const auto& f : order) entry.modules.push_back({f, lowest[f]});
  return true;
}

// The pointer leads into entries_ and is valid only until the next ListAll or Clear.
const ProcessEntry* CProcessList::Find(std::string_view name) const {
  for (const auto& e : entries_)
    if (EqualNoCase(NameAfterLastSlash(e.file_name), name)) return &e;
  return nullptr;
}

// The spans refer to static arrays, so callers may keep them. A value outside the enum gives an
// empty list, which matches no process.
std::span<const std::string_view> SuiteCheckNames(SuiteProgram program) {
  static constexpr std::string_view kMain[] = {"Server", "Search", "Client", "Setup", "SAFEKEEP"};
  static constexpr std::string_view kSetup[] = {"KEVMIAN", "Server", "Search", "Client", "SAFEKEEP"};
  static constexpr std::string_view kSearch[] = {"Main", "Server", "Client", "Setup", "SAFEKEEP"};
  static constexpr std::string_view kServer[] = {"RODEROVA", "Search", "Client", "KWEPSETUP", "SAFEKEEP"};
  static constexpr std::string_view kClient[] = {"Main", "Server", "Search", "Setup", "SAFEKEEP"};
  switch (program) {
    case SuiteProgram::Main: return kMain;
    case SuiteProgram::Setup: return kSetup;
    case SuiteProgram::Search: return kSearch;
    case SuiteProgram::Server: return kServer;
    case SuiteProgram::Client: return kClient;
  }
  return {};
}

int SuiteRunningCheck(std::span<const std::string_view> names, const fs::path& proc) {
  const int found = FindExecutable(proc, [&](std::string_view exe) {
    for (std::string_view name : names)
      if (exe.ends_with(name)) return true;
    return false;
  });
  // Both a match (1) and an unreadable proc folder (-1) become 0, so a caller gets 1 only after a
  // full walk found none of the names.
  return found == 0 ? 1 : 0;
}

}  // namespace dvr
