// libFuzzer target over the viewer's handling of what servers send: any
// bytes on the image and audio connections of a logged-in viewer, in live
// view or while it plays a record (reply_harness.h gives the input's form).
// Its seed corpus, corpus/, holds hostile servers' replies (recorded frames
// all of one time, a large record list, a server gone in the middle of a
// frame, a server that closes after more than the viewer lets wait aside);
// client_reply_tests replays it in every build.
//
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//     -DDVR_SANITIZE=ON -DDVR_FUZZ=ON -DDVR_QT=OFF
//   cmake --build build/fuzz --target client_reply_fuzz
//   cp -r Client/fuzz/corpus /tmp/reply-corpus
//   build/fuzz/Client/client_reply_fuzz -max_total_time=300 -rss_limit_mb=4096 /tmp/reply-corpus
#include <cstdio>
#include <cstdlib>

#include "reply_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dvr::client::fuzz::ReplyOutcome r = dvr::client::fuzz::FeedViewerReplies(data, size);
  if (!r.ok) {
    std::fprintf(stderr, "viewer reply handling: %s\n", r.fault.c_str());
    std::abort();
  }
  return 0;
}
