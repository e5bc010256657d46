/*
 * Prepares GStreamer for tests, once inside this process and, for the command-line tools, through
 * a shell command whose environment points them at the built plug-in.
 */
#include "gst_tools.h"

#include <gst/gst.h>

#include <mutex>

#include "decoder_element.h"
#include "testing/tool_output.h"

namespace dvr::gstdec::test {

bool InitGst() {
  static bool ready = false;
  static std::once_flag once;
  // A failed start is remembered too: later calls return the same false without another try.
  std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr) && RegisterDecoderElement(nullptr); });
  return ready;
}

std::string Quoted(const std::filesystem::path& p) {
  std::string q = "'";
  // A quote closes the string, adds an escaped quote and opens it again, so a'b becomes 'a'\''b'.
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string RunGstTool(const std::string& tool, const std::string& args, const std::filesystem::path& scratch,
                       int* status, int seconds) {
  std::string env = "env GST_PLUGIN_PATH=" + Quoted(DVR_GST_PLUGIN_DIR) +
                    " GST_REGISTRY=" + Quoted(scratch / "registry.bin") + " GST_DEBUG_NO_COLOR=1";
  const std::string preload = DVR_GST_PRELOAD;
  if (!preload.empty()) env += " LD_PRELOAD=" + Quoted(preload) + " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
  // If the tool outlives the first signal, timeout kills it 10 seconds later. args stays unquoted
  // so that the shell splits it into words.
  const std::string command = env + " timeout -k 10 " + std::to_string(seconds) + " " + tool + " " + args + " 2>&1";
  return dvr::testing::ToolOutput(command, status);
}

}  // namespace dvr::gstdec::test
