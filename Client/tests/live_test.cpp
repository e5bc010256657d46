// The main window offscreen against real network servers started from the
// suite's folder and fed by a recorder-side link with the simulated cameras'
// pictures: connect through the LAN site dialog, live video in 16 panes read
// back from the window's picture, login refusals, two servers at once, a
// server killed, PTZ and video loss reaching both ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <fstream>
#include <set>
#include <thread>

#include "console/client_dlg.h"
#include "console/client_app.h"
#include "console/event_log_list.h"
#include "console/image_button.h"
#include "console/search_dlgs.h"
#include "console/site_dial_dlg.h"
#include "console/site_lan_dlg.h"
#include "modem/modem_sim_process.h"
#include "net/modem_words.h"
#include "picture.h"
#include "process_fixture.h"
#include "recorded_store.h"
#include "store/records.h"
#include "testing/tool_output.h"
#include "wave/wave_sound.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;
using server::test::ServerProcessTest;

fs::path ClientFolder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Client";
}

void RightClickAt(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// A second server on a machine root and port of its own.
struct OtherServer : ServerProcessTest {
  void TestBody() override {}
  void Start() {
    SetUp();
    WriteSettings();
    StartServer();
  }
  void Stop() { TearDown(); }
  using ServerProcessTest::link_;
  using ServerProcessTest::port_;
  using ServerProcessTest::root_;
  using ServerProcessTest::window_;
};

// The simulated cameras of one recorder: a frame of the next camera whenever
// the server took the last one.
struct Cameras {
  live::CLiveLink* link = nullptr;
  bus::Endpoint* window = nullptr;
  int64_t base = 0;  // counters start here, to tell recorders apart
  std::array<int64_t, 16> counter{};
  uint32_t mask = 0xFFFF;  // cameras that send pictures
  std::array<uint8_t, 16> state{};  // the event kind each camera's frames carry
  int next = 0;
  std::vector<uint8_t> picture = std::vector<uint8_t>(352 * 240 * 2);

  void Pump() {
    window->Dispatch(0);
    if (link->video_pending()) return;  // offered meanwhile, a frame would be kept and go uncounted
    for (int tries = 0; tries < 16 && !(mask >> next & 1); ++tries) next = (next + 1) % 16;
    if (!(mask >> next & 1)) return;
    sim::PictureRow row;
    row.camera = next + 1;
    row.frame = base + counter[size_t(next)];
    sim::DrawCameraPicture(row, 352, 240, picture.data());
    if (link->SendLiveFrame(next, state[size_t(next)], picture.data(), picture.size())) {
      ++counter[size_t(next)];
      next = (next + 1) % 16;
    }
  }
};

class ClientLive : public ServerProcessTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "client_live_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    ServerProcessTest::SetUp();
    WriteSettings();
    ProfileFile f(WindowsDriveRoot() / "VelmarDvrSet.ini");
    ASSERT_TRUE(f.WriteInt("CLIENT_LOGSETUP", "VIEWTEXT", 1));
    ASSERT_NO_FATAL_FAILURE(BeforeServerStart());
    StartServer();
    ASSERT_NO_FATAL_FAILURE(BeforeViewerStart());
    cameras_.push_back({link_.get(), window_.get()});
    ASSERT_TRUE(LoadSkinResource(ClientFolder(), 0, &skin_));
    CClientDlg::Options o;
    o.folder = ClientFolder();
    o.sound = [] { return sound::MakeNullSoundSystem(RealClock()); };
    dlg_ = std::make_unique<CClientDlg>(o, skin_);
    ASSERT_TRUE(dlg_->Create());
    dlg_->show();
    QObject::connect(dlg_->Button(1096), &QAbstractButton::clicked, [this] { ++monitoringPresses_; });
    Click(dlg_->Button(KindButton()));
    ASSERT_TRUE(KindButton() != 1160 || dlg_->lanDialog()->isVisible());
  }
  // What a fixture sets up before the server starts, and the connection
  // kind it clicks (LAN 1160, ISDN 1161, PSTN 1162).
  virtual void BeforeServerStart() {}
  // What a fixture changes between the server's start and the viewer's.
  virtual void BeforeViewerStart() {}
  virtual int KindButton() const { return 1160; }
  void TearDown() override {
    dlg_.reset();
    AfterViewerEnd();
    ServerProcessTest::TearDown();
  }
  virtual void AfterViewerEnd() {}

  // Events, the recorders' messages and their cameras, until `done` holds.
  bool Until(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > timeoutMs) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      for (Cameras& c : cameras_) c.Pump();
    }
    return true;
  }
  // The viewer presses Monitoring once, a second after a server's names
  // arrive (its refresh timer), and that press ends a search or the marks
  // of panes: a test about those waits for it first.
  bool UntilRefreshPressed() {
    return Until([&] { return monitoringPresses_ > 0; });
  }
  void Run(int ms) {
    Until([] { return false; }, ms);
  }
  // Writes the store, logs in and shows four panes (cameras 1-4 of the
  // records) once the viewer's own Monitoring press has come.
  void ShowRecordedStoreInFourPanes(server::test::RecordedStore& store) {
    ASSERT_TRUE(store.Write().ok());
    ConnectSite("127.0.0.1", port_, "admin", "1234");
    ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
    ASSERT_TRUE(UntilRefreshPressed());
    Click(dlg_->Button(1036));
  }

  // The store in four panes, then remote search and its list's first row
  // chosen: the playback controls show, stopped.
  void ChooseFirstRecord(server::test::RecordedStore& store) {
    ASSERT_NO_FATAL_FAILURE(ShowRecordedStoreInFourPanes(store));
    Click(dlg_->Button(1030));  // SAVE SEARCH
    Click(dlg_->searchChoice()->Button(CSearchChoiceDlg::kServer));
    CRecordListDlg* list = dlg_->recordListDlg();
    ASSERT_TRUE(Until([&] { return list->RowCount() == 2; }));
    list->SelectRow(0);
    list->OnItemDblClk();
    ASSERT_TRUE(dlg_->playbackDlg()->isVisible());
  }

  // The recorder reuses the box of the first row (its ring came round) for
  // frames of another day.
  void ReuseFirstRowsBox(const server::test::RecordedStore& store) {
    SYSTEMTIME later{};
    later.wYear = 2024;
    later.wMonth = 5;
    later.wDay = 15;
    later.wHour = 9;
    const Status reused = store.ReuseOldestBox(root_, later, 40);
    ASSERT_TRUE(reused.ok()) << reused.message();
  }

  // The first row's record said to be gone ("Image Not Found.", once, after
  // the `messages` there were) and the list shown again, that row still the
  // current one: what was drawn of it is its frames from entry `from` on, in
  // order, fewer than all, and nothing more plays, of it or of the next row.
  void ExpectFirstRowGone(const server::test::RecordedStore& store, size_t messages, uint32_t from = 0) {
    ASSERT_TRUE(Until([&] { return dlg_->messages().size() > messages; }));
    EXPECT_EQ(dlg_->messages().back(), "Image Not Found.");
    ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }));
    EXPECT_FALSE(dlg_->playbackDlg()->isVisible());
    EXPECT_FALSE(dlg_->engine().playing());
    EXPECT_FALSE(dlg_->engine().playoutRunning());
    const auto drawn = dlg_->engine().DrawnRecords();
    Run(500);  // the server's steps and the playout have their chance to go on
    EXPECT_EQ(dlg_->engine().DrawnRecords(), drawn);
    EXPECT_EQ(dlg_->engine().currentRow(), 0);
    EXPECT_EQ(dlg_->messages().size(), messages + 1);
    std::vector<std::pair<int, uint32_t>> record;
    for (const server::test::StoredFrame* f : store.Expected(0, 0xF, from))
      record.emplace_back(f->entry.camera, f->index);
    ASSERT_LT(drawn.size(), record.size());
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), record.begin()));
  }

  // Play pressed on the first of the store's two rows, shown stopped in four
  // panes: while each row plays, one pane and then four again. The rows
  // play to their ends, one after the other, and the list comes back.
  void PlayChangingTheLayoutInEachRow(const server::test::RecordedStore& store) {
    CViewerEngine& e = dlg_->engine();
    const size_t messages = dlg_->messages().size();
    // The recorder's live frames, which step the server's playback, only
    // while little waits to be played: the change comes before the server
    // has sent the whole record.
    std::vector<Cameras> recorder;
    recorder.swap(cameras_);
    Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
    ASSERT_TRUE(e.playing());
    for (int row : {0, 1}) {
      SCOPED_TRACE(row);
      int start = -1;
      ASSERT_TRUE(Until([&] {
        if (e.queue().Size() < 32)
          for (Cameras& c : recorder) c.Pump();
        if (e.currentRow() == row && start < 0) start = e.recordedFramesPlayed();
        return start >= 0 && e.recordedFramesPlayed() > start + 4;
      }, 120000));
      ASSERT_TRUE(e.playing());
      Click(dlg_->Button(1035));  // one pane
      Click(dlg_->Button(1036));  // four panes again
    }
    cameras_.swap(recorder);
    ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }, 240000));  // the last row ended
    EXPECT_EQ(e.currentRow(), 2);
    EXPECT_FALSE(dlg_->playbackDlg()->isVisible());
    EXPECT_EQ(dlg_->messages().size(), messages);
    // The last row was played to its last frame.
    const auto drawn = e.DrawnRecords();
    const auto last = store.Expected(1, 0xF);
    ASSERT_FALSE(drawn.empty());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(drawn.back(), std::make_pair(int(last.back()->entry.camera), last.back()->index));
  }

  // Types a site into the LAN dialog and presses Connect.
  void ConnectSite(const std::string& host, uint32_t port, const std::string& id, const std::string& pw) {
    CSiteLanDlg* lan = dlg_->lanDialog();
    lan->hostBox()->setEditText(QString::fromStdString(host));
    lan->portEdit()->setText(QString::number(port));
    lan->idEdit()->setText(QString::fromStdString(id));
    lan->passwordEdit()->setText(QString::fromStdString(pw));
    Click(lan->Button(CSiteLanDlg::kConnect));
  }

  // The window's picture made UYVY by ffmpeg, once for all panes.
  struct UyvyShot {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
  };
  std::optional<UyvyShot> ToUyvy(const QImage& shot) {
    const QImage even = shot.copy(0, 0, shot.width() & ~1, shot.height());
    const fs::path png = root_ / "window.png", raw = root_ / "window.uyvy";
    if (!even.save(QString::fromStdString(png.string()), "PNG", 100)) return std::nullopt;  // stored, not compressed
    int status = -1;
    dvr::testing::ToolOutput("ffmpeg -v error -y -i " + png.string() + " -pix_fmt uyvy422 -f rawvideo " + raw.string(),
                             &status);
    if (status != 0) return std::nullopt;
    std::ifstream in(raw, std::ios::binary);
    UyvyShot u{std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}), even.width(), even.height()};
    if (u.bytes.size() != size_t(u.width) * size_t(u.height) * 2) return std::nullopt;
    return u;
  }

  // The picture of a pane in the window, read back as the cameras drew it.
  std::optional<sim::FrameStamp> PaneStamp(const UyvyShot& shot, int pane) {
    const PaneRect r = dlg_->model().panes[size_t(pane)].rect().Shrunk(2);
    if (r.Empty()) return std::nullopt;
    // Whole pixel pairs inside the pane.
    const int left = 20 + r.left, x = (left + 1) & ~1, y = 20 + r.top;
    const int width = (r.Width() - (x - left)) & ~1;
    if (x + width > shot.width || y + r.Height() > shot.height) return std::nullopt;
    return sim::ReadFrameStamp(shot.bytes.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * 2, width, r.Height(),
                               shot.width * 2);
  }

  // Every pane's stamp, once each pane has shown the camera it should. The
  // window's picture is read only after every pane still to be read has drawn
  // a new frame: a pane waits for its camera's next key frame after a layout
  // change, and the cameras are fed only between the readings.
  bool AllPanesRead(const std::function<bool(int pane, const sim::FrameStamp&)>& right,
                    std::array<int64_t, 16>* frames, int timeoutMs = 180000, int panes = 16) {
    std::array<bool, 16> seen{};
    std::array<int, 16> drawnAtLastShot{};
    for (int p = 0; p < panes; ++p) drawnAtLastShot[size_t(p)] = dlg_->engine().paneFramesDrawn(p);
    return Until([&] {
      for (int p = 0; p < panes; ++p)
        if (!seen[size_t(p)] && dlg_->engine().paneFramesDrawn(p) == drawnAtLastShot[size_t(p)]) return false;
      for (int p = 0; p < panes; ++p) drawnAtLastShot[size_t(p)] = dlg_->engine().paneFramesDrawn(p);
      const std::optional<UyvyShot> shot = ToUyvy(dlg_->Snapshot());
      if (!shot) return false;
      bool all = true;
      for (int p = 0; p < panes; ++p) {
        if (seen[size_t(p)]) continue;
        const auto s = PaneStamp(*shot, p);
        if (s && right(p, *s)) {
          seen[size_t(p)] = true;
          (*frames)[size_t(p)] = s->frame;
        } else {
          all = false;
        }
      }
      return all;
    }, timeoutMs);
  }

  bool EventLogHas(const std::string& text, QColor colour) {
    for (int i = 0; i < dlg_->eventLog()->count(); ++i) {
      const QListWidgetItem* item = dlg_->eventLog()->item(i);
      if (item->text().contains(QString::fromStdString(text)) && item->foreground().color() == colour) return true;
    }
    return false;
  }

  // The window as it is, for a person to look at (the build's screenshots).
  void SaveScreenshot(const std::string& name) {
    const fs::path dir = ClientFolder().parent_path().parent_path() / "screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(dlg_->Snapshot().save(QString::fromStdString((dir / name).string()))) << name;
  }

  CSkinResource skin_;
  std::unique_ptr<CClientDlg> dlg_;
  std::vector<Cameras> cameras_;
  int monitoringPresses_ = 0;  // clicks of Monitoring, the refresh timer's included
};

