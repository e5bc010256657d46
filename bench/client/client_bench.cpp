// Client CPU per displayed frame with 16 panes, as a ratio to what any
// viewer must do to show it (decode it, turn its pane's pixels into 32-bit
// pixels; the same frames, measured in this run), and the frames per second
// displayed.
//
// Usage: client_bench [frames per round=2400] [rounds=7]
// The main window runs offscreen against a server played by a child process,
// which answers every live request with the next camera's frame (the
// simulated cameras' pictures, 352 x 240, encoded as the server does). The
// viewer's CPU is this process's own, the server's is not in it. The events
// are waited for as the program's own loop waits (blocked until one comes).
// Each round decodes the frames the viewer is about to draw with decoders of
// their own that went through the same stream before (the same pictures in
// the same state), then lets the viewer draw them; each round prints its
// figures, then the median of the rounds, the two sides next to each other
// in time. The reference decodes with libavcodec, one thread, and converts
// the pixels of a pane of the size the viewer draws into, picked as the
// viewer picks them, with the same converter: in one step from the decoded
// planes where this machine runs it (AVX-512 with byte permutes), elsewhere
// the rows the pane shows turned into 32-bit pixels and their columns picked
// by the viewer's row stretch.
//
// To profile the viewer's rounds alone: DVR_BENCH_PERF_CTL=<fifo>,<ack fifo>
// with `perf record -D -1 --control fifo:<fifo>,<ack fifo>`; the rounds
// enable and disable perf's events.
#include <arpa/inet.h>
#include <sched.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec/velmar_codec.h"
#include "codec/yuv420_pixels.h"
#include "codec/yuv420_row_stretch.h"
#include "console/client_dlg.h"
#include "console/client_app.h"
#include "console/image_button.h"
#include "console/row_stretch.h"
#include "console/site_lan_dlg.h"
#include "drives/drive_map.h"
#include "figure.h"
#include "net/net_reader.h"
#include "net/records.h"
#include "picture.h"
#include "wave/wave_sound.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

