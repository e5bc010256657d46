#pragma once
// The start of a program whose single instance could not be taken. Another
// instance running is no fault: it was asked to come to the front and the
// start ends quietly. Any other reason (the root's private folder cannot be
// made, a read-only root, no right to the lock file) is said in a message box
// that names the folder and the cause, and the start ends with a non-zero
// status.
#include <string_view>

#include "instance/single_instance.h"

namespace dvr::ui {

// The status of a start refused for an error (as the recorder's failed start).
inline constexpr int kInstanceLockFailedStatus = 2;

// The status the refused start ends with: 0 when another instance runs, else
// kInstanceLockFailedStatus after the message box. `program`: the name said
// ("Main", "Setup", ...).
int RefusedStartStatus(const SingleInstance& instance, std::string_view program);

}  // namespace dvr::ui