TEST_F(ClientLive, SixteenCamerasLiveInSixteenPanes) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  Click(dlg_->Button(1038));  // 16 panes
  std::array<int64_t, 16> first{}, later{};
  ASSERT_TRUE(AllPanesRead([](int p, const sim::FrameStamp& s) { return s.camera == p + 1; }, &first));
  ASSERT_TRUE(AllPanesRead([&](int p, const sim::FrameStamp& s) { return s.camera == p + 1 && s.frame > first[size_t(p)]; },
                           &later));
  // The recorder's connection list shows the login.
  net::ConnListInfo table[net::kSlotCount];
  ASSERT_TRUE(link_->RequestConnList(table, 5000).ok());
  EXPECT_STREQ(table[0].login_id, "admin");
  // The site is kept, its password is not.
  ClientLanInfo kept;
  ASSERT_TRUE(ProfileFile(WindowsDriveRoot() / "VelmarDvrSet.ini").GetStruct("CLIENT_LAN", "Info0", &kept, sizeof kept));
  EXPECT_STREQ(kept.host, "127.0.0.1");
  EXPECT_EQ(std::string(kept.password, 16), std::string(16, '\0'));
}

// The LAN site dialog's channel pictures: taken from the cameras' frames,
// made again by Update; Delete leaves a connected site alone.
TEST_F(ClientLive, UpdateRetakesTheChannelPicturesAndDeleteWaitsForTheDisconnect) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  ASSERT_TRUE(UntilRefreshPressed());
  CSiteLanDlg* lan = dlg_->lanDialog();
  auto Icon = [&](int c) { return lan->channelList()->item(c)->icon().pixmap(64, 50).toImage(); };
  auto Wanted = [&] {
    const ServerRecord* s = dlg_->model().Server(0);
    int n = 0;
    for (int c = 0; s && c < 16; ++c) n += s->pictureWanted[size_t(c)] != 0;
    return n;
  };
  ASSERT_TRUE(Until([&] { return Wanted() == 0; }));

  Click(lan->Button(CSiteLanDlg::kUpdate));
  EXPECT_EQ(Wanted(), 16);
  const QImage placeholder = Icon(0);
  for (int c = 1; c < 16; ++c) EXPECT_EQ(Icon(c), placeholder) << c;
  ASSERT_TRUE(Until([&] { return Wanted() == 0; }));
  // Each channel shows its own camera: the pictures' colours differ.
  std::set<QRgb> centres;
  for (int c = 0; c < 16; ++c) {
    const QImage icon = Icon(c);
    EXPECT_NE(icon, placeholder) << c;
    centres.insert(icon.pixel(32, 40));
  }
  EXPECT_EQ(centres.size(), 16u);
  SaveScreenshot("client_lan_site_update.png");

  Click(lan->Button(CSiteLanDlg::kDelete));
  EXPECT_EQ(dlg_->sites().count(kSiteLan), 1);
  EXPECT_EQ(lan->hostBox()->count(), 1);
  Click(lan->Button(CSiteLanDlg::kDisconnect));
  ASSERT_TRUE(Until([&] { return dlg_->model().CountConnections() == 0; }));
  Click(lan->Button(CSiteLanDlg::kDelete));
  EXPECT_EQ(dlg_->sites().count(kSiteLan), 0);
  EXPECT_EQ(lan->hostBox()->count(), 0);
  EXPECT_TRUE(lan->portEdit()->text().isEmpty());
  EXPECT_TRUE(lan->idEdit()->text().isEmpty());
  EXPECT_EQ(ProfileFile(WindowsDriveRoot() / "VelmarDvrSet.ini").GetInt("CLIENT_LAN", "COUNT", -1), 0);
}

