#pragma once
// The network server without its window: listening sockets, the 63 client
// slots, login, names, PTZ pass-through, live video and live audio to the
// viewers, notices and the connection table. Runs on one thread, driven by
// socket readiness (OnReadable/OnWritable), the recorder's messages and a
// periodic Tick. Nothing here ever blocks: every socket is non-blocking and
// every viewer has its own output queue, so a slow viewer never delays the
// others or the recorder.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "codec/velmar_codec.h"
#include "connection.h"
#include "event_loop.h"
#include "login_check.h"
#include "modem_link.h"
#include "net/records.h"
#include "recorded_sound.h"
#include "remote_playback.h"
#include "server_settings.h"
#include "store/store_paths.h"

namespace dvr::server {

// Frames of one camera that may wait in one viewer's queue; past that the
// viewer loses the camera's frames until its next key frame.
constexpr int kFramesQueuedPerCamera = 4;
// Seconds of live audio that may wait in one viewer's audio queue.
constexpr int kAudioSecondsQueued = 4;
// Largest payload a viewer may announce (viewers send none the server uses).
constexpr uint32_t kViewerPayloadCap = 4096;
// Audio requests kept while the viewer's login is not yet answered.
constexpr size_t kAudioRequestsBeforeLogin = 16;
// Other queued output a viewer may leave unread before it is dropped. An
// index list is sent whole and not counted; a viewer has one queued at most.
constexpr size_t kMaxQueuedBytes = 16u << 20;
constexpr size_t kEncoderOutputBytes = 1244164;
// Recorded frames and seconds of recorded sound that may wait in one
// viewer's queues; while they do, its playback waits (nothing is skipped).
constexpr int kRecordedFramesQueued = 4;
constexpr int kRecordedSecondsQueued = 4;
// Output streams (Connection) beside the live ones: on the image connection
// 0-15 are the cameras' live frames, on the audio connection 16-31 their
// live sound.
constexpr int kRecordedFrameStream = 16;  // image connection
constexpr int kIndexListStream = 17;      // image connection
constexpr int kRecordedSoundStream = 0;   // audio connection
// A connection that has not logged in by then is closed, so idle sockets
// cannot hold the slots.
constexpr int64_t kLoginDeadlineMs = 10000;
// Connections of one peer address that may wait for their login at once; a
// further one takes the place of the peer's oldest waiting connection.
constexpr int kLoginWaitsPerPeer = 4;

// What a viewer's slot is doing, from its last live or record request.
enum class SlotMode : uint8_t { kIdle = 0, kLive = 1, kIndexSent = 2, kPlayback = 3 };

struct ServerHooks {
  // A message to the recorder's window (posted: the server never waits on it).
  std::function<void(uint32_t msg, uint64_t wparam, int64_t lparam)> post_to_recorder;
  std::function<CVelmarEncoder*(int kind)> create_encoder;
  // The account table of the moment; false when it cannot be read.
  std::function<bool(AccountTable*)> reload_accounts;
  std::function<std::string()> server_name;
  std::function<void(const std::string&)> debug;
};

class CServerCore {
 public:
  CServerCore(const ServerSettings& settings, IEventLoop& loop, Clock& clock, ServerHooks hooks);
  ~CServerCore();

  // Listens on P (image) and P + 1 (audio). `address` is the local address.
  Status Listen(uint32_t port, const std::string& address = "0.0.0.0");
  // The mapped block from the recorder; nullptr when it could not be mapped
  // (the handlers then only answer DONE).
  void SetSharedMemory(uint8_t* view, size_t size) {
    view_ = view;
    view_size_ = size;
  }
  // The recording store remote search reads; without one, index requests
  // get no answer.
  void SetStore(const StorePathMap* store) { store_ = store; }

  void OnReadable(int fd);
  void OnWritable(int fd);
  // Sends delayed login refusals whose time has come; closes connections
  // that did not log in in time.
  void Tick();

  // The recorder's messages; results as the recorder expects them.
  int64_t OnLiveVideo(uint64_t wparam, int64_t lparam);
  int64_t OnLiveAudio(uint64_t wparam, int64_t lparam);
  int64_t OnVideoLoss(uint64_t wparam, int64_t lparam);
  int64_t OnAlarm(uint64_t wparam);
  int64_t OnConnList();

  // The dial-up link (connection type 1 or 2); not owned.
  void SetModemLink(CModemLink* link) { modem_ = link; }
  // What the link's port thread posted, on this thread.
  void OnModemEvent(const ModemEvent& e);

  uint64_t encode_count(int camera) const { return encode_count_[camera & 15]; }
  int occupied_slots() const;

