#pragma once
// The recorder's side of the live hand-over to the network server.
//
// The recorder creates the shared block, starts the server from the suite's
// folder with the recorder window's handle on its command line and, once the
// server has announced its own window, hands over one live frame and one
// audio block at a time: the next is written only after the server's DONE.
// Audio blocks arriving while one is pending are not handed over. A frame
// arriving while one is pending is kept as its camera's newest (replacing
// the one kept before, which was never handed over), and the DONE hands over
// at once the kept frame of the camera whose last hand-over lies furthest
// back: the link runs as fast as the server releases frames, every camera
// takes its turn, and no frame goes twice.
//
// Threads: SendLiveFrame, SendLiveAudio and PostServerAlarm are called by
// capture, audio and alarm threads and never wait for the user-interface
// thread. HandleMessage runs on the thread that serves the recorder window's
// endpoint (its own thread in the recorder, so a busy window never holds up
// a DONE); the next frame is handed over from there. Everything else runs on
// the user-interface thread.
// Locks, in the order they may be taken:
//   live_mu_    (the live lock) guards the block, the pending frame's
//               state, the turns, the connection-table request and the
//               server's start;
//   Kept::mu    (one per camera) guards that camera's kept frame.
// A capture thread copies a frame into its camera's kept slot under Kept::mu
// alone; a hand-over copies a kept frame into the block under both.
//
// The server records itself in its pid file ("Server" in the machine
// root's private folder, see process_list.h); the recorder finds and signals it only
// through that record, checked against the running process.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "bus/bus.h"
#include "net/records.h"
#include "shm/shared_memory.h"

namespace dvr::live {

class CLiveLink {
 public:
  struct Options {
    std::filesystem::path server_program;  // ../Server/Server beside our own folder
    int send_timeout_ms = 2000;            // any one sent message
    int close_timeout_ms = 3000;           // server's own exit after WM_CLOSE
    Clock* clock = nullptr;                // every wait's time; RealClock() when null
  };

  CLiveLink(bus::Endpoint& window, Options options);
  ~CLiveLink();

  // Creates the block and starts the server (a stray one of ours is ended
  // first). A block that cannot be created or mapped gives "Main\tMemory
  // Allocate Access Error" (kind kNoMemory) or "Main File Mapping Error"
  // (kMapping); the server is started all the same and nothing is handed over.
  Status StartServerLink();
  // Closes the server (WM_CLOSE, then a bounded wait, then our own child is
  // killed) and drops the block.
  void StopServerLink();
  // Once the server we started has ended by itself: why, for the event log
  // (the reason it left when it could not start, else its exit status).
  // Nothing while it runs, or once told.
  std::optional<std::string> TakeServerEnd();

  // Handles the server's messages to the recorder window; false for messages
  // that are not the link's. Messages not from the server we started are
  // refused (handled, result 0, no effect).
  bool HandleMessage(const bus::BusMessage& m, int64_t* result);
  // Called with a viewer's PTZ command (wParam) that came from our server.
  void SetRemotePtzHandler(std::function<void(uint32_t command)> h) { on_ptz_ = std::move(h); }

  // Offers one frame (camera 0-15, live state): handed over at once when the
  // link is free (true), else kept as the camera's newest until its turn
  // (false, as for a frame refused).
  bool SendLiveFrame(int camera, int live_state, const uint8_t* frame, size_t length);
  // Hands over one audio block of a channel; false when not handed over.
  bool SendLiveAudio(size_t length, const uint8_t* data, int channel);
  // WM_VIDEO_LOSS (301 lost, 302 back; camera 1-16), sent with a time-out.
  void SendServerMessage(uint32_t code, int camera);
  // WM_SERVER_ALARM for a camera 0-15; posted, so a worker never waits.
  void PostServerAlarm(int camera);
  // Asks the server for its connection table. Waits (bounded) until no frame
  // is pending, so the table cannot be overwritten by a frame in flight.
  Status RequestConnList(net::ConnListInfo (&table)[net::kSlotCount], int timeout_ms);

  // Ends a server left running by an earlier recorder: only the process the
  // server's pid file names, and only when it runs our server program. True
  // when the record named a server that no longer runs (ended here, or gone
  // by itself); false without a record, or when it names another program.
  static bool TerminateStrayServer(const std::filesystem::path& server_program, Clock& clock = RealClock());

  bus::Handle server_window() const { return server_window_.load(); }
  pid_t server_pid() const { return server_pid_.load(); }
  int hwnd_count() const { return hwnd_count_; }
  bool video_pending() const { return video_pending_.load(); }
  bool audio_pending() const { return audio_pending_.load(); }
  // Frames handed over since the start.
  uint64_t frames_handed() const { return handed_.load(); }

 private:
  // The newest frame of a camera, not yet handed over.
  struct Kept {
    std::mutex mu;                 // the camera's kept-frame lock
    std::vector<uint8_t> frame;    // under mu
    size_t length = 0;             // under mu
    int64_t lparam = 0;            // under mu
    std::atomic<bool> ready{false};  // set under mu; cleared under mu and live_mu_
  };
  // Under live_mu_: the kept camera whose turn it is (-1 for none).
  int NextKeptCamera() const;
  // Under live_mu_: writes the frame into the block and posts it.
  bool HandOver(int camera, const uint8_t* frame, size_t length, int64_t lparam);
  // Under live_mu_: hands over the kept frame whose turn it is, when the link
  // is free; the camera handed over, or -1.
  int HandOverKept();
  void Keep(int camera, const uint8_t* frame, size_t length, int64_t lparam);
  void DropKept();  // under live_mu_
  bool FromOurServer(const bus::BusMessage& m) const {
    const pid_t pid = server_pid_.load();
    return pid > 0 && m.pid == pid;
  }
  Clock& clock() const { return options_.clock ? *options_.clock : RealClock(); }

  bus::Endpoint& window_;
  Options options_;
  std::function<void(uint32_t)> on_ptz_;
  // Set under live_mu_ together with the start, so that a server announcing
  // itself at once is known by then.
  std::atomic<pid_t> server_pid_{0};
  std::atomic<int> hwnd_count_{0};

  std::mutex live_mu_;                     // the live lock
  std::condition_variable released_;       // with live_mu_: a DONE came
  std::unique_ptr<SharedMemory> memory_;   // under live_mu_
  bool connlist_busy_ = false;             // under live_mu_: no frame is written meanwhile
  // Turns, under live_mu_: the hand-over number of each camera's last
  // hand-over, and the number of the last one.
  std::array<uint64_t, 16> last_handed_{};
  std::atomic<uint64_t> handed_{0};  // written under live_mu_
  std::array<Kept, 16> kept_;
  std::atomic<bus::Handle> server_window_{0};
  std::atomic<bool> video_pending_{false};
  std::atomic<bool> audio_pending_{false};
};

}  // namespace dvr::live