// With the one-channel setting on, an alarm frame brings its camera into the
// one pane, whatever the layout was.
class ClientOneChannel : public ClientLive {
 protected:
  void BeforeViewerStart() override {
    ASSERT_TRUE(ProfileFile(WindowsDriveRoot() / "VelmarDvrSet.ini").WriteInt("CLIENT_LOGSETUP", "ONECHANNEL", 1));
  }
};

TEST_F(ClientOneChannel, AnAlarmBringsItsCameraIntoOnePane) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  ASSERT_TRUE(UntilRefreshPressed());
  Click(dlg_->Button(1038));  // 16 panes
  ASSERT_EQ(dlg_->model().splitMode, 3);
  cameras_[0].state[5] = 2;  // motion on camera 6
  ASSERT_TRUE(Until([&] { return dlg_->model().splitMode == 0 && dlg_->model().currentPane == 5; }));
  // The one pane shows camera 6's pictures.
  ASSERT_TRUE(Until([&] {
    const std::optional<UyvyShot> shot = ToUyvy(dlg_->Snapshot());
    const std::optional<sim::FrameStamp> s = shot ? PaneStamp(*shot, 5) : std::nullopt;
    return s && s->camera == 6;
  }));
  SaveScreenshot("client_one_channel_alarm.png");
}

// A PC that only views: its machine root is an empty folder. The viewer makes
// what it keeps there as it needs it, and its connect never waits on that.
class ClientOnEmptyRoot : public ClientLive {
 protected:
  void BeforeViewerStart() override {
    viewerRoot_ = root_ / "viewing-pc";
    fs::create_directory(viewerRoot_);
    serverRoot_ = std::getenv("DVR_ROOT");
    ::setenv("DVR_ROOT", viewerRoot_.c_str(), 1);
  }
  void AfterViewerEnd() override { ::setenv("DVR_ROOT", serverRoot_.c_str(), 1); }
  fs::path viewerRoot_;
  std::string serverRoot_;
};

