#pragma once
// For tests of the writers that replace a file whole: what a writer killed
// between writing its temporary file and putting it in place leaves beside
// the file. The writer is a process of its own that ends there.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/atomic_file.h"

namespace dvr::testing {

// The name of the temporary file left beside `file` (empty when none was).
inline std::string LeaveKilledWritersTemporary(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  const auto temporaries = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
      if (IsAtomicTemporaryName(file.filename().string(), it->path().filename().string()))
        names.insert(it->path().filename().string());
    return names;
  };
  const std::set<std::string> before = temporaries();
  const pid_t writer = ::fork();
  if (writer == 0) {
    StagedFile staged(file);
    ::_exit(staged.Write("left behind", 11).ok() ? 0 : 1);  // no destructor: as if killed
  }
  int status = 0;
  if (writer < 0 || ::waitpid(writer, &status, 0) != writer || status != 0) return {};
  for (const std::string& name : temporaries())
    if (!before.count(name)) return name;
  return {};
}

}  // namespace dvr::testing
