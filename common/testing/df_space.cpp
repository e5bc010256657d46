#include "testing/df_space.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "testing/tool_output.h"

namespace dvr::testing {

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::optional<DfSpace> DfOf(const std::filesystem::path& folder) {
  int status = 0;
  const std::string out = ToolOutput("df -B1 --output=avail,size " + Quoted(folder.string()) + " 2>/dev/null", &status);
  if (status != 0) return std::nullopt;
  std::istringstream in(out);
  std::string head_avail, head_size;
  DfSpace s;
  if (!(in >> head_avail >> head_size >> s.available >> s.size)) return std::nullopt;
  return s;
}

bool MatchesDfAvailable(const std::filesystem::path& folder, const std::function<std::optional<int64_t>()>& figure,
                        uint64_t unit, int64_t offset, const DfReader& df, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::optional<int64_t> last;
  std::optional<DfSpace> before, after;
  auto shown = [&](uint64_t bytes) { return static_cast<int64_t>(bytes / unit) + offset; };
  do {
    before = df(folder);
    last = figure();
    after = df(folder);
    if (!before || !after || !last) break;
    // Two agreeing readings with another figure between them may only mean
    // that the space moved and came back: read again until the deadline.
    if (shown(before->available) == shown(after->available) && *last == shown(before->available)) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  // The space never stood still: the figure lies between the two readings.
  if (before && after && last) {
    // By value: std::minmax of two temporaries would hand back dangling references.
    const int64_t a = shown(before->available), b = shown(after->available);
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    if (*last >= lo && *last <= hi) return true;
  }
  std::fprintf(stderr, "df of %s: %lld then %lld bytes available; the figure: %lld (unit %llu, offset %lld)\n",
               folder.c_str(), before ? static_cast<long long>(before->available) : -1LL,
               after ? static_cast<long long>(after->available) : -1LL, last ? static_cast<long long>(*last) : -1LL,
               static_cast<unsigned long long>(unit), static_cast<long long>(offset));
  return false;
}

}  // namespace dvr::testing