TEST_F(ClientOnEmptyRoot, ConnectsAndKeepsTheSiteInAFolderOfItsOwn) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  ClientLanInfo kept;
  ASSERT_TRUE(ProfileFile(viewerRoot_ / "drives" / "C" / "VelmarDvrSet.ini")
                  .GetStruct("CLIENT_LAN", "Info0", &kept, sizeof kept));
  EXPECT_STREQ(kept.host, "127.0.0.1");
  // The recorder's machine root was not touched by the viewer.
  EXPECT_FALSE(ProfileFile(fs::path(serverRoot_) / "drives" / "C" / "VelmarDvrSet.ini").GetString("CLIENT_LAN", "COUNT"));
}

TEST_F(ClientOnEmptyRoot, ConnectsWhereTheSiteListCannotBeSaved) {
  std::ofstream(viewerRoot_ / "drives") << "not a folder";
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
}

TEST_F(ClientLive, WrongPasswordAndTheSameIdTwice) {
  ConnectSite("127.0.0.1", port_, "admin", "4321");
  ASSERT_TRUE(Until([&] { return !dlg_->messages().empty(); }));
  EXPECT_EQ(dlg_->messages().back(), "Incorrect ID or Password");
  ASSERT_TRUE(Until([&] { return dlg_->model().CountConnections() == 0; }));

  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  // The same host text again is refused by the dialog.
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  EXPECT_EQ(dlg_->messages().back(), "Cannot connect to same IP");
  // A name of the same machine reaches the server, which refuses the ID.
  ConnectSite("localhost", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->messages().back() == "You are aleady connected"; }));
  ASSERT_TRUE(Until([&] { return dlg_->model().CountConnections() == 1; }));
  const int drawn = dlg_->engine().framesDrawn();
  EXPECT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > drawn + 16; }));
}

TEST_F(ClientLive, TwoServersThenOneKilled) {
  OtherServer other;
  other.Start();
  // Back on this test's own root for the viewer's settings.
  setenv("DVR_ROOT", root_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ / "xdg").c_str(), 1);
  cameras_.push_back({other.link_.get(), other.window_.get(), 500000});

  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  Click(dlg_->Button(1038));
  // The dialog refuses a host text already connected, whatever the port: the
  // second recorder is reached by its name.
  ConnectSite("localhost", other.port_, "v01", "pw");
  ASSERT_TRUE(Until([&] { return dlg_->model().Server(1) && dlg_->model().imageRequest[1] == 2; }));
  // Cameras 1-8 of the second server dragged onto panes 9-16.
  for (int c = 0; c < 8; ++c) {
    const PaneRect r = dlg_->model().panes[size_t(8 + c)].rect();
    const QPoint at = dlg_->videoArea()->mapToGlobal(QPoint(r.left + 20, r.top + 20));
    dlg_->lanDialog()->BeginChannelDrag(c, at);
    dlg_->lanDialog()->DropAt(at);
  }
  for (int p = 8; p < 16; ++p) ASSERT_TRUE(dlg_->model().panes[size_t(p)].Matches(1, p - 8)) << p;
  const auto bothRight = [](int p, const sim::FrameStamp& s) {
    return p < 8 ? s.camera == p + 1 && s.frame < 500000 : s.camera == p - 7 && s.frame >= 500000;
  };
  std::array<int64_t, 16> frames{};
  ASSERT_TRUE(AllPanesRead(bothRight, &frames));

  // Disconnecting the second keeps the first streaming.
  Click(dlg_->lanDialog()->Button(CSiteLanDlg::kDisconnect));
  ASSERT_TRUE(Until([&] { return !dlg_->model().Server(1); }));
  for (int p = 8; p < 16; ++p) EXPECT_FALSE(dlg_->model().panes[size_t(p)].Shows());
  const int drawn = dlg_->engine().framesDrawn();
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > drawn + 16; }));

  // Connect it again, then kill the first server: its panes clear.
  ConnectSite("localhost", other.port_, "v01", "pw");
  ASSERT_TRUE(Until([&] { return dlg_->model().Server(1) && dlg_->model().imageRequest[1] == 2; }));
  ASSERT_EQ(::kill(link_->server_pid(), SIGKILL), 0);
  ASSERT_TRUE(Until([&] { return !dlg_->model().Server(0); }));
  for (int p = 0; p < 16; ++p) EXPECT_NE(dlg_->model().panes[size_t(p)].server(), 0) << p;
  cameras_.erase(cameras_.begin());
  // The second server goes on being asked for pictures.
  const auto taken = [&] {
    int64_t n = 0;
    for (int64_t c : cameras_[0].counter) n += c;
    return n;
  };
  const int64_t before = taken();
  EXPECT_TRUE(Until([&] { return taken() > before + 16; }));
  dlg_.reset();
  other.Stop();
}

TEST_F(ClientLive, PtzAndVideoLossReachBothEnds) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  Click(dlg_->Button(1038));
  for (int i = 0; i < 15; ++i) Click(dlg_->Button(1142));  // PTZ camera 16
  ASSERT_EQ(dlg_->engine().ptzCamera(), 16);
  // Right down (code 17) pressed and released.
  CImageButton* rightDown = dlg_->Button(1095);
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, rightDown->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rightDown, &press);
  ASSERT_TRUE(Until([&] { return ptz_.size() == 1; }));
  EXPECT_EQ(ptz_[0], 0x10110100u);
  QMouseEvent release(QEvent::MouseButtonRelease, at, rightDown->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(rightDown, &release);
  ASSERT_TRUE(Until([&] { return ptz_.size() == 2; }));
  EXPECT_EQ(ptz_[1], 0x10110000u);

  // Camera 3 loses its signal: no more pictures, the loss picture and a red line.
  cameras_[0].mask = ~(1u << 2) & 0xFFFF;
  // Two rounds of the other cameras: camera 3's last picture is drawn.
  const int drawnBefore = dlg_->engine().framesDrawn();
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > drawnBefore + 32; }));
  link_->SendServerMessage(301, 3);
  ASSERT_TRUE(Until([&] { return dlg_->model().videoState[2] == kVideoLost; }));
  ASSERT_TRUE(Until([&] { return EventLogHas("Camera 3  Video Loss", QColor(255, 0, 0)); }));
  // The loss picture's red text shows in the pane.
  const PaneRect r = dlg_->model().panes[2].rect().Shrunk(1);
  const auto redPixels = [&] {
    const QImage shown = dlg_->Snapshot().copy(20 + r.left, 20 + r.top, r.Width(), r.Height());
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (qRed(shown.pixel(x, y)) > 180 && qGreen(shown.pixel(x, y)) < 100) ++red;
    return red;
  };
  EXPECT_TRUE(Until([&] { return redPixels() > 50; }, 20000));
}

