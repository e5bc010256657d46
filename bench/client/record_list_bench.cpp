// The remote viewer receiving a record list of a million records (the
// largest a server's reply may carry is 1,048,575): from the reply's first
// byte to the rows shown in the record list dialog (offscreen, its first
// page painted), as a ratio to the same bytes crossing the same kind of
// connection into a plain reader. Also the longest single turn of the
// viewer's loop meanwhile (how long the window did not answer), and the
// store and sort alone.
//
// Usage: record_list_bench [records=1000000] [rounds=5]
// The records' start times repeat (each time about four times), as a
// recorder's many boxes of one minute do; some are unused or hold no frames.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/search_dlgs.h"
#include "engine_rig.h"
#include "figure.h"

using namespace dvr;
using namespace dvr::client;

namespace {

using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<uint8_t> Records(uint32_t count) {
  std::vector<uint8_t> out(size_t(count) * sizeof(BoxCatalogRecord));
  const int64_t base = UnixMsFromSystemTime(SYSTEMTIME{2026, 1, 0, 1, 0, 0, 0, 0});
  uint64_t seed = 88172645463325252ull;
  for (uint32_t i = 0; i < count; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    BoxCatalogRecord r{};
    r.head.magic = kIndexMagic;
    const int64_t minute = int64_t(seed % (count / 4 + 1));
    r.firstEntry.time = SystemTimeFromUnixMs(base + minute * 60000);
    r.head.lastEntry.time = SystemTimeFromUnixMs(base + minute * 60000 + 59000);
    r.head.recordCount = i % 101 == 0 ? 0 : 1 + uint32_t(seed >> 40) % 2000;
    if (i % 97 == 0) r.firstEntry.time = SYSTEMTIME{};
    for (int c = 0; c < 16; ++c) r.head.audioFile[c] = uint8_t(seed >> (20 + c) & 1);
    std::memcpy(out.data() + size_t(i) * sizeof r, &r, sizeof r);
  }
  return out;
}

// The rows go to a real record list dialog.
struct DialogView : RecordingView {
  CRecordListDlg* dialog = nullptr;
  size_t shown = 0;
  void ClearRecordRows() override { dialog->ClearRows(); }
  void AddRecordRows(std::shared_ptr<const CRecordRows> rows) override {
    shown += rows->size();
    dialog->AddRows(std::move(rows));
  }
};

struct Round {
  double viewer = 0, plain = 0, longestTurn = 0;
  size_t rows = 0;
};

// The reply through the engine into the dialog.
Round ViewerRound(const std::vector<uint8_t>& records) {
  Round r;
  CRecordListDlg dialog(nullptr, 0, [](int, int) {});
  dialog.show();
  DialogView view;
  view.dialog = &dialog;
  CViewerModel model{&view};
  test::PollLoop loop;
  CViewerEngine engine{model, view, loop, RealClock()};
  model.ComputePaneRects();
  test::FakeServer server;
  engine.site().selected = 1;
  engine.site().host = "127.0.0.1";
  engine.site().port = server.port();
  engine.site().userId = "admin";
  engine.site().password = "1234";
  int pending = 0;
  engine.ConnectServer(0, &pending);
  const auto pump = [&](const std::function<bool()>& done) {
    const auto end = Steady::now() + std::chrono::minutes(10);
    while (!done() && Steady::now() < end) {
      server.Poll();
      loop.RunOnce(engine, 1);
      QApplication::processEvents();
    }
    return done();
  };
  if (!pump([&] { return server.CountFromViewer(net::NETCMD_LOGIN) > 0; })) return r;
  net::NetHeader ack(net::NETCMD_LOGIN);
  ack.sub = net::NET_ACK;
  server.SendImage(ack);
  if (!pump([&] { return server.CountFromViewer(net::NETCMD_NAMES) > 0; })) return r;
  engine.EnterRemoteSearch();
  model.allServers = 0;
  if (!pump([&] { return server.CountFromViewer(net::NETCMD_RECORD) > 0; })) return r;

  net::NetHeader list(net::NETCMD_RECORD);
  list.sub = net::NETSUB_INDEX;
  list.length = uint32_t(records.size());
  const auto start = Steady::now();
  server.QueueImage(reinterpret_cast<const uint8_t*>(&list), sizeof list);
  server.QueueImage(records.data(), records.size());
  Steady::duration longest{};
  const auto end = start + std::chrono::minutes(10);
  while (view.shown == 0 && Steady::now() < end) {
    server.Poll();
    const auto turn = Steady::now();
    loop.RunOnce(engine, 1);
    QApplication::processEvents();
    longest = std::max(longest, Steady::now() - turn);
  }
  // The first page of rows painted.
  (void)dialog.grab();
  r.viewer = Seconds(Steady::now() - start);
  r.longestTurn = Seconds(longest);
  r.rows = size_t(dialog.RowCount());
  return r;
}

// The same bytes over loopback TCP into a plain growing buffer, on one
// thread that sends what the socket takes and reads what came, as the
// viewer's round does.
double PlainRound(const std::vector<uint8_t>& records) {
  test::FakeServer server;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const int audio = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  to.sin_port = htons(uint16_t(server.port() + 1));
  (void)::connect(audio, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  while (!server.accepted()) server.Poll();
  const auto start = Steady::now();
  net::NetHeader list(net::NETCMD_RECORD);
  list.length = uint32_t(records.size());
  server.QueueImage(reinterpret_cast<const uint8_t*>(&list), sizeof list);
  server.QueueImage(records.data(), records.size());
  std::vector<uint8_t> got;
  uint8_t buf[65536];
  const size_t want = records.size() + sizeof list;
  while (got.size() < want) {
    server.Poll();
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  const double s = Seconds(Steady::now() - start);
  ::close(fd);
  ::close(audio);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::vector<uint8_t> records = Records(count);
  std::printf("%u records (%zu bytes), %d rounds\n", count, records.size(), rounds);

  std::vector<double> ratios, viewer, turns, fills;
  size_t rows = 0;
  for (int i = 0; i < rounds; ++i) {
    const double plain = PlainRound(records);
    const Round r = ViewerRound(records);
    if (r.rows == 0) {
      std::fprintf(stderr, "the list did not show\n");
      return 1;
    }
    rows = r.rows;
    ratios.push_back(r.viewer / plain);
    viewer.push_back(r.viewer);
    turns.push_back(r.longestTurn);
    // The store and the sort alone, on the bytes as they came.
    CRecordList list;
    const auto t = Steady::now();
    list.Store(records);
    (void)list.Fill("h", 0);
    fills.push_back(Seconds(Steady::now() - t));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%zu rows shown\n", rows);
  bench::PrintFinalFigure("record list shown / plain receive of its bytes", median(ratios), "at most 3");
  bench::PrintFigure("seconds to show the list", median(viewer), "no aim");
  bench::PrintFinalFigure("longest turn of the viewer's loop meanwhile, ms", median(turns) * 1000, "at most 500", 0);
  bench::PrintFigure("store and sort alone, seconds", median(fills), "no aim", 3);
  return 0;
}
