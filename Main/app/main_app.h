#pragma once
// The recorder process: a server of ours left running is ended, one recorder
// runs at a time, the main window runs until the recorder ends, and then the
// exit code says what follows (Setup, Search, power off or reboot).
namespace dvr::recorder {

// Runs the recorder; returns the exit code of the end (0, 1, 3, 16 or 32).
int RunRecorder(int argc, char** argv);

}  // namespace dvr::recorder