// Remote search of the server's recorded store: the list, playback of the
// first row drawn in its panes, the next row at its end, the list again at
// the end of the last, and Monitoring back to the live panes.
// Panes marked by a right click are recorded into the viewer's minute files:
// only their cameras, each entry's record whole, a key frame cut out by its
// entry decoding to the picture the camera drew.
TEST_F(ClientLive, MarkedPanesAreRecordedLocally) {
  ConnectSite("127.0.0.1", port_, "admin", "1234");
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  ASSERT_TRUE(UntilRefreshPressed());
  Click(dlg_->Button(1036));  // 4 panes: cameras 1-4
  for (int p : {0, 2}) {
    const PaneRect r = dlg_->model().panes[size_t(p)].rect();
    RightClickAt(dlg_->videoArea(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(Until([&] { return dlg_->model().paneRecord[size_t(p)] != 0; }, 20000)) << p;
  }

  // Every index entry so far, with its data file.
  struct Entry {
    IdxEntry e;
    fs::path box;
  };
  const auto entries = [&] {
    std::vector<Entry> all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = it->path();
      if (p.extension() != ".IDX" || p.string().find("SaveFile") == std::string::npos) continue;
      const std::vector<uint8_t> idx = ReadBytes(p);
      for (size_t o = 128; o + sizeof(IdxEntry) <= idx.size(); o += sizeof(IdxEntry)) {
        Entry x{{}, fs::path(p).replace_extension(".BOX")};
        std::memcpy(&x.e, idx.data() + o, sizeof x.e);
        all.push_back(x);
      }
    }
    return all;
  };
  const auto keyOf = [&](int camera, const std::vector<Entry>& all) -> const Entry* {
    for (const Entry& x : all) {
      if (x.e.camera != camera) continue;
      const std::vector<uint8_t> box = ReadBytes(x.box);
      FrameHeader h{};
      if (x.e.offset + x.e.recordLength > box.size()) return nullptr;
      std::memcpy(&h, box.data() + x.e.offset, sizeof h);
      if (h.keyFrame) return &x;
    }
    return nullptr;
  };
  std::vector<Entry> all;
  ASSERT_TRUE(Until([&] {
    all = entries();
    return keyOf(0, all) && keyOf(2, all);
  }, 120000));
  for (const Entry& x : all) EXPECT_TRUE(x.e.camera == 0 || x.e.camera == 2) << int(x.e.camera);

  for (int camera : {0, 2}) {
    SCOPED_TRACE(camera);
    const Entry* x = keyOf(camera, all);
    ASSERT_NE(x, nullptr);
    const std::vector<uint8_t> box = ReadBytes(x->box);
    const fs::path cut = root_ / "key.m4v", raw = root_ / "key.uyvy";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(box.data() + x->e.offset + sizeof(FrameHeader)),
               std::streamsize(x->e.recordLength - sizeof(FrameHeader)));
    int status = -1;
    const std::string said = dvr::testing::ToolOutput("ffmpeg -v error -y -f m4v -c:v mpeg4 -i " + cut.string() +
                                                          " -f rawvideo -pix_fmt uyvy422 " + raw.string() + " 2>&1",
                                                      &status);
    ASSERT_EQ(status, 0) << said;
    const std::vector<uint8_t> picture = ReadBytes(raw);
    ASSERT_EQ(picture.size(), 352u * 240 * 2);
    const auto stamp = sim::ReadFrameStamp(picture.data(), 352, 240);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->camera, camera + 1);
  }
}

TEST_F(ClientLive, RemoteSearchPlaysTheRecordsInOrder) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ShowRecordedStoreInFourPanes(store));
  const auto livePanes = dlg_->model().panes;

  Click(dlg_->Button(1030));  // SAVE SEARCH
  ASSERT_TRUE(dlg_->searchChoice()->isVisible());
  Click(dlg_->searchChoice()->Button(CSearchChoiceDlg::kServer));
  EXPECT_FALSE(dlg_->searchChoice()->isVisible());
  CRecordListDlg* list = dlg_->recordListDlg();
  ASSERT_TRUE(Until([&] { return list->RowCount() == 2; }));
  EXPECT_TRUE(dlg_->recordListDlg()->isVisible());
  EXPECT_FALSE(dlg_->videoArea()->isVisible());
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const auto& frames = store.records()[size_t(r)].frames;
    const SYSTEMTIME& a = frames.front().entry.time;
    const SYSTEMTIME& b = frames.back().entry.time;
    const auto row = [&](int column) { return list->Text(r, column); };
    char text[32];
    std::snprintf(text, sizeof text, "%4d.%2d.%2d", a.wYear, a.wMonth, a.wDay);
    EXPECT_EQ(row(1).toStdString(), text);
    std::snprintf(text, sizeof text, "%2d:%2d:%02d", a.wHour, a.wMinute, a.wSecond);
    EXPECT_EQ(row(3).toStdString(), text);
    std::snprintf(text, sizeof text, "%2d:%2d:%02d", b.wHour, b.wMinute, b.wSecond);
    EXPECT_EQ(row(4).toStdString(), text);
    EXPECT_EQ(row(5).trimmed().toInt(), int(frames.size()));
    // Cameras 2 and 3 recorded sound.
    EXPECT_EQ(row(6).toStdString(), "X,O,O,X,X,X,X,X,X,X,X,X,X,X,X,X");
  }

  list->SelectRow(0);
  dlg_->recordListDlg()->OnItemDblClk();
  ASSERT_TRUE(dlg_->playbackDlg()->isVisible());
  EXPECT_EQ(dlg_->playbackDlg()->slider()->maximum(), int(store.records()[0].frames.size()));
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(dlg_->engine().playing());

  // The pictures as they are drawn: each pane its camera, counters of the
  // records' stored pictures, never going back.
  std::array<std::set<int64_t>, 4> stored;
  for (const server::test::StoredRecord& r : store.records())
    for (const server::test::StoredFrame& f : r.frames)
      if (f.entry.camera < 4 && f.counter >= 0) stored[f.entry.camera].insert(f.counter);
  std::array<int64_t, 4> last{-1, -1, -1, -1};
  int readings = 0;
  int drawnAtShot = 0;
  ASSERT_TRUE(Until([&] {
    if (dlg_->recordListDlg()->isVisible()) return true;  // the last row ended
    // A few readings: each costs time in which no frame is played.
    const int drawn = dlg_->engine().framesDrawn();
    if (drawn == drawnAtShot || readings >= 12) return false;
    drawnAtShot = drawn;
    const std::optional<UyvyShot> shot = ToUyvy(dlg_->Snapshot());
    if (!shot) return false;
    for (int p = 0; p < 4; ++p) {
      const auto s = PaneStamp(*shot, p);
      if (!s) continue;
      EXPECT_EQ(s->camera, p + 1);
      EXPECT_TRUE(stored[size_t(p)].count(s->frame)) << p << " shows " << s->frame;
      EXPECT_GE(s->frame, last[size_t(p)]) << p;
      last[size_t(p)] = std::max(last[size_t(p)], s->frame);
      ++readings;
    }
    return false;
  }, 240000));
  EXPECT_GT(readings, 0);
  // Every frame of both records, in the order the server sent them.
  std::vector<std::pair<int, uint32_t>> expected;
  for (int r = 0; r < 2; ++r)
    for (const server::test::StoredFrame* f : store.Expected(r, 0xF))
      expected.emplace_back(f->entry.camera, f->index);
  EXPECT_EQ(dlg_->engine().DrawnRecords(), expected);
  EXPECT_EQ(dlg_->engine().currentRow(), 2);

  cameras_[0].base = 500000;  // live pictures from now on are told apart
  Click(dlg_->Button(1096));  // Monitoring
  EXPECT_FALSE(dlg_->recordListDlg()->isVisible());
  EXPECT_TRUE(dlg_->videoArea()->isVisible());
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(dlg_->model().panes[size_t(p)].server(), livePanes[size_t(p)].server()) << p;
    EXPECT_EQ(dlg_->model().panes[size_t(p)].camera(), livePanes[size_t(p)].camera()) << p;
  }
  std::array<int64_t, 16> frames{};
  ASSERT_TRUE(AllPanesRead([](int p, const sim::FrameStamp& s) { return s.camera == p + 1 && s.frame >= 500000; },
                           &frames, 180000, 4));
}

