/*
 * Plays the viewer's side of the protocol over loopback, and makes and decodes the pictures. A
 * connection must be opened before its requests, which are silently dropped otherwise; they go out
 * on the image connection, except for those sent through SendAudio. Poll gathers the replies into
 * the image and audio vectors and can serve as the pump of WaitFor. FrameDecoder and TestPicture
 * are independent of the sockets.
 */
#include "viewer_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace dvr::server::test {

namespace {
// Returns a connected descriptor that the caller owns, or -1. The bind leaves the port at 0, so
// the system picks one, and a failed socket() is caught there too.
int Connect(uint32_t port, const std::string& local) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (inet_pton(AF_INET, local.c_str(), &from.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  // Requests are small, so Nagle's delay is turned off.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// Loops because send() may take only part of the data. An error ends it silently, and MSG_NOSIGNAL
// keeps a closed peer from killing the test with SIGPIPE.
void SendAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0 && fd >= 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}
}  // namespace

TestViewer::~TestViewer() {
  if (image_fd_ >= 0) close(image_fd_);
  if (audio_fd_ >= 0) close(audio_fd_);
}

bool TestViewer::ConnectImage(uint32_t port) { return (image_fd_ = Connect(port, local_address)) >= 0; }
bool TestViewer::ConnectAudio(uint32_t port) { return (audio_fd_ = Connect(port, local_address)) >= 0; }

void TestViewer::SendImage(net::NetHeader h) { SendAll(image_fd_, &h, sizeof(h)); }
void TestViewer::SendAudio(net::NetHeader h) { SendAll(audio_fd_, &h, sizeof(h)); }
void TestViewer::SendImageBytes(const void* data, size_t n) { SendAll(image_fd_, data, n); }

void TestViewer::Login(const std::string& id, const std::string& password) {
  net::NetHeader h(net::NETCMD_LOGIN);
  h.SetLogin(id, password);
  SendImage(h);
}

void TestViewer::Request(uint32_t command, uint32_t mask, uint32_t sub, uint32_t code) {
  net::NetHeader h(command);
  h.mask = mask;
  h.sub = sub;
  h.code = code;
  SendImage(h);
}

void TestViewer::Play(uint32_t mask, uint32_t record) {
  net::NetHeader h(net::NETCMD_RECORD);
  h.mask = mask;
  h.sub = net::NETCMD_FRAME;
  h.code = net::PLAY_START;
  h.time = record;
  SendImage(h);
}

// The entry travels in date and the record in time; Play sets no date.
void TestViewer::PlayFrom(uint32_t mask, uint32_t record, uint32_t entry) {
  net::NetHeader h(net::NETCMD_PLAYMODE);
  h.mask = mask;
  h.sub = net::NETSUB_PLAYSTART;
  h.date = entry;
  h.time = record;
  SendImage(h);
}

void TestViewer::Seek(uint32_t mask, uint32_t entry) {
  net::NetHeader h(net::NETCMD_RECORD);
  h.mask = mask;
  h.sub = net::NETCMD_FRAME;
  h.code = net::PLAY_SEEK;
  h.date = entry;
  SendImage(h);
}

void TestViewer::Select(uint32_t mask, bool new_mask) {
  net::NetHeader h(net::NETCMD_PLAYMODE);
  h.mask = mask;
  h.sub = net::NETSUB_SELECT;
  if (new_mask) h.modifier = net::NETSUB_MASK;
  SendImage(h);
}

void TestViewer::EnableRecordedSound(uint32_t mask) {
  net::NetHeader h(net::NETCMD_RECAUDIO);
  h.mask = mask;
  h.sub = net::NETSUB_AUDIO_ENABLE;
  h.code = net::AUDIO_ON;
  SendAudio(h);
}

// Drains the socket until it would block. False means the connection is finished: closed by the
// peer, a hard error, or bytes the reader refused.
bool TestViewer::ReadSome(int fd, net::NetReader* r, std::vector<Message>* out) {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      if (!r->Feed(buf, size_t(n), out)) return false;
      continue;
    }
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

bool TestViewer::Poll() {
  if (image_fd_ >= 0 && !image_closed) image_closed = !ReadSome(image_fd_, &image_reader_, &image);
  if (audio_fd_ >= 0 && !audio_closed) audio_closed = !ReadSome(audio_fd_, &audio_reader_, &audio);
  return !image_closed;
}

bool WaitFor(const std::function<bool()>& done, const std::function<void()>& pump, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // The time is checked after done(), so a condition met by the last pump still counts, even if
    // that pump overran.
    if (std::chrono::steady_clock::now() > end) return false;
    pump();
  }
  return true;
}

struct FrameDecoder::Impl {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
};

FrameDecoder::FrameDecoder(int codec_kind) : impl_(new Impl) {
  const AVCodec* codec = avcodec_find_decoder(codec_kind == 0 ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
  impl_->ctx = avcodec_alloc_context3(codec);
  avcodec_open2(impl_->ctx, codec, nullptr);
  impl_->frame = av_frame_alloc();
  impl_->packet = av_packet_alloc();
}

FrameDecoder::~FrameDecoder() {
  av_packet_free(&impl_->packet);
  av_frame_free(&impl_->frame);
  avcodec_free_context(&impl_->ctx);
  delete impl_;
}

// The codec context lives across calls, so MPEG-4 frames that build on earlier ones must come in
// stream order. The outputs are written only on success.
bool FrameDecoder::Decode(const std::vector<uint8_t>& data, int* width, int* height, double* mean_luma) {
  // libavcodec may read past the end of the data, hence the zeroed padding, which the packet size
  // leaves out.
  std::vector<uint8_t> padded(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), data.data(), data.size());
  impl_->packet->data = padded.data();
  impl_->packet->size = int(data.size());
  if (avcodec_send_packet(impl_->ctx, impl_->packet) < 0) return false;
  if (avcodec_receive_frame(impl_->ctx, impl_->frame) < 0) return false;
  *width = impl_->frame->width;
  *height = impl_->frame->height;
  double sum = 0;
  // Rows lie linesize bytes apart, which may exceed the width.
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x) sum += impl_->frame->data[0][y * impl_->frame->linesize[0] + x];
  *mean_luma = sum / (double(*width) * *height);
  return true;
}

// Each step writes two pixels in four bytes, so width must be even; chroma stays at the neutral
// 128.
std::vector<uint8_t> TestPicture(int width, int height, uint8_t luma, int frame) {
  std::vector<uint8_t> p(size_t(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      uint8_t* px = &p[(size_t(y) * width + x) * 2];
      // The bar is 16 pixels wide, repeats at intervals of 320 and moves 16 to the left per frame:
      // frame 1 lights x 304 to 319, frame 2 x 288 to 303.
      const bool bar = ((x / 16 + frame) % 20) == 0;
      px[0] = 128;
      px[1] = bar ? 235 : luma;
      px[2] = 128;
      px[3] = bar ? 235 : luma;
    }
  }
  return p;
}

}  // namespace dvr::server::test
