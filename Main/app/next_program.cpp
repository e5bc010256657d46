#include "app/next_program.h"

#include <cstdio>

#include "instance/single_instance.h"
#include "settings/setup_handover.h"

namespace dvr::recorder {

std::string_view InstanceNameOfEnd(uint8_t end_type) {
  if (end_type == kEndSetup) return "SETUP";
  if (end_type == kEndSearch) return "SEARCH";
  return {};
}

Status StartNextProgram(const AfterExit& after, const std::filesystem::path& exe, bool handOver,
                        const std::filesystem::path& run_dir, int64_t now_ms, int lock_fd,
                        const ProgramStarter& start) {
  if (after.program.empty()) return Status::Ok();
  // The hand-over file is for the Setup that holds the lock taken for it.
  handOver = handOver && after.program == "Setup" && lock_fd >= 0;
  if (handOver) {
    // Without the file Setup still starts; it asks for the login itself.
    if (const Status s = WriteSetupHandOver(run_dir, now_ms); !s.ok()) std::fprintf(stderr, "Main: %s\n", s.message().c_str());
  }
  std::vector<std::string> args{"0"};
  if (lock_fd >= 0) args.push_back(std::string(kInstanceFdArgument) + std::to_string(kHandedInstanceFd));
  const Status s = start(exe, args, lock_fd);
  if (!s.ok() && handOver) RemoveSetupHandOver(run_dir);
  return s;
}

}  // namespace dvr::recorder