// The server killed while the viewer plays one of its records: the
// playback's threads end with it, the panes show again and LAN opens its
// site dialog (the viewer is in live view again).
TEST_F(ClientLive, ServerKilledDuringPlaybackThenLan) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(Until([&] { return dlg_->engine().recordedFramesPlayed() > 4; }));
  // The recorder sends no more live frames: the server's playback holds
  // where it is, and the viewer's playout waits for more.
  cameras_.clear();
  ASSERT_TRUE(dlg_->engine().playoutRunning());
  ASSERT_TRUE(dlg_->playbackDlg()->isVisible());
  ASSERT_EQ(::kill(link_->server_pid(), SIGKILL), 0);
  ASSERT_TRUE(Until([&] { return !dlg_->model().Server(0); }));
  EXPECT_FALSE(dlg_->engine().frameWaitRunning());
  EXPECT_FALSE(dlg_->engine().playoutRunning());
  EXPECT_FALSE(dlg_->engine().audioTimerRunning());
  EXPECT_FALSE(dlg_->playbackDlg()->isVisible());
  EXPECT_TRUE(dlg_->videoArea()->isVisible());
  EXPECT_FALSE(dlg_->lanDialog()->isVisible());
  Click(dlg_->Button(1160));  // LAN
  EXPECT_TRUE(dlg_->lanDialog()->isVisible());
}

// The recorder reuses the box of a listed row (its ring came round) while
// the list shows; that row played from the real server says the record is
// gone and shows the list again, and the other row still plays whole.
TEST_F(ClientLive, ARowRecordedOverSinceTheListIsSaidToBeGone) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  ASSERT_NO_FATAL_FAILURE(ReuseFirstRowsBox(store));
  const size_t messages = dlg_->messages().size();
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstRowGone(store, messages));
  EXPECT_EQ(dlg_->engine().recordedFramesPlayed(), 0);
  SaveScreenshot("client_row_recorded_over.png");

  CRecordListDlg* list = dlg_->recordListDlg();
  list->SelectRow(1);
  list->OnItemDblClk();
  ASSERT_TRUE(dlg_->playbackDlg()->isVisible());
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }, 240000));  // played to its end
  std::vector<std::pair<int, uint32_t>> expected;
  for (const server::test::StoredFrame* f : store.Expected(1, 0xF)) expected.emplace_back(f->entry.camera, f->index);
  EXPECT_EQ(dlg_->engine().DrawnRecords(), expected);
  EXPECT_EQ(dlg_->messages().size(), messages + 1);
}

// The first row plays from its start, and the recorder reuses its box while
// it plays: the frames drawn so far are the record's, then it is said to be
// gone and the list shows again; the next row does not follow as after an
// end.
TEST_F(ClientLive, ARowRecordedOverWhilePlayedIsSaidToBeGoneWithoutTheNextRow) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  // The recorder's live frames, which step the server's playback, only while
  // little of the record waits to be played: the record is not all sent
  // before its box is reused.
  std::vector<Cameras> recorder;
  recorder.swap(cameras_);
  CViewerEngine& e = dlg_->engine();
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(Until([&] {
    if (e.queue().Size() < 32)
      for (Cameras& c : recorder) c.Pump();
    return e.recordedFramesPlayed() > 4;
  }));
  ASSERT_NO_FATAL_FAILURE(ReuseFirstRowsBox(store));
  const size_t messages = dlg_->messages().size();
  cameras_.swap(recorder);  // the server steps on
  ASSERT_NO_FATAL_FAILURE(ExpectFirstRowGone(store, messages));
  SaveScreenshot("client_recorded_over_while_played.png");
}

// The first row's box is reused while the list shows; the slider is let go
// in the record's middle, then Play: the record is said to be gone, nothing
// of it or of the next row plays.
TEST_F(ClientLive, ARowRecordedOverBeforeASeekAndPlayIsSaidToBeGone) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  ASSERT_NO_FATAL_FAILURE(ReuseFirstRowsBox(store));
  const uint32_t middle = uint32_t(store.records()[0].frames.size() / 2);
  QSlider* slider = dlg_->playbackDlg()->slider();
  slider->setSliderDown(true);
  slider->setValue(int(middle));
  slider->setSliderDown(false);  // released
  const size_t messages = dlg_->messages().size();
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_NO_FATAL_FAILURE(ExpectFirstRowGone(store, messages, middle));
  EXPECT_EQ(dlg_->engine().recordedFramesPlayed(), 0);
}

