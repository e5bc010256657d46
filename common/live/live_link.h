#pragma once
// The recorder's side of the live hand-over to the network server.
//
// The recorder creates the shared block, starts the server from the suite's
// folder with the recorder window's handle on its command line and, once the
// server has announced its own window, hands over one live frame and one
// audio block at a time: the next is written only after the server's DONE.
// Frames and audio arriving while one is pending are not handed over. When
// the link is free, a camera handed over more recently than one still waiting
// gives way to it (a bounded number of times in a row), so cameras that come
// in a fixed order cannot lock onto the server's pace and starve the others.
//
// Threads: SendLiveFrame, SendLiveAudio and PostServerAlarm are called by
// capture, audio and alarm threads and never wait for the user-interface
// thread. Everything else runs on the user-interface thread, which also
// dispatches the recorder window's bus messages into HandleMessage.
// Lock order: live_mu_ only (no other lock is taken while it is held).
//
// The server records itself in its pid file ("Server" in the run-time
// folder, see process_list.h); the recorder finds and signals it only
// through that record, checked against the running process.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  // Hands over one frame (camera 0-15, live state); false when not handed over.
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
  pid_t server_pid() const { return server_pid_; }
  int hwnd_count() const { return hwnd_count_; }
  bool video_pending() const { return video_pending_.load(); }
  bool audio_pending() const { return audio_pending_.load(); }

 private:
  bool GivesWay(int camera);  // under live_mu_
  bool FromOurServer(const bus::BusMessage& m) const { return server_pid_ > 0 && m.pid == server_pid_; }
  Clock& clock() const { return options_.clock ? *options_.clock : RealClock(); }

  bus::Endpoint& window_;
  Options options_;
  std::function<void(uint32_t)> on_ptz_;
  pid_t server_pid_ = 0;
  int hwnd_count_ = 0;

  std::mutex live_mu_;                     // the live lock: check-copy-post, and unmapping
  std::unique_ptr<SharedMemory> memory_;   // under live_mu_
  bool connlist_busy_ = false;             // under live_mu_: no frame is written meanwhile
  // Fair turns, under live_mu_: the hand-over count at each camera's last
  // hand-over, the cameras not handed over since the last one, and how many
  // frames in a row gave way.
  std::array<uint64_t, 16> last_handed_{};
  uint64_t handed_ = 0;
  uint16_t waiting_ = 0;
  int gave_way_ = 0;
  std::atomic<bus::Handle> server_window_{0};
  std::atomic<bool> video_pending_{false};
  std::atomic<bool> audio_pending_{false};
};

}  // namespace dvr::live
