#include "app/next_program.h"

#include <cstdio>

#include "settings/setup_handover.h"

namespace dvr::recorder {

Status StartNextProgram(const AfterExit& after, const std::filesystem::path& exe, bool handOver,
                        const std::filesystem::path& run_dir, int64_t now_ms, const ProgramStarter& start) {
  if (after.program.empty()) return Status::Ok();
  handOver = handOver && after.program == "Setup";
  if (handOver) {
    // Without the file Setup still starts; it asks for the login itself.
    if (const Status s = WriteSetupHandOver(run_dir, now_ms); !s.ok()) std::fprintf(stderr, "Main: %s\n", s.message().c_str());
  }
  const Status s = start(exe, {"0"});
  if (!s.ok() && handOver) RemoveSetupHandOver(run_dir);
  return s;
}

}  // namespace dvr::recorder