// A layout change while a record plays restarts its play on the real server
// from the last frame drawn, and the server ends that play with
// PLAY_END_POS: it ends as any play does. A change while the first row plays
// and the next row follows; a change while that last row plays and the list
// comes back at its end.
TEST_F(ClientLive, ALayoutChangeWhilePlayingEndsLikeAnyPlay) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  ASSERT_NO_FATAL_FAILURE(PlayChangingTheLayoutInEachRow(store));
}

// The slider let go while stopped seeks the real server: playing starts at
// that entry of the record, and the next row follows from its start.
TEST_F(ClientLive, SliderSeekThenPlayFromThereAndTheNextRow) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));

  constexpr uint32_t kFrom = 40;
  QSlider* slider = dlg_->playbackDlg()->slider();
  ASSERT_TRUE(slider->isEnabled());
  slider->setSliderDown(true);
  slider->setValue(int(kFrom));
  slider->setSliderDown(false);  // released
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(dlg_->engine().playing());
  ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }, 240000));  // the last row ended

  std::vector<std::pair<int, uint32_t>> expected;
  for (const server::test::StoredFrame* f : store.Expected(0, 0xF, kFrom)) expected.emplace_back(f->entry.camera, f->index);
  ASSERT_FALSE(expected.empty());
  EXPECT_GE(expected.front().second, kFrom);
  for (const server::test::StoredFrame* f : store.Expected(1, 0xF)) expected.emplace_back(f->entry.camera, f->index);
  EXPECT_EQ(dlg_->engine().DrawnRecords(), expected);
}

// What the user does on a record chosen from the list before pressing Play,
// while the playback controls show it stopped: whatever the layout or the
// panes' page did meanwhile, and however long the recorder's live frames
// gave the server the chance to step a playback, Play draws every frame of
// the record from where the slider stands (0 unless it was let go
// elsewhere), in order, then the next row's whole.
enum class BeforePlay { kNothing, kSplitChange, kChannelButtons, kPauseThenSplitChange, kSeekThenSplitChange };
struct BeforePlayCase {
  const char* what;
  BeforePlay step;
};
class ClientBeforePlay : public ClientLive, public ::testing::WithParamInterface<BeforePlayCase> {
 protected:
  // Live frames the server takes from now on (each a step of a playback it
  // would be running), fewer than the first record's entries.
  void LetTheServerStep(int frames) {
    const auto taken = [&] {
      int64_t n = 0;
      for (int64_t c : cameras_[0].counter) n += c;
      return n;
    };
    const int64_t from = taken();
    ASSERT_TRUE(Until([&] { return taken() >= from + frames; }));
  }
  // One pane, then four again (the page of cameras 1-4, as before).
  void ChangeSplit() {
    Click(dlg_->Button(1035));
    Click(dlg_->Button(1036));
  }
};

TEST_P(ClientBeforePlay, PlayDrawsTheRecordFromTheSlider) {
  server::test::RecordedStore store(root_);
  ASSERT_NO_FATAL_FAILURE(ChooseFirstRecord(store));
  CViewerEngine& e = dlg_->engine();
  const int entries = int(store.records()[0].frames.size());
  uint32_t from = 0;
  switch (GetParam().step) {
    case BeforePlay::kNothing: break;
    case BeforePlay::kSplitChange: ChangeSplit(); break;
    case BeforePlay::kChannelButtons:
      Click(dlg_->Button(1039 + 4));  // channel 5: the page of panes 5-8
      Click(dlg_->Button(1039));      // channel 1: panes 1-4 again
      break;
    case BeforePlay::kPauseThenSplitChange: {
      // Played a little (the recorder's frames only while little waits to
      // be played), then stopped: the slider is back at 0.
      std::vector<Cameras> recorder;
      recorder.swap(cameras_);
      Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
      ASSERT_TRUE(Until([&] {
        if (e.queue().Size() < 32)
          for (Cameras& c : recorder) c.Pump();
        return e.recordedFramesPlayed() > 4;
      }));
      cameras_.swap(recorder);
      Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
      ASSERT_FALSE(e.playing());
      EXPECT_EQ(dlg_->playbackDlg()->slider()->value(), 0);
      ChangeSplit();
      break;
    }
    case BeforePlay::kSeekThenSplitChange: {
      from = 40;
      QSlider* slider = dlg_->playbackDlg()->slider();
      slider->setSliderDown(true);
      slider->setValue(int(from));
      slider->setSliderDown(false);  // released
      ChangeSplit();
      break;
    }
  }
  ASSERT_NO_FATAL_FAILURE(LetTheServerStep(entries / 2));
  const size_t drawnBefore = e.DrawnRecords().size();
  const size_t messages = dlg_->messages().size();
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(e.playing());
  ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }, 240000));  // the last row ended
  EXPECT_EQ(dlg_->messages().size(), messages);

  std::vector<std::pair<int, uint32_t>> expected;
  for (const server::test::StoredFrame* f : store.Expected(0, 0xF, from)) expected.emplace_back(f->entry.camera, f->index);
  for (const server::test::StoredFrame* f : store.Expected(1, 0xF)) expected.emplace_back(f->entry.camera, f->index);
  const auto all = e.DrawnRecords();
  const std::vector<std::pair<int, uint32_t>> drawn(all.begin() + std::ptrdiff_t(drawnBefore), all.end());
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), expected.front()) << "the first entry drawn";
  EXPECT_EQ(drawn, expected);
}

INSTANTIATE_TEST_SUITE_P(
    ClientLive, ClientBeforePlay,
    ::testing::Values(BeforePlayCase{"Nothing", BeforePlay::kNothing},
                      BeforePlayCase{"SplitChange", BeforePlay::kSplitChange},
                      BeforePlayCase{"ChannelButtons", BeforePlay::kChannelButtons},
                      BeforePlayCase{"PauseThenSplitChange", BeforePlay::kPauseThenSplitChange},
                      BeforePlayCase{"SeekThenSplitChange", BeforePlay::kSeekThenSplitChange}),
    [](const auto& info) { return std::string(info.param.what); });

// --- The dial-up link ----------------------------------------------------------------

