// Client CPU per displayed frame with 16 panes, as a ratio to the cost of
// decoding one frame alone (the same frames, the same decoder kind, measured
// in this run), and the frames per second displayed.
//
// Usage: client_bench [frames=4800]
// The main window runs offscreen against a server played by a child process,
// which answers every live request with the next camera's frame (the
// simulated cameras' pictures, 352 x 240, encoded as the server does). The
// viewer's CPU is this process's own, the server's is not in it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "codec/velmar_codec.h"
#include "console/client_dlg.h"
#include "console/client_app.h"
#include "console/image_button.h"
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

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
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
      const ssize_t n = recv(image, buf, sizeof buf, 0);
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

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::max(kCameras * 4, std::atoi(argv[1])) : 4800;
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
  const auto frames = EncodeStreams(std::min(150, (total + warmup) / kCameras + 1), &keys);

  // Reference: the same frames decoded in the same order, one decoder per
  // camera, into one buffer, in this thread.
  double decodeCost = 0;
  {
    std::vector<DecoderHandle> decoders;
    for (int c = 0; c < kCameras; ++c) {
      decoders.emplace_back(CreateDecoder(kKind));
      decoders.back()->Open(kWidth, kHeight, kPictureBgrx, 1);
    }
    std::vector<uint8_t> out(720 * 576 * 4);
    const double d0 = ThreadCpuSeconds();
    for (int i = 0; i < total; ++i) {
      const int c = i % kCameras;
      const auto& f = frames[size_t(c)][size_t(i / kCameras) % frames[size_t(c)].size()];
      decoders[size_t(c)]->Decode(f.data(), out.data(), uint32_t(f.size()));
    }
    decodeCost = (ThreadCpuSeconds() - d0) / total;
  }

  // The server runs in a child made before any thread exists.
  BenchServer server;
  server.frames = &frames;
  server.keys = &keys;
  server.total = total + warmup;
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

  QElapsedTimer limit;
  limit.start();
  const auto pumpUntil = [&](int drawn) {
    while (dlg.engine().framesDrawn() < drawn && limit.elapsed() < 300000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return dlg.engine().framesDrawn() >= drawn;
  };
  if (!pumpUntil(warmup)) {
    std::fprintf(stderr, "client_bench: no frames drawn\n");
    dlg.Teardown();
    endServer(true);
    return 1;
  }
  const double c0 = ProcessCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  const int start = dlg.engine().framesDrawn();
  pumpUntil(start + total - kCameras);
  // The repaints asked for by the last pictures belong to them.
  QApplication::processEvents();
  const int drawn = dlg.engine().framesDrawn() - start;
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  const double viewerCpu = ProcessCpuSeconds() - c0;
  dlg.Teardown();
  endServer(false);
  const double perFrame = viewerCpu / std::max(1, drawn);

  bench::PrintFigure("client CPU per displayed frame / decode-only CPU per frame", perFrame / decodeCost,
                     "at most 1.3");
  bench::PrintFigure("frames displayed per second, 16 panes", double(drawn) / seconds, "no aim", 1);
  bench::PrintFigure("decode-only CPU per frame, ms", decodeCost * 1e3, "no aim", 3);
  bench::PrintFigure("client CPU per displayed frame, ms", perFrame * 1e3, "no aim", 3);
  fs::remove_all(root);
  return 0;
}
