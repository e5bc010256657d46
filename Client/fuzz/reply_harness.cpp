/*
 * Plays the server's side of a session against a viewer engine and checks how the engine comes out
 * of it. FeedViewerReplies answers the login, brings the viewer into the scenario's state, feeds
 * the input in portions while it runs the engine's loop, then closes the server and looks at what
 * is left. The calling thread drives all these steps, and each round must tell HangWatch, whose
 * own thread ends the process when the steps stop.
 */
#include "reply_harness.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_rig.h"

namespace dvr::client::fuzz {

namespace {

using namespace net;

// A view into the input, not a copy: the input must stay alive while pieces are being sent.
struct Piece {
  bool audio = false;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  uint32_t count = 1;
};

// Turns any bytes into a list that can be sent. For example 03 02 00 00 AA BB 05 00 00 is the
// audio piece AA BB sent five times: kind 3 sets both bits, the length is 2 and the count 5.
std::vector<Piece> Pieces(const uint8_t* data, size_t size) {
  std::vector<Piece> out;
  size_t at = 0;
  while (at + 4 <= size) {
    Piece p;
    const uint8_t kind = data[at];
    p.audio = kind & 1;
    p.length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8 | size_t(data[at + 3]) << 16;
    at += 4;
    // A length beyond the input is cut to what is there, so bytes + length never passes the end.
    if (p.length > size - at) p.length = size - at;
    p.bytes = data + at;
    at += p.length;
    if (kind & 2) {
      // A repeated piece whose count is cut off is dropped.
      if (at + 3 > size) break;
      p.count = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16;
      at += 3;
    }
    // Empty pieces are left out; the sending loop relies on this, as a length of 0 there means
    // that the limit is reached.
    if (p.length && p.count) out.push_back(p);
  }
  return out;
}

// One record of ten frames from 10:00:00, for the list being played.
std::vector<uint8_t> OneRecordList() {
  // Zeroed first, so the fields not set below are sent as 0.
  BoxCatalogRecord r{};
  r.head.magic = kIndexMagic;
  r.head.recordCount = 10;
  r.firstEntry.time.wYear = 2026;
  r.firstEntry.time.wMonth = 3;
  r.firstEntry.time.wDay = 14;
  r.firstEntry.time.wHour = 10;
  // The end takes over the whole start time and then minute 1: the record runs from 10:00 to
  // 10:01.
  r.head.lastEntry.time = r.firstEntry.time;
  r.head.lastEntry.time.wMinute = 1;
  std::vector<uint8_t> b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

// Ends the process when the viewer's thread makes no step for kHangTime (a
// lock it takes twice, say): a hang would hold the fuzzer or the test for good.
class HangWatch {
 public:
  // thread_ is the last member, so the lock, the flag and last_ are ready before Run starts to use
  // them.
  HangWatch() : last_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}
  ~HangWatch() {
    {
      std::lock_guard<std::mutex> g(mu_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Step() {
    std::lock_guard<std::mutex> g(mu_);
    last_ = std::chrono::steady_clock::now();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(mu_);
    // Wakes once a second to compare the times, and at once when done_ is set, so the destructor's
    // join does not wait out the second.
    while (!wake_.wait_for(g, std::chrono::seconds(1), [this] { return done_; })) {
      if (std::chrono::steady_clock::now() - last_ < kHangTime) continue;
      std::fprintf(stderr, "viewer reply handling: the viewer's thread hangs\n");
      std::abort();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  bool done_ = false;
  std::chrono::steady_clock::time_point last_;
  std::thread thread_;
};

std::string QueueFault(const CFrameQueue& q) {
  const size_t n = q.Size(), bytes = q.Bytes();
  // Twice the bound is allowed before it counts as a fault. The byte bound is applied from two
  // frames on, since a single large frame can pass it alone.
  if (n > 2 * kQueueFrameBound) return "the frame queue holds " + std::to_string(n) + " frames";
  if (n > 1 && bytes > 2 * kQueueByteBound) return "the frame queue holds " + std::to_string(bytes) + " bytes";
  return {};
}

}  // namespace

ReplyOutcome FeedViewerReplies(const uint8_t* data, size_t size, std::chrono::milliseconds sendTime,
                               ServerGoes goes) {
  ReplyOutcome out;
  if (size < 1) return out;
  const uint8_t scenario = data[0];
  const std::vector<Piece> pieces = Pieces(data + 1, size - 1);

  // Declared first and so destroyed last: a hang while the server or the engine shuts down is
  // caught too.
  HangWatch watch;
  test::EngineRig rig;
  test::FakeServer server;
  CViewerEngine& e = rig.engine;
  // Every wait of the rig steps the watch.
  const auto until = [&](const std::function<bool()>& done, int timeoutMs = 10000) {
    return rig.Until([&] {
      watch.Step();
      return done();
    }, {&server}, timeoutMs);
  };
  const auto fail = [&](const std::string& what) {
    out.ok = false;
    out.fault = what;
    return out;
  };
  // A machine without a free port pair tests nothing.
  if (server.port() == 0) return out;
  if (!rig.Connect(server)) return fail("the viewer sent no login");
  NetHeader ack(NETCMD_LOGIN);
  ack.sub = NET_ACK;
  ack.audio = 0xFFFF;
  server.SendImage(ack);
  if (!until([&] { return server.CountFromViewer(NETCMD_NAMES) > 0; }))
    return fail("the viewer asked for no names");
  ServerNameInfo names{};
  server.SendImage(NetHeader(NETCMD_NAMES), &names, sizeof names);
  if (!until([&] { return server.CountFromViewer(NETCMD_LIVE) > 0; }))
    return fail("the viewer asked for no live video");

  // The shift comes before the mask: scenario 6 gives 3, the 16-pane layout.
  rig.model.splitMode = uint8_t(scenario >> 1 & 3);
  rig.model.ApplySplitMode();
  rig.model.ResetChannelRequests();
  // Both playing scenarios need the record list first. If both bits are set, bit 4 decides which
  // way is taken.
  if (scenario & (1 | 16)) {
    e.EnterRemoteSearch();
    rig.model.allServers = 0;
    NetHeader list(NETCMD_RECORD);
    list.sub = NETSUB_INDEX;
    const std::vector<uint8_t> record = OneRecordList();
    server.SendImage(list, record.data(), uint32_t(record.size()));
    if (!until([&] { return rig.view.rows.size() == 1; })) return fail("the record list did not show");
    if (scenario & 16) {
      e.OnMonitoring();
      rig.model.SelectPane(0);
      e.OnPlay();
    } else {
      e.StartRemotePlayback(0, false, 0);
      e.OnPlay();
    }
  }

  // The pieces, queued as the viewer takes them.
  size_t piece = 0, copy = 0, queued = 0;
  const auto more = [&] {
    // Keeps about 1 MiB waiting at most, plus one piece: a count can be over 16 million, and
    // queueing all copies at once would exhaust memory.
    while (piece < pieces.size() && server.queuedImage() + server.queuedAudio() < (size_t(1) << 20)) {
      const Piece& p = pieces[piece];
      // The last piece is cut so that the total ends exactly at kMaxSent; after that n is 0 and
      // the remaining pieces are skipped.
      const size_t n = std::min(p.length, kMaxSent - queued);
      if (n == 0) {
        piece = pieces.size();
        break;
      }
      if (p.audio) server.QueueAudio(p.bytes, n);
      else server.QueueImage(p.bytes, n);
      queued += n;
      if (++copy >= p.count) {
        ++piece;
        copy = 0;
      }
    }
    // Everything sent, and read by the viewer.
    return piece == pieces.size() && server.queuedImage() + server.queuedAudio() == 0 && server.unsent() == 0 &&
           rig.loop.unread() == 0;
  };
  std::string fault;
  const auto taken = [&] {
    // What was queued, less the bytes still waiting in the server's queues, in its sockets or
    // unread at the viewer's side.
    return queued - server.queuedImage() - server.queuedAudio() - server.unsent() - rig.loop.unread();
  };
  const auto end = std::chrono::steady_clock::now() + sendTime;
  while (std::chrono::steady_clock::now() < end) {
    watch.Step();
    server.Poll();
    if (more()) break;
    rig.loop.RunOnce(e, 1);
    // Looked at after every round, because the queue may pass its bound and shrink again before
    // the end. The first fault is kept.
    if (fault.empty()) fault = QueueFault(e.queue());
    // The viewer reads again once its playout has played half of what
    // waits: at a frame a second, not within the send time.
    if (e.readsPaused(0) || taken() >= goes.taken) break;
  }
  if (goes.playedAfterPause > 0 && e.readsPaused(0)) {
    // Counted from the frames already played, so only those played after the pause satisfy the
    // wait.
    const int played = e.recordedFramesPlayed() + goes.playedAfterPause;
    if (!until([&] { return e.recordedFramesPlayed() >= played; }, 60000))
      return fail("the viewer played nothing while it did not read");
  }
  // The outcome is filled in before the server closes and before a fault is returned, so a failed
  // run reports these values as well.
  out.readsHeld = e.holds() > 0;  // however briefly: a hold may end within one round
  out.readsPaused = e.readsPaused(0);
  out.sent = taken();
  if (!fault.empty()) return fail(fault);

  // The server goes (what it has not handed to its sockets goes with it).
  if (scenario & 8) server.ResetImage();
  else server.CloseImage();
  server.CloseAudio();
  if (!until([&] {
        // The queue is still watched while the viewer takes in what is left and drops the server.
        if (fault.empty()) fault = QueueFault(e.queue());
        return !rig.model.Server(0);
      }, 30000))
    return fail("the viewer kept the server that went");
  if (!fault.empty()) return fail(fault);
  // Checked only once the server is gone from the model. The search scenarios set allServers to 0,
  // so 1 here shows that the viewer itself returned to live view.
  if (e.frameWaitRunning() || e.playoutRunning()) return fail("a thread of remote search runs on");
  if (rig.model.allServers != 1 || rig.model.remoteSearch != 0) return fail("the viewer stayed in remote search");
  return out;
}

}  // namespace dvr::client::fuzz
