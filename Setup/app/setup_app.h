#pragma once
// The configuration program as a process: one instance at a time (a second
// start brings the first to the front and ends without a window), the
// recorder's hand-over file taken at the start, the session's end handled, and
// the recorder started after the window closed when the settings ask for it.
#include <filesystem>
#include <memory>

#include "base/status.h"
#include "board/dio_port.h"

namespace dvr::setup {

class CSetupDlg;

// Starts the recorder `exe` (../Main/Main beside our folder) by its argv, in
// its own folder; the failure is returned.
Status StartRecorder(const std::filesystem::path& exe);

// The window's end before the hand-over: the window goes (its board view
// stops and closes the board, its audio page the audio board) and an I/O box
// still open is closed, so that the recorder started afterwards finds the
// devices free. Returns whether the window asked for the recorder.
bool CloseForRecorder(std::unique_ptr<CSetupDlg> window, board::DioPort* dio);

// Runs the program; returns its exit code.
int RunSetup(int argc, char** argv);

}  // namespace dvr::setup
