// The seed corpus of the viewer's reply fuzz target, replayed through the
// same entry point: hostile servers' replies leave the frame queue within
// its bounds, and the viewer lets the server go when it goes, with no
// thread of remote search left and in live view again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reply_harness.h"
#include "viewer/frame_queue.h"

namespace dvr::client::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() {
  const char* src = std::getenv("DVR_TEST_SOURCE_DIR");
  return fs::path(src ? src : ".") / "Client" / "fuzz" / "corpus";
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the pieces of an input add up to (the input's form: reply_harness.h).
size_t WholeInput(const std::vector<uint8_t>& input) {
  size_t whole = 0;
  for (size_t at = 1; at + 4 <= input.size();) {
    const size_t n = size_t(input[at + 1]) | size_t(input[at + 2]) << 8 | size_t(input[at + 3]) << 16;
    const bool repeated = input[at] & 2;
    at += 4 + n;
    size_t count = 1;
    if (repeated && at + 3 <= input.size()) {
      count = size_t(input[at]) | size_t(input[at + 1]) << 8 | size_t(input[at + 2]) << 16;
      at += 3;
    }
    whole += n * count;
  }
  return whole;
}

constexpr const char* kPausedClose = "reply_paused_close";

TEST(ReplyCorpus, EverySeedIsHandled) {
  ASSERT_TRUE(fs::is_directory(CorpusFolder())) << CorpusFolder();
  // The hostile servers the corpus is there for: each reaches the viewer
  // whole (a viewer that stopped reading for good would make them test
  // nothing). Recorded frames of one time may fill the queue, or not when
  // the play-out keeps pace with a reading slowed by a loaded machine: that
  // is left unchecked; the others never fill it.
  struct Hostile {
    const char* seed;
    bool mayFill;
  };
  const Hostile hostile[] = {{"one_time_large_frames", true},
                             {"one_time_small_frames", true},
                             {"slow_frames_then_gone", true},
                             {"large_record_list", false},
                             {"gone_in_a_frame", false}};
  for (const Hostile& h : hostile) EXPECT_TRUE(fs::exists(CorpusFolder() / h.seed)) << h.seed;
  EXPECT_TRUE(fs::exists(CorpusFolder() / kPausedClose));
  std::vector<fs::path> seeds;
  for (const auto& e : fs::directory_iterator(CorpusFolder()))
    if (e.is_regular_file()) seeds.push_back(e.path());
  std::sort(seeds.begin(), seeds.end());
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.filename().string());
    const std::vector<uint8_t> input = ReadBytes(seed);
    // Time enough on a loaded machine: the corpus is sent whole.
    const ReplyOutcome r = FeedViewerReplies(input.data(), input.size(), std::chrono::minutes(2));
    EXPECT_TRUE(r.ok) << r.fault;
    for (const Hostile& h : hostile) {
      if (seed.filename() != h.seed) continue;
      EXPECT_EQ(r.sent, WholeInput(input));
      if (!h.mayFill) {
        EXPECT_FALSE(r.readsHeld);
      }
    }
    // More than may wait aside, then the server closes behind it: the
    // viewer had stopped reading and let it go all the same.
    if (seed.filename() == kPausedClose) EXPECT_TRUE(r.readsPaused);
  }
}

// The server of the seed that overfills what may wait aside goes at each
// point around the viewer's stopping to read it: just before (its audio
// connection's close is heard while the image connection is still read, and
// what the sockets hold in front of its image connection's close is more
// than may still wait), as the viewer stops reading, and after it stopped.
// It is let go every time.
TEST(ReplyCorpus, AServerGoingAroundThePauseOfTheReadsIsLetGo) {
  const std::vector<uint8_t> input = ReadBytes(CorpusFolder() / kPausedClose);
  ASSERT_FALSE(input.empty());
  constexpr size_t kMiB = size_t(1) << 20;
  struct Case {
    const char* what;
    ServerGoes goes;
    bool paused;  // the viewer had stopped reading when it went
  } cases[] = {{"3 MiB before the bound", {kHeldByteBound - 3 * kMiB}, false},
               {"2 MiB before the bound", {kHeldByteBound - 2 * kMiB}, false},
               {"1 MiB before the bound", {kHeldByteBound - kMiB}, false},
               {"at the bound", {}, true},
               {"two frames played after the bound", {SIZE_MAX, 2}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReplyOutcome r = FeedViewerReplies(input.data(), input.size(), std::chrono::minutes(2), c.goes);
    EXPECT_TRUE(r.ok) << r.fault;
    EXPECT_EQ(r.readsPaused, c.paused);
    if (!c.paused) {
      EXPECT_GE(r.sent, c.goes.taken);
    }
  }
}

}  // namespace
}  // namespace dvr::client::fuzz
