#pragma once
// Runs an outside tool (ffprobe, soxi, identify...) for a test and hands back
// what it printed, so tests check our files the way other programs read them.
#include <string>

namespace dvr::testing {

// Standard output of `command` run by the shell; empty when it cannot start.
// `status`, when given, receives the exit code (-1 when it cannot start).
std::string ToolOutput(const std::string& command, int* status = nullptr);

// Whether `tool` is on the PATH.
bool HaveTool(const char* tool);

}  // namespace dvr::testing