constexpr int kCameras = 16, kWidth = 352, kHeight = 240, kKind = 1;
// Frames of one step of either side within a round.
constexpr int kStep = kCameras * 10;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds(double* kernel = nullptr) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  if (kernel) *kernel = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Every camera's stream, encoded once: frames[camera][n].
std::vector<std::vector<std::vector<uint8_t>>> EncodeStreams(int perCamera, std::vector<std::vector<bool>>* keys) {
  std::vector<std::vector<std::vector<uint8_t>>> frames(kCameras);
  keys->assign(kCameras, {});
  std::vector<uint8_t> picture(kWidth * kHeight * 2), out(512 * 1024);
  for (int c = 0; c < kCameras; ++c) {
    EncoderHandle enc(CreateEncoder(kKind));
    enc->SetOption(15);
    enc->Open(kWidth, kHeight, 20, kPictureUyvy, 1);
    for (int n = 0; n < perCamera; ++n) {
      sim::PictureRow row;
      row.camera = c + 1;
      row.frame = n;
      row.ms = n * 33;
      sim::DrawCameraPicture(row, kWidth, kHeight, picture.data());
      uint32_t size = 0;
      uint8_t key = 0;
      const int v = enc->Encode(picture.data(), out.data(), out.size(), &size, &key, 0);
      enc->EndEncode(v);
      frames[size_t(c)].emplace_back(out.begin(), out.begin() + size);
      (*keys)[size_t(c)].push_back(key != 0);
    }
  }
  return frames;
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 2) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::vector<uint8_t>& b) {
  size_t at = 0;
  while (at < b.size()) {
    const ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// The server: login accepted, names sent, then one frame per live request,
// cameras in turn, until `total` frames went out or the viewer left.
struct BenchServer {
  const std::vector<std::vector<std::vector<uint8_t>>>* frames = nullptr;
  const std::vector<std::vector<bool>>* keys = nullptr;
  int imageListen = -1, audioListen = -1, port = 0;
  int total = 0;
  int sent = 0;
  bool stop = false;

  bool Open() {
    for (int p = 42000 + int(getpid() % 1000) * 2; p < 64000 && port == 0; p += 2) {
      imageListen = Listen(p);
      audioListen = imageListen >= 0 ? Listen(p + 1) : -1;
      if (audioListen >= 0) port = p;
      else if (imageListen >= 0) close(imageListen);
    }
    return port != 0;
  }

  void Run() {
    const int image = accept(imageListen, nullptr, nullptr);
    const int audio = accept(audioListen, nullptr, nullptr);
    net::NetReader reader(1u << 20);
    std::vector<net::NetReader::Message> msgs;
    std::vector<uint8_t> wire;
    uint8_t buf[4096];
    int next = 0;
    while (!stop && sent < total) {
      // The server never sleeps in its receive: a request that had to wake it
      // would be charged the wake-up in the viewer's send (on loopback the
      // sender delivers to the receiving socket), work a server on its own
      // machine does itself. It yields its processor while nothing came.
      const ssize_t n = recv(image, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        sched_yield();
        continue;
      }
      if (n <= 0) break;
      msgs.clear();
      reader.Feed(buf, size_t(n), &msgs);
      for (const net::NetReader::Message& m : msgs) {
        wire.clear();
        if (m.header.command == net::NETCMD_LOGIN) {
          net::NetHeader ack(net::NETCMD_LOGIN);
          ack.sub = net::NET_ACK;
          net::AppendMessage(&wire, ack, nullptr, 0);
        } else if (m.header.command == net::NETCMD_NAMES) {
          net::ServerNameInfo names{};
          net::AppendMessage(&wire, net::NetHeader(net::NETCMD_NAMES), &names, sizeof names);
        } else if (m.header.command == net::NETCMD_LIVE && sent < total) {
          const int i = sent, camera = next;
          next = (next + 1) % kCameras;
          const auto& stream = (*frames)[size_t(camera)];
          const size_t k = size_t(i / kCameras) % stream.size();
          net::NetHeader h(net::NETCMD_FRAME);
          h.mask = uint32_t(camera);
          h.code = net::FRAME_DATA;
          h.date = 2026u << 16 | 3u << 8 | 14u;
          h.time = 9u << 24 | uint32_t(i / 60000 % 60) << 16 | uint32_t(i / 1000 % 60) << 8;
          h.msec = uint32_t(i % 1000) << 16;
          h.format = net::FormatWord(2, true, kKind, (*keys)[size_t(camera)][k]);
          net::AppendMessage(&wire, h, stream[k].data(), uint32_t(stream[k].size()));
          ++sent;
        }
        if (!wire.empty() && !SendAll(image, wire)) stop = true;
      }
    }
    close(image);
    close(audio);
  }
};

void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// The reference: what any viewer must do to show the frames the viewer draws
// next, in the same order (frame n is camera n % 16's picture n / 16 of its
// stream, as BenchServer::Run picks it): libavcodec's decode with one thread,
// one decoder per camera, and the pane's pixels turned into 32-bit pixels
// (the pane's rows and columns picked from the picture as the viewer picks
// them, by the same converter). `plainOnly` times the decode alone.
class ReferenceDecode {
 public:
  ReferenceDecode(const std::vector<std::vector<std::vector<uint8_t>>>& frames, int paneWidth, int paneHeight)
      : frames_(frames), paneWidth_(paneWidth), paneHeight_(paneHeight),
        pane_(size_t(std::max(paneWidth, 1)) * size_t(std::max(paneHeight, 1))) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    for (int c = 0; c < kCameras; ++c) {
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      ctx->thread_count = 1;
      ok_ = ok_ && avcodec_open2(ctx, codec, nullptr) == 0;
      decoders_.push_back(ctx);
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // The pane's pixels as the viewer makes them on this machine: in one step
    // where the one-step stretch runs; elsewhere the viewer converts the
    // picture and stretches its rows, and the reference converts only the
    // rows the pane shows, then picks their columns with the same stretch.
    stretch_.Plan(kWidth, paneWidth, 0, paneWidth);
    if (!stretch_.ready()) {
      rowStretch_.Plan(kWidth, paneWidth, 0, paneWidth);
      row_.resize(kWidth);
    }
    for (const auto& stream : frames) {
      padded_.emplace_back();
      for (const auto& f : stream) {
        padded_.back().emplace_back(f);
        padded_.back().back().resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      }
    }
  }
  ~ReferenceDecode() {
    for (AVCodecContext*& ctx : decoders_) avcodec_free_context(&ctx);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }
  // False when a decoder did not open or the pane is empty.
  bool ready() const { return ok_ && paneWidth_ > 0 && paneHeight_ > 0; }
  // Whether the pane's pixels are made in one step from the decoded planes.
  bool oneStep() const { return stretch_.ready(); }

  // Goes through frames up to `end` (not timed), then frames [end, end +
  // count); the thread's CPU seconds of the second part, and of its decodes
  // alone in *decodeOnly.
  double Decode(int end, int count, double* decodeOnly) {
    while (next_ < end) DecodeOne(false);
    double decoding = 0;
    const double t0 = ThreadCpuSeconds();
    while (next_ < end + count) decoding += DecodeOne(true);
    *decodeOnly += decoding;
    return ThreadCpuSeconds() - t0;
  }

 private:
  // Decodes the next frame and, when `show`, converts its pane; the CPU
  // seconds of the decode alone when `show`.
  double DecodeOne(bool show) {
    const int c = next_ % kCameras;
    const auto& stream = frames_[size_t(c)];
    const size_t k = size_t(next_ / kCameras) % stream.size();
    std::vector<uint8_t>& data = padded_[size_t(c)][k];
    ++next_;
    const double t0 = show ? ThreadCpuSeconds() : 0;
    packet_->data = data.data();
    packet_->size = int(stream[k].size());
    // One picture in, one out (the streams have no B pictures).
    const bool got = avcodec_send_packet(decoders_[size_t(c)], packet_) == 0 &&
                     avcodec_receive_frame(decoders_[size_t(c)], frame_) == 0;
    const double decoding = show ? ThreadCpuSeconds() - t0 : 0;
    if (got && show) {
      for (int y = 0; y < paneHeight_; ++y) {
        const int row = int((2 * int64_t(y) + 1) * frame_->height / (2 * int64_t(paneHeight_)));
        const uint8_t* luma = frame_->data[0] + ptrdiff_t(row) * frame_->linesize[0];
        const uint8_t* u = frame_->data[1] + ptrdiff_t(row / 2) * frame_->linesize[1];
        const uint8_t* v = frame_->data[2] + ptrdiff_t(row / 2) * frame_->linesize[2];
        uint32_t* to = &pane_[size_t(y) * size_t(paneWidth_)];
        if (stretch_.ready()) {
          stretch_.Row(luma, u, v, to);
        } else {
          Yuv420View one;
          one.y = luma;
          one.u = u;
          one.v = v;
          one.yStride = frame_->linesize[0];
          one.uStride = frame_->linesize[1];
          one.vStride = frame_->linesize[2];
          one.width = frame_->width;
          one.height = 1;
          Yuv420ViewToBgrx(one, reinterpret_cast<uint8_t*>(row_.data()), ptrdiff_t(row_.size() * 4));
          rowStretch_.Row(to, row_.data());
        }
      }
    }
    av_frame_unref(frame_);
    return decoding;
  }

  const std::vector<std::vector<std::vector<uint8_t>>>& frames_;
  std::vector<AVCodecContext*> decoders_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<std::vector<std::vector<uint8_t>>> padded_;  // the frames, padded for libavcodec
  Yuv420RowStretch stretch_;
  client::CRowStretch rowStretch_;  // where the one-step stretch does not run
  std::vector<uint32_t> row_;       // one picture row in 32-bit pixels, for rowStretch_
  int paneWidth_, paneHeight_;
  std::vector<uint32_t> pane_;
  bool ok_ = true;
  int next_ = 0;
};

// perf's control fifo, when given: its events run only while the viewer draws.
class PerfControl {
 public:
  PerfControl() {
    const char* paths = std::getenv("DVR_BENCH_PERF_CTL");
    const char* comma = paths ? std::strchr(paths, ',') : nullptr;
    if (!comma) return;
    fd_ = open(std::string(paths, comma).c_str(), O_WRONLY | O_CLOEXEC);
    ack_ = open(comma + 1, O_RDONLY | O_CLOEXEC);
  }
  ~PerfControl() {
    if (fd_ >= 0) close(fd_);
    if (ack_ >= 0) close(ack_);
  }
  // Returns once perf has acted on it.
  void Enable(bool on) {
    if (fd_ < 0 || ack_ < 0) return;
    const char* word = on ? "enable\n" : "disable\n";
    char ack[8];
    if (write(fd_, word, std::strlen(word)) < 0 || read(ack_, ack, sizeof ack) <= 0)
      std::perror("client_bench: perf control");
  }

 private:
  int fd_ = -1, ack_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int perRound = argc > 1 ? std::max(kStep, std::atoi(argv[1])) / kStep * kStep : 2400;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // DVR_BENCH_SPIN=1: events polled in a loop that never waits, as this
  // benchmark once did (its own spinning then counts as the viewer's CPU).
  const bool spin = std::getenv("DVR_BENCH_SPIN") != nullptr;
  const int warmup = kCameras * 2;
  char tmpl[] = "/tmp/client_bench_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  setenv("DVR_ROOT", root.c_str(), 1);
  fs::create_directories(root / "xdg");
  chmod((root / "xdg").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (root / "xdg").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The settings file's folder: the LAN dialog keeps the site there before it connects.
  fs::create_directories(WindowsDriveRoot());

  std::vector<std::vector<bool>> keys;
  const auto frames = EncodeStreams(std::min(150, (warmup + rounds * perRound) / kCameras + 1), &keys);

  // The server runs in a child made before any thread exists.
  BenchServer server;
  server.frames = &frames;
  server.keys = &keys;
  server.total = INT_MAX;  // it serves until the viewer leaves
  if (!server.Open()) return 1;
  const pid_t serverPid = fork();
  if (serverPid < 0) return 1;
  if (serverPid == 0) {
    server.Run();
    _exit(0);
  }
  close(server.imageListen);
  close(server.audioListen);
  const auto endServer = [serverPid](bool kill) {
    if (kill) ::kill(serverPid, SIGTERM);
    int status = 0;
    waitpid(serverPid, &status, 0);
  };

  int qargc = 1;
  char name[] = "client_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  client::CSkinResource skin;
  if (!client::LoadSkinResource(DVR_CLIENT_FOLDER, 0, &skin)) {
    std::fprintf(stderr, "client_bench: no skin in %s\n", DVR_CLIENT_FOLDER);
    endServer(true);
    return 1;
  }
  client::CClientDlg::Options o;
  o.folder = DVR_CLIENT_FOLDER;
  o.sound = [] { return sound::MakeNullSoundSystem(RealClock()); };
  client::CClientDlg dlg(o, skin);
  if (!dlg.Create()) {
    endServer(true);
    return 1;
  }
  dlg.show();

  Click(dlg.Button(1160));   // LAN
  Click(dlg.Button(1038));   // 16 panes
  client::CSiteLanDlg* lan = dlg.lanDialog();
  lan->hostBox()->setEditText("127.0.0.1");
  lan->portEdit()->setText(QString::number(server.port));
  lan->idEdit()->setText("bench");
  lan->passwordEdit()->setText("bench");
  Click(lan->Button(client::CSiteLanDlg::kConnect));

  // Wakes a waiting loop now and then, so the deadline is seen should the
  // frames stop (the pump itself reads no clock between frames).
  QElapsedTimer limit;
  limit.start();
  bool late = false;
  QTimer deadlineTick;
  QObject::connect(&deadlineTick, &QTimer::timeout, [&] { late = limit.elapsed() > 300000; });
  deadlineTick.start(1000);
  const auto pumpUntil = [&](int drawn) {
    // The overload with a time strips WaitForMoreEvents: it never waits.
    while (dlg.engine().framesDrawn() < drawn && !late) {
      if (spin) QApplication::processEvents(QEventLoop::AllEvents, 5);
      else QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return dlg.engine().framesDrawn() >= drawn;
  };
  if (!pumpUntil(warmup)) {
    std::fprintf(stderr, "client_bench: no frames drawn\n");
    dlg.Teardown();
    endServer(true);
    return 1;
  }
  // The reference converts the pixels of the pane the viewer draws into.
  const client::PaneRect pane = dlg.model().panes[0].rect().Shrunk(2);
  ReferenceDecode reference(frames, pane.Width(), pane.Height());
  if (!reference.ready()) {
    std::fprintf(stderr, "client_bench: no reference (a %dx%d pane, or no decoder)\n", pane.Width(), pane.Height());
    dlg.Teardown();
    endServer(true);
    return 1;
  }
  std::printf("16 panes of %dx%d pixels showing %dx%d pictures; the pane's pixels %s\n", pane.Width(),
              pane.Height(), kWidth, kHeight,
              reference.oneStep() ? "made in one step from the decoded planes"
                                  : "from the picture's rows turned into 32-bit pixels, then stretched");
  PerfControl perf;
  bench::Rounds figures;
  bool stopped = false;
  for (int round = 0; round < rounds && !stopped; ++round, figures.NextRound()) {
    // The two sides take turns in short steps, so a change in the machine's
    // load falls on both alike.
    double referenceCpu = 0, decodeCpu = 0, viewerCpu = 0, kernel = 0, seconds = 0;
    int decoded = 0, drawn = 0;
    for (int step = 0; step < perRound / kStep && !stopped; ++step) {
      referenceCpu += reference.Decode(dlg.engine().framesDrawn(), kStep, &decodeCpu);
      decoded += kStep;
      // What waited while the reference ran is handled before the viewer's step.
      QApplication::processEvents();
      const int from = dlg.engine().framesDrawn();
      double k0 = 0, k1 = 0;
      const double c0 = ProcessCpuSeconds(&k0);
      QElapsedTimer wall;
      wall.start();
      perf.Enable(true);
      stopped = !pumpUntil(from + kStep);
      perf.Enable(false);
      viewerCpu += ProcessCpuSeconds(&k1) - c0;
      kernel += k1 - k0;
      seconds += double(wall.nsecsElapsed()) / 1e9;
      drawn += dlg.engine().framesDrawn() - from;
    }
    if (stopped) break;
    const double referenceCost = referenceCpu / decoded, decodeCost = decodeCpu / decoded, perFrame = viewerCpu / drawn;
    figures.Add("client CPU per displayed frame / decode and pane conversion CPU per frame", perFrame / referenceCost,
                "at most 1.5");
    figures.Add("client CPU per displayed frame / decode alone CPU per frame", perFrame / decodeCost, "no aim");
    figures.Add("frames displayed per second, 16 panes", drawn / seconds, "no aim", 1);
    figures.Add("decode and pane conversion CPU per frame, ms", referenceCost * 1e3, "no aim", 3);
    figures.Add("client CPU per displayed frame, ms", perFrame * 1e3, "no aim", 3);
    figures.Add("share of the client's CPU in the kernel", kernel / viewerCpu, "no aim");
  }
  dlg.Teardown();
  endServer(true);
  fs::remove_all(root);
  if (stopped) {
    std::fprintf(stderr, "client_bench: the frames stopped\n");
    return 1;
  }
  std::printf("%d rounds of %d frames%s\n", rounds, perRound, spin ? ", events polled" : "");
  figures.PrintMedians();
  return 0;
}
