/*
 * Turns a refused single-instance start into an exit status, reporting the cause first unless
 * another instance is already running.
 */
#include "ui/instance_start.h"

#include <string>

#include "ui/message_box.h"

namespace dvr::ui {

int RefusedStartStatus(const SingleInstance& instance, std::string_view program) {
  if (instance.another_running()) return 0;
  const std::string text = std::string(program) + " cannot start: " + instance.status().message() + ".";
  ShowMessageBox(nullptr, program, text, std::string(program), MessageIcon::Error);
  return kInstanceLockFailedStatus;
}

}  // namespace dvr::ui
