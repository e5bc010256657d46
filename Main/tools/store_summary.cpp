// Prints what the recorder stored in the machine root (DVR_ROOT): boxes,
// frames per camera, and today's event log.
#include <cstdio>

#include "demo_machine.h"

int main() {
  dvr::tools::StoreSummary s;
  const dvr::Status st = dvr::tools::SummariseStore(&s);
  if (!st.ok()) {
    std::fprintf(stderr, "The store could not be read: %s\n", st.message().c_str());
    return 1;
  }
  std::fputs(dvr::tools::FormatSummary(s).c_str(), stdout);
  return s.totalFrames > 0 ? 0 : 3;
}
