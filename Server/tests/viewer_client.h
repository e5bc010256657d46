#pragma once
// A viewer for the tests, written from the wire protocol: two TCP
// connections, requests as 64-byte headers, replies cut by NetReader. All
// reads are non-blocking so one thread can drive both sides.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/net_header.h"
#include "net/net_reader.h"

namespace dvr::server::test {

using Message = net::NetReader::Message;

class TestViewer {
 public:
  TestViewer() = default;
  ~TestViewer();
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  bool ConnectImage(uint32_t port);
  bool ConnectAudio(uint32_t port);  // P + 1 is the caller's choice
  void SendImage(net::NetHeader h);
  void SendAudio(net::NetHeader h);
  void SendImageBytes(const void* data, size_t n);
  void Login(const std::string& id, const std::string& password);
  void AskLive(uint32_t mask) { Request(net::NETCMD_LIVE, mask); }
  void Request(uint32_t command, uint32_t mask, uint32_t sub = 0, uint32_t code = 0);

  // Remote search: the index list, playback of a record (from the current
  // position, or from an entry), seek, stop, a new mask, recorded sound.
  void AskIndex(uint32_t mask) { Request(net::NETCMD_RECORD, mask, net::NETSUB_INDEX); }
  void Play(uint32_t mask, uint32_t record);
  void PlayFrom(uint32_t mask, uint32_t record, uint32_t entry);
  void Seek(uint32_t mask, uint32_t entry);
  void StopPlay(uint32_t mask) { Request(net::NETCMD_RECORD, mask, net::NETCMD_FRAME, net::PLAY_STOP); }
  void Select(uint32_t mask, bool new_mask);
  // Asks for the recorded sound of the lowest camera of `mask`.
  void EnableRecordedSound(uint32_t mask);

  // Reads what has arrived on both connections; false once the image
  // connection is closed by the server.
  bool Poll();
  std::vector<Message> image;  // received, not yet taken
  std::vector<Message> audio;
  bool image_closed = false;
  bool audio_closed = false;
  int image_fd() const { return image_fd_; }
  // Local address both connections come from (another loopback address
  // stands for another machine).
  std::string local_address = "127.0.0.1";

 private:
  static bool ReadSome(int fd, net::NetReader* r, std::vector<Message>* out);
  int image_fd_ = -1;
  int audio_fd_ = -1;
  net::NetReader image_reader_{64u << 20};
  net::NetReader audio_reader_{64u << 20};
};

// Repeats pump() until done() holds or the time (real milliseconds) is up.
bool WaitFor(const std::function<bool()>& done, const std::function<void()>& pump, int timeout_ms);

// Decodes the frames of one camera with libavcodec.
class FrameDecoder {
 public:
  explicit FrameDecoder(int codec_kind);
  ~FrameDecoder();
  // True when a picture came out; its size and the mean of its luma plane.
  bool Decode(const std::vector<uint8_t>& data, int* width, int* height, double* mean_luma);

 private:
  struct Impl;
  Impl* impl_;
};

// A 4:2:2 picture (U Y0 V Y1) of one grey level with a moving bar.
std::vector<uint8_t> TestPicture(int width, int height, uint8_t luma, int frame);

}  // namespace dvr::server::test