 private:
  struct ClientSlot {
    int image_fd = -1;
    int audio_fd = -1;
    SlotMode mode = SlotMode::kIdle;
    SlotMode prev_mode = SlotMode::kIdle;
    uint32_t last_cmd[10] = {};    // words 1-10 of the last stored request
    bool audio_switch = false;
    uint32_t last_audio[10] = {};  // words 1-9 and 12 of the last audio request
    char login_id[16] = {};
    bool logged_in = false;
    bool refusing = false;  // a refusal waits to be sent; input is ignored
    int64_t refuse_at = 0;
    int64_t accepted_at = 0;
    uint32_t refuse_status = 0;
    bool key_seen[16] = {};
    bool requested[16] = {};
    bool wanted[16] = {true, true, true, true, true, true, true, true,
                       true, true, true, true, true, true, true, true};
    int mask_count = 0;
    uint32_t held_ptz = 0;  // a press not yet released: word 3 as sent
    CRemotePlayback playback;  // remote search: index list, record, position
    CRecordedSound sound;      // the played record's sound
  };
  Connection* Conn(int fd) const;
  int SlotOfImage(int fd) const;
  int SlotOfAudio(int fd) const;
  void Flush(Connection* c);

  void AcceptImage();
  // The slot a new image connection from `address` takes: a free one, after
  // room is made among the connections still waiting for their login; -1
  // when every slot holds a logged-in viewer.
  int SlotForNewcomer(const std::string& address);
  void AcceptAudio();
  void PairAudio(int slot);
  void CloseSlot(int slot);
  void CloseAudioSide(int slot);
  void DropConnection(int fd);

  void HandleImage(int slot, const net::NetHeader& h);
  void AnswerLogin(int slot, const char (&id)[16], const char (&password)[16]);
  void Refuse(int slot, uint32_t status);
  void SendLoginReply(int slot, uint32_t status);
  void SendServerNames(int slot);
  void RemotePtz(int slot, uint32_t command, uint32_t code);
  // The dial-up branch of OnLiveVideo, after the link's state.
  void ModemLiveVideo(int camera);
  // One playback step of the dial-up viewer: the next recorded frame of its
  // cameras, or the end.
  void ModemPlaybackStep();
  // The shared block's picture of `camera` encoded; nullptr when none.
  SharedBytes EncodeCamera(int camera, bool* key);
  // A stored NETCMD_RECORD request; false when an index request got no answer.
  bool HandleRecord(int slot);
  void SendIndexList(int slot, SharedBytes list);
  // One playback step and the recorded-sound step after it.
  void PlaybackStep(int slot);
  void RecordedSoundStep(int slot);
  void HandleAudio(int slot, const net::NetHeader& h);
  void SendAudioOff(int slot);
  void SendToImage(int slot, const net::NetHeader& h, const void* payload, uint32_t length);
  void SendToAudio(int slot, const net::NetHeader& h, const void* payload, uint32_t length);

  bool WantsCamera(const ClientSlot& s, int camera) const;
  CVelmarEncoder* EncoderFor(int camera, int width, int height);
  void SendAudioSecond(int camera, const SharedBytes& second);
  void Debug(const std::string& text) const;

  ServerSettings settings_;
  IEventLoop& loop_;
  Clock& clock_;
  ServerHooks hooks_;
  uint8_t* view_ = nullptr;
  size_t view_size_ = 0;
  const StorePathMap* store_ = nullptr;

  int image_listen_ = -1;
  int audio_listen_ = -1;
  std::unordered_map<int, std::unique_ptr<Connection>> conns_;  // every viewer socket, by fd
  struct Unpaired {
    int fd;
    int64_t accepted_at;
  };
  std::vector<Unpaired> unpaired_;  // audio sockets with no slot yet, oldest first
  // Audio requests that came before the login was answered, by socket.
  std::map<int, std::deque<net::NetHeader>> audio_waiting_;
  ClientSlot slots_[net::kSlotCount];

  LoginThrottle throttle_;

  EncoderHandle encoders_[16];
  bool encoder_tried_[16] = {};
  std::vector<uint8_t> encoder_output_;
  uint64_t encode_count_[16] = {};

  std::vector<uint8_t> audio_fill_[16];  // the second being filled, per camera

  // The dial-up viewer (one at a time).
  struct DialUp {
    bool requested[16] = {};
    bool key_seen[16] = {};
    uint32_t held_ptz = 0;
    CRemotePlayback playback;
  };
  CModemLink* modem_ = nullptr;
  DialUp dialup_;
  uint64_t modem_handled_ = 0;  // number of the last link event acted on
};

}  // namespace dvr::server
