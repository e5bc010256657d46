/*
 * Captures a shell command's standard output through a pipe for tests and probes for tools by
 * their exit status.
 */
#include "testing/tool_output.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace dvr::testing {

std::string ToolOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int raw = ::pclose(p);
  // pclose gives a wait status, not an exit code: on Linux exit 3 arrives as 768 and becomes 3,
  // while death by a signal gives -1.
  if (status) *status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace dvr::testing