// The real Server answering on one end of the simulated modem line, the
// viewer dialling on the other from its PSTN dialog; the recorded store.
class ClientDialUp : public ClientLive {
 protected:
  void BeforeServerStart() override {
    store_ = std::make_unique<server::test::RecordedStore>(root_);
    ASSERT_TRUE(store_->Write().ok());
    std::string error;
    ASSERT_TRUE(line_.Start(&error)) << error;
    ASSERT_TRUE(server::test::WritePstnSettings());
    ProfileFile ports(root_ / "ports.ini");
    ASSERT_TRUE(ports.WriteString("Ports", "COM5", line_.end_b()).ok());
    ASSERT_TRUE(ports.WriteString("Ports", "COM3", line_.end_a()).ok());
  }
  int KindButton() const override { return 1162; }

  // Types the site into the PSTN dialog and dials until the server's modem
  // answers and the login is answered (the server may still be setting its
  // modem up).
  bool DialAndLogIn(const std::string& id, const std::string& pw) {
    CPstnDlg* d = dlg_->pstnDialog();
    if (!d->isVisible()) return false;
    d->List(1004)->setCurrentIndex(2);  // COM3
    d->Edit(1008)->setText("0,W123 (45) A#");
    d->Edit(1011)->setText("ATZ");
    d->Edit(1020)->setText(QString::fromStdString(id));
    d->Edit(1007)->setText(QString::fromStdString(pw));
    const size_t messages = dlg_->messages().size();
    for (int attempt = 0; attempt < 5; ++attempt) {
      Click(d->Button(1161));  // Connect
      const auto refused = [&] {
        const std::vector<int>& w = dlg_->engine().modemWords();
        return std::find(w.begin(), w.end(), net::kWordBusy) != w.end() ||
               std::find(w.begin(), w.end(), net::kWordNoCarrier) != w.end();
      };
      Until([&] { return dlg_->engine().dialupLoggedIn() || dlg_->messages().size() > messages || refused(); }, 30000);
      if (dlg_->engine().dialupLoggedIn() || dlg_->messages().size() > messages) return true;
      Click(d->Button(1163));  // Disconnect
    }
    return false;
  }

  sim::ModemSimProcess line_{2000000};  // a fast line: records have many frames
  std::unique_ptr<server::test::RecordedStore> store_;
};

TEST_F(ClientDialUp, LivePtzRecordListPlaybackAndHangUp) {
  ASSERT_TRUE(DialAndLogIn("admin", "1234"));
  ASSERT_TRUE(dlg_->engine().dialupLoggedIn());
  // The refresh timer's Monitoring asks for live pictures.
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  Click(dlg_->Button(1036));  // 4 panes: cameras 1-4
  std::array<int64_t, 16> frames{};
  ASSERT_TRUE(AllPanesRead([](int p, const sim::FrameStamp& s) { return s.camera == p + 1; }, &frames, 180000, 4));

  // PTZ of camera 1, right down pressed: the recorder gets it.
  CImageButton* rightDown = dlg_->Button(1095);
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, rightDown->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rightDown, &press);
  ASSERT_TRUE(Until([&] { return !ptz_.empty(); }));
  EXPECT_EQ(ptz_[0], 0x01110100u);
  QMouseEvent release(QEvent::MouseButtonRelease, at, rightDown->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(rightDown, &release);

  // The record list is the store's total.inx byte for byte, and its rows play
  // every frame of both records.
  Click(dlg_->Button(1030));  // SAVE SEARCH
  Click(dlg_->searchChoice()->Button(CSearchChoiceDlg::kServer));
  CRecordListDlg* list = dlg_->recordListDlg();
  ASSERT_TRUE(Until([&] { return list->RowCount() == 2; }));
  const CRecordList* records = dlg_->engine().recordList(0);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->count(), store_->records().size());
  EXPECT_EQ(records->bytes(), ReadBytes(store_->TotalIndexFile()));
  for (int r = 0; r < 2; ++r)
    EXPECT_EQ(list->Text(r, 5).trimmed().toInt(), int(store_->records()[size_t(r)].frames.size())) << r;
  list->SelectRow(0);
  dlg_->recordListDlg()->OnItemDblClk();
  ASSERT_TRUE(dlg_->playbackDlg()->isVisible());
  Click(dlg_->playbackDlg()->Button(CPlaybackDlg::kPlay));
  ASSERT_TRUE(dlg_->engine().playing());
  ASSERT_TRUE(Until([&] { return dlg_->recordListDlg()->isVisible(); }, 240000));
  // Every frame of both records in the server's order: the second row
  // followed the first to the end of the list.
  std::vector<std::pair<int, uint32_t>> expected;
  for (int r = 0; r < 2; ++r)
    for (const server::test::StoredFrame* f : store_->Expected(r, 0xF)) expected.emplace_back(f->entry.camera, f->index);
  EXPECT_EQ(dlg_->engine().DrawnRecords(), expected);
  EXPECT_EQ(dlg_->engine().currentRow(), 2);

  // Hang up: the close request, the port closed, the line free again.
  Click(dlg_->pstnDialog()->Button(1163));
  EXPECT_FALSE(dlg_->engine().dialupActive());
  EXPECT_EQ(dlg_->model().CountConnections(), 0);
  EXPECT_TRUE(line_.WaitReport("nocarrier", 10000));
}

TEST_F(ClientDialUp, WrongPasswordThenACarrierDropAndTheNextCall) {
  ASSERT_TRUE(DialAndLogIn("admin", "4321"));
  ASSERT_TRUE(Until([&] { return !dlg_->messages().empty(); }));
  EXPECT_EQ(dlg_->messages().back(), "Incorrect ID or Password");
  EXPECT_FALSE(dlg_->engine().dialupActive());
  EXPECT_TRUE(line_.WaitReport("nocarrier", 10000));

  ASSERT_TRUE(DialAndLogIn("admin", "1234"));
  ASSERT_TRUE(dlg_->engine().dialupLoggedIn());
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > 0; }));
  // The line drops in the middle of the pictures: the viewer resets.
  ASSERT_TRUE(line_.DropCarrier());
  ASSERT_TRUE(Until([&] { return !dlg_->engine().dialupActive(); }));
  EXPECT_EQ(dlg_->model().CountConnections(), 0);
  // The next call shows pictures again.
  const int drawn = dlg_->engine().framesDrawn();
  ASSERT_TRUE(DialAndLogIn("admin", "1234"));
  ASSERT_TRUE(dlg_->engine().dialupLoggedIn());
  ASSERT_TRUE(Until([&] { return dlg_->engine().framesDrawn() > drawn; }));
}

}  // namespace
}  // namespace dvr::client
