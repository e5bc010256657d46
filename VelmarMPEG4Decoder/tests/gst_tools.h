#pragma once
// GStreamer for the element's tests: this process with the element
// registered, and the outside tools (gst-launch-1.0, gst-inspect-1.0) with
// the built plug-in.
#include <filesystem>
#include <string>

namespace dvr::gstdec::test {

// Initialises GStreamer once and registers the element for this process.
bool InitGst();

// Runs `tool` ("gst-launch-1.0", "gst-inspect-1.0") with `args` (shell
// words) against the build's plug-in folder and a registry in `scratch`,
// stopped after `seconds`; its output with errors. With AddressSanitizer the
// tool runs with the sanitizer's run-time loaded first, since the plug-in is
// built with it (leak checks stay with the in-process tests: the tool's own
// allocations at exit are not ours).
std::string RunGstTool(const std::string& tool, const std::string& args, const std::filesystem::path& scratch,
                       int* status, int seconds = 180);

// Quotes a path for the shell.
std::string Quoted(const std::filesystem::path& p);

}  // namespace dvr::gstdec::test
