/*
 * Lets the user pick or type a LAN site, connect it and watch its sixteen channels. Sites are
 * loaded from the owner's lists into book_, where an entry is found by its position in the host
 * box, and current_ remembers the position in use. Connecting checks the input, stores the site
 * and hands it to the engine, which reports back through OnServerAssigned, OnServerClosed and
 * their neighbours. Channel pictures are kept by entry id, so they stay with their entry when box
 * positions shift. Mouse events on the channel list are filtered here and turned into camera drags
 * that end at the owner.
 */
#include "console/site_lan_dlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

#include "console/image_button.h"
#include "console/qt_image.h"
#include "ui/skin_bitmap.h"
#include "viewer/resource_ids.h"
#include "ui/stored_text.h"

namespace dvr::client {

namespace {
constexpr int kBaseScreen = 1;
constexpr QPoint kDragHotSpot(2, 2);

struct ButtonRow {
  int id, row;
};
// Pairs each button with its row in the skin table. The constructor creates the buttons from this
// list and Layout places them from it, so a new button needs an entry here.
constexpr ButtonRow kButtons[] = {{CSiteLanDlg::kConnect, 51},
                                  {CSiteLanDlg::kDisconnect, 52},
                                  {CSiteLanDlg::kDelete, 54},
                                  {CSiteLanDlg::kUpdate, 53},
                                  {CSiteLanDlg::kClose, 50}};

QString Text(const std::string& s) { return ui::StoredText(s); }
}  // namespace

// The owner and the skin are kept by reference and must outlive the dialog. The widgets are
// created first, then laid out and connected, and the book is loaded last because filling the box
// and the fields needs those widgets.
CSiteLanDlg::CSiteLanDlg(QWidget* parent, LanSiteOwner& owner, const CSkinResource& skin,
                         const std::filesystem::path& folder, int languageIndex)
    : QWidget(parent), owner_(owner), skin_(skin), folder_(folder), language_(languageIndex) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (const bmp::BmpImage* b = skin_.DrawBaseScreen(skin_.CreateBaseScreen(kBaseScreen))) background_ = ToQImage(*b);
  const QImage icon = ui::LoadResourceBitmap(folder_, res::kAppIcon);
  QPixmap tile(64, 50);
  tile.fill(Qt::transparent);
  // Centres the icon on a 64 by 50 tile so that it fills the same space as a channel picture. A 32
  // by 32 icon lands at (16, 9).
  if (!icon.isNull()) QPainter(&tile).drawPixmap(32 - icon.width() / 2, 25 - icon.height() / 2, ui::KeyedPixmap(icon));
  appIcon_ = tile;
  channelPicture_ = ui::KeyedPixmap(ui::LoadResourceBitmap(folder_, res::kChannelPicture));

  hostBox_ = new QComboBox(this);
  hostBox_->setEditable(true);
  // Text typed into the box must not add rows by itself, since row numbers are matched with the
  // entries' boxIndex. Rows are added by FillHostBox and OnConnect.
  hostBox_->setInsertPolicy(QComboBox::NoInsert);
  hostBox_->lineEdit()->setMaxLength(60);
  port_ = new ui::CKeyboardEdit(this, folder_, &keyboard_);
  port_->setMaxLength(10);
  id_ = new ui::CKeyboardEdit(this, folder_, &keyboard_);
  id_->setMaxLength(15);
  password_ = new ui::CKeyboardEdit(this, folder_, &keyboard_);
  password_->setMaxLength(15);
  password_->setEchoMode(QLineEdit::Password);
  channels_ = new QListWidget(this);
  channels_->setViewMode(QListView::IconMode);
  channels_->setIconSize(QSize(64, 50));
  channels_->setGridSize(QSize(80, 70));
  channels_->setMovement(QListView::Static);
  channels_->setDragEnabled(false);
  channels_->setFlow(QListView::LeftToRight);
  channels_->setWrapping(true);
  channels_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // These sixteen items stay for the life of the dialog. ShowChannels and SetChannelThumbnail
  // change their icons and rely on item(c) existing.
  for (int c = 1; c <= 16; ++c) channels_->addItem(new QListWidgetItem(QIcon(appIcon_), QString("CH : %1").arg(c)));
  // Mouse events of an item view arrive at its viewport, so the filter goes there and not on the
  // list itself.
  channels_->viewport()->installEventFilter(this);
  for (const ButtonRow& b : kButtons) buttons_[b.id] = new CImageButton(b.id, this);
  Layout();

  connect(buttons_[kConnect], &QAbstractButton::clicked, this, [this] { OnConnect(); });
  connect(buttons_[kDisconnect], &QAbstractButton::clicked, this, [this] { OnDisconnect(); });
  connect(buttons_[kDelete], &QAbstractButton::clicked, this, [this] { OnDelete(); });
  connect(buttons_[kUpdate], &QAbstractButton::clicked, this, [this] { OnUpdate(); });
  connect(buttons_[kClose], &QAbstractButton::clicked, this, [this] { hide(); });
  // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
  // selects a row itself has to call these two methods as well, as OnDelete does.
  connect(hostBox_, &QComboBox::activated, this, [this] {
    OnSiteChanged();
    ShowSiteFields();
  });
  connect(hostBox_, &QComboBox::editTextChanged, this, [this](const QString& t) { hostText_ = ui::StoredBytes(t); });

  book_.LoadFrom(owner_.sites());
  for (const LanSiteEntry& e : book_.entries()) BuildChannelImages(e);
  FillHostBox();
  current_ = hostBox_->count() > 0 ? 0 : -1;
  if (current_ >= 0) hostBox_->setCurrentIndex(0);
  ShowSiteFields();
  if (language_ == 0 || language_ == 1) {
    const bool ko = language_ == 1;
    buttons_[kConnect]->setToolTip(ko ? "\xEC\xA0\x91\xEC\x86\x8D" : "Connect");
    buttons_[kDisconnect]->setToolTip(ko ? "\xEC\xA0\x91\xEC\x86\x8D\xEB\x81\x8A\xEA\xB8\xB0" : "Disconnect");
    buttons_[kDelete]->setToolTip(ko ? "IP \xEC\xA0\x95\xEB\xB3\xB4 \xEC\xA7\x80\xEC\x9A\xB0\xEA\xB8\xB0"
                                     : "Delete IP information");
    buttons_[kUpdate]->setToolTip(ko ? "\xEC\x97\x85\xEB\x8D\xB0\xEC\x9D\xB4\xED\x8A\xB8" : "Update");
  }
  // The picture belongs to the dialog's parent, so it can be drawn outside this strip, over the
  // panes. DragTo maps positions through that parent, so a drag needs one. It ignores the mouse so
  // that it does not get between the pointer and the widgets below.
  dragPicture_ = new QLabel(parent);
  dragPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragPicture_->hide();
}

CSiteLanDlg::~CSiteLanDlg() = default;

CImageButton* CSiteLanDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CSiteLanDlg::Layout() {
  const CSkinResource* module = skin_.GetResDllInstanceHandle();
  for (const ButtonRow& b : kButtons) {
    SkinTableRow r;
    skin_.GetSkinTable(b.row, &r);
    buttons_[b.id]->LoadStateBitmaps(r, module);
    buttons_[b.id]->setGeometry(r.x, r.y, r.width, r.height);
  }
  hostBox_->setGeometry(34, 3, 128, 24);
  port_->setGeometry(34, 31, 128, 24);
  id_->setGeometry(34, 59, 128, 24);
  password_->setGeometry(34, 87, 128, 24);
  channels_->setGeometry(163, 1, 582, 112);
}

void CSiteLanDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (background_.isNull()) p.fillRect(e->rect(), QColor(40, 44, 52));
  else p.drawImage(e->rect(), background_, e->rect());
}

// Installing the same filter again moves it to the front in Qt and does not add a second copy, so
// repeated showing is harmless.
void CSiteLanDlg::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Enter in the password box connects; this filter runs before the key
  // filter that keeps Enter from closing anything.
  password_->installEventFilter(this);
}

// Handles Enter in the password box and the left-button drag from the channel list. Returning true
// keeps the event from the widget; an ordinary click is passed on so the list still sees it.
bool CSiteLanDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == password_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OnConnect();
      return true;
    }
  }
  const QEvent::Type type = event->type();
  if (watched == channels_->viewport() &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    auto* m = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        if (m->button() == Qt::LeftButton) {
          pressAt_ = m->position().toPoint();
          QListWidgetItem* item = channels_->itemAt(pressAt_);
          // Remembers which channel was pressed, or -1 for empty space, from which no drag can
          // start.
          pressItem_ = item ? channels_->row(item) : -1;
        }
        break;
      case QEvent::MouseMove:
        if (dragging()) {
          DragTo(m->globalPosition().toPoint());
          return true;
        }
        // The pointer must travel more than 4 pixels, counted as horizontal plus vertical
        // distance: a move of (2, 2) is still a click, (3, 2) starts the drag.
        if ((m->buttons() & Qt::LeftButton) && pressItem_ >= 0 &&
            (m->position().toPoint() - pressAt_).manhattanLength() > 4) {
          BeginChannelDrag(pressItem_, m->globalPosition().toPoint());
          // Cleared even if BeginChannelDrag refused the camera, so a refused drag is not tried
          // again until the next press.
          pressItem_ = -1;
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        pressItem_ = -1;
        if (dragging() && m->button() == Qt::LeftButton) {
          DropAt(m->globalPosition().toPoint());
          return true;
        }
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Entries and the host box -----------------------------------------------------------

void CSiteLanDlg::FillHostBox() {
  // Clearing and filling the box changes its edit text, and without the blocker the
  // editTextChanged handler would overwrite hostText_.
  const QSignalBlocker block(hostBox_);
  hostBox_->clear();
  for (const std::string& h : book_.BoxItems()) hostBox_->addItem(Text(h));
}

// Resets all sixteen pictures of the entry to the placeholder, creating the set if the entry has
// none yet.
void CSiteLanDlg::BuildChannelImages(const LanSiteEntry& e) {
  auto& pics = pictures_[e.id];
  for (QPixmap& p : pics) p = channelPicture_;
}

// Null shows the plain application icon on every channel. The same icon stands in for an entry
// without a picture set or for a single null picture.
void CSiteLanDlg::ShowChannels(const LanSiteEntry* e) {
  for (int c = 0; c < 16; ++c) {
    QPixmap pic = appIcon_;
    if (e) {
      auto it = pictures_.find(e->id);
      if (it != pictures_.end() && !it->second[size_t(c)].isNull()) pic = it->second[size_t(c)];
    }
    channels_->item(c)->setIcon(QIcon(pic));
  }
}

// Copies the selected entry into the edits. With no row selected, the fields keep what they hold.
// A port of 0 or less is shown as an empty field.
void CSiteLanDlg::ShowSiteFields() {
  const int sel = hostBox_->currentIndex();
  if (sel >= 0) {
    for (const LanSiteEntry& e : book_.entries()) {
      if (e.boxIndex != sel) continue;
      port_->setText(e.port > 0 ? QString::number(e.port) : QString());
      id_->setText(Text(e.userId));
      password_->setText(Text(e.password));
      hostText_ = e.host;
      const QSignalBlocker block(hostBox_);
      hostBox_->setEditText(Text(e.host));
    }
  }
  update();
}

// Follows a new choice in the host box. An entry that is not connected leaves the channel list and
// the panes as they were. For a connected one, the panes move over from the server drawn last:
// with server 2 drawn and 5 chosen, 2 is switched off first and then 5 on, so the panes end up
// assigned to 5.
void CSiteLanDlg::OnSiteChanged() {
  current_ = hostBox_->currentIndex();
  LanSiteEntry* e = book_.ByBoxIndex(current_);
  if (!e) {
    ShowChannels(nullptr);
    return;
  }
  if (!e->connected) return;
  ShowChannels(e);
  const int s = owner_.engine().lastDrawnServer();
  if (s == -1) {
    ShowServerInPanes(e->server, true);
  } else if (s != e->server) {
    ShowServerInPanes(s, false);
    ShowServerInPanes(e->server, true);
  }
}

// Points pane i at camera i of the server and sets or clears bit i in both of its masks, so camera
// 3 is bit value 8. The panes are set in either direction, which is why switching off has to come
// before switching another server on. The commands are sent once, after all the bits are in place.
void CSiteLanDlg::ShowServerInPanes(int server, bool on) {
  CViewerModel& m = owner_.model();
  ServerRecord* s = m.Server(server);
  for (int i = 0; i < kPaneCount; ++i) {
    m.panes[size_t(i)].Set(server, i);
    if (!s) continue;
    if (on) {
      s->assignedMask |= 1u << i;
      s->requestedMask |= 1u << i;
    } else {
      s->assignedMask &= ~(1u << i);
      s->requestedMask &= ~(1u << i);
    }
  }
  owner_.engine().SendCommands();
}

void CSiteLanDlg::EnableControls(bool on) {
  for (auto& [id, b] : buttons_) b->setEnabled(on);
  hostBox_->setEnabled(on);
  port_->setEnabled(on);
  id_->setEnabled(on);
  password_->setEnabled(on);
}

// --- Buttons ---------------------------------------------------------------------------------

void CSiteLanDlg::OnConnect() {
  CViewerEngine& engine = owner_.engine();
  CViewerModel& model = owner_.model();
  hostText_ = hostBox_->currentText().toStdString();
  // The comparison uses the host text alone, so a host with its images open is refused even with
  // another port or user.
  for (int i = 0; i < kServerCount; ++i) {
    const ServerRecord* s = model.Server(i);
    if (s && s->imageOpen && s->host == hostText_) {
      owner_.Message(kSameIpText, kPolyClient);
      return;
    }
  }
  const std::string host = hostText_, userId = id_->text().toStdString(), password = password_->text().toStdString();
  const int port = ParsePortText(port_->text().toStdString());
  if (const int failed = CheckLanInput(host, userId, password, port)) {
    owner_.Message(LanDialogText(failed), kPolyClient);
    // Puts the selected entry's stored values back in place of the rejected input.
    ShowSiteFields();
    return;
  }
  // A negative result means the book has no such site and a new entry is added below. For a known
  // site only the password is refreshed.
  const int found = book_.FindSite(host, port, userId);
  SelectedSite& site = engine.site();
  site.host = host;
  site.port = static_cast<uint16_t>(port);
  site.userId = userId;
  site.password = password;
  // Must start at -1, because the value tells the two kinds of failure apart after Remember.
  int record = -1;
  if (Status s = owner_.sites().Remember(kSiteLan, site, &record); !s) {
    // A site kept in the list is connected even when the list could not be
    // saved; only a full list stops here.
    if (record < 0) {
      owner_.Message(s.message(), kPolyClient);
      return;
    }
    std::fprintf(stderr, "Client: the site list was not saved: %s\n", s.message().c_str());
  }
  if (!site.selected) site.selected = 1;
  LanSiteEntry* e = nullptr;
  if (found >= 0) {
    e = &book_.entries()[size_t(found)];
    e->password = password;
  } else {
    LanSiteEntry n;
    n.host = host;
    n.userId = userId;
    n.password = password;
    n.port = port;
    n.added = 1;
    // The count is taken before the row is added, so it is the new row's position: with three rows
    // present, both are 3.
    n.boxIndex = hostBox_->count();
    e = &book_.Add(n);
    const QSignalBlocker block(hostBox_);
    hostBox_->addItem(Text(host));
  }
  e->listIndex = record;
  BuildChannelImages(*e);
  ShowChannels(e);
  current_ = e->boxIndex;
  {
    const QSignalBlocker block(hostBox_);
    hostBox_->setCurrentIndex(current_);
  }
  // The id is copied because the entry is searched for again after the engine calls, without
  // relying on the pointer still being valid.
  const int entryId = e->id;
  engine.ApplySiteSelection(owner_.sites(), kSiteLan, record);
  int started = 0;
  // The engine is given the box position, the same key by which OnServerAssigned finds the entry.
  engine.ConnectServer(current_, &started);
  if (!started) {
    for (LanSiteEntry& x : book_.entries())
      if (x.id == entryId) x.connected = 0;
    ShowChannels(nullptr);
  }
}

// Disconnects the server of the entry in use, if it is connected. Connect is disabled while this
// runs and enabled again on every path.
void CSiteLanDlg::OnDisconnect() {
  buttons_[kConnect]->setEnabled(false);
  if (owner_.model().CountConnections() != 0) {
    LanSiteEntry* e = book_.ByBoxIndex(current_);
    if (e && e->connected) owner_.engine().DisconnectServer(e->server);
  }
  buttons_[kConnect]->setEnabled(true);
}

// Removes the selected entry, but not while it or its record is connected. A record in the stored
// list goes through the owner first, and the book is then updated against the lists. An entry
// without a valid record is simply erased from the book.
void CSiteLanDlg::OnDelete() {
  LanSiteEntry* e = book_.ByBoxIndex(hostBox_->currentIndex());
  if (!e || e->connected || book_.RecordConnected(e->listIndex)) return;
  // Copied now, because removing the entry can leave the pointer dangling.
  const int record = e->listIndex, id = e->id;
  if (record >= 0 && record < owner_.sites().count(kSiteLan)) {
    owner_.DeleteSite(record);
    book_.RecordDeleted(record, owner_.sites());
  } else {
    book_.entries().erase(std::remove_if(book_.entries().begin(), book_.entries().end(),
                                         [id](const LanSiteEntry& x) { return x.id == id; }),
                          book_.entries().end());
  }
  pictures_.erase(id);
  // Entries whose id has no pictures yet get placeholders, so ids that are new after the book's
  // update are covered.
  for (const LanSiteEntry& x : book_.entries())
    if (!pictures_.count(x.id)) BuildChannelImages(x);
  FillHostBox();
  if (hostBox_->count() > 0) {
    hostBox_->setCurrentIndex(0);
    OnSiteChanged();
    ShowSiteFields();
  } else {
    current_ = -1;
    hostBox_->setEditText({});
    port_->clear();
    id_->clear();
    password_->clear();
    ShowChannels(nullptr);
  }
}

// Refreshes a connected site: its pictures go back to the placeholder, every camera is marked as
// wanted, and a single send follows the loop. New pictures then arrive through
// SetChannelThumbnail.
void CSiteLanDlg::OnUpdate() {
  LanSiteEntry* e = book_.ByBoxIndex(current_);
  if (!e || !e->connected) return;
  ServerRecord* s = owner_.model().Server(e->server);
  if (!s) return;
  BuildChannelImages(*e);
  ShowChannels(e);
  for (int c = 0; c < kCameraCount; ++c) {
    s->pictureWanted[size_t(c)] = 1;
    s->requestedMask |= 1u << c;
  }
  owner_.engine().SendCommands();
}

// --- The engine's notifications ----------------------------------------------------------------

void CSiteLanDlg::OnServerAssigned(int boxIndex, int server) {
  LanSiteEntry* e = book_.ByBoxIndex(boxIndex);
  if (!e) return;
  e->server = server;
  e->connected = 1;
  ShowChannels(e);
}

void CSiteLanDlg::OnServerClosed(int server) {
  LanSiteEntry* e = book_.ByServer(server);
  if (!e) return;
  BuildChannelImages(*e);
  ShowChannels(nullptr);
  e->connected = 0;
}

// Selects the closed server's row without raising signals, so hostText_ is not changed by it.
// Pictures are reset only for entries not marked as added, unlike in OnServerClosed, which resets
// them always.
void CSiteLanDlg::ResetSite(int server) {
  LanSiteEntry* e = book_.ByServer(server);
  if (!e) return;
  if (e->boxIndex >= 0) {
    const QSignalBlocker block(hostBox_);
    hostBox_->setCurrentIndex(e->boxIndex);
  }
  if (!e->added) BuildChannelImages(*e);
  ShowChannels(nullptr);
  e->connected = 0;
}

void CSiteLanDlg::OnServerConnected(int) { EnableControls(true); }

// Accepts a picture only for the entry in use and for cameras 0 to 15; false means it was not
// taken. It is stored as well as shown, so ShowChannels can bring it back later.
bool CSiteLanDlg::SetChannelThumbnail(const QImage& picture, int camera, int server) {
  LanSiteEntry* e = book_.ByBoxIndex(current_);
  if (!e || e->server != server || camera < 0 || camera >= 16) return false;
  pictures_[e->id][size_t(camera)] = QPixmap::fromImage(picture);
  channels_->item(camera)->setIcon(QIcon(pictures_[e->id][size_t(camera)]));
  return true;
}

// --- Dragging a camera onto a pane -------------------------------------------------------------------

void CSiteLanDlg::BeginChannelDrag(int camera, QPoint global) {
  dragServer_ = dragCamera_ = -1;
  LanSiteEntry* e = book_.ByBoxIndex(hostBox_->currentIndex());
  if (!e || !e->connected || camera < 0 || camera >= 16) return;
  dragServer_ = e->server;
  dragCamera_ = camera;
  const QImage picture = ui::LoadResourceBitmap(folder_, res::kDragCursor);
  if (!picture.isNull()) {
    const QCursor drag(ui::KeyedPixmap(picture), kDragHotSpot.x(), kDragHotSpot.y());
    setCursor(drag);
    channels_->viewport()->setCursor(drag);
  }
  const QIcon icon = channels_->item(camera)->icon();
  dragPicture_->setPixmap(icon.pixmap(64, 50));
  dragPicture_->resize(64, 50);
  DragTo(global);
}

void CSiteLanDlg::DragTo(QPoint global) {
  if (!dragging()) return;
  QWidget* host = dragPicture_->parentWidget();
  // Subtracting the hot spot puts the picture's point (2, 2) under the pointer, matching the
  // cursor.
  dragPicture_->move(host->mapFromGlobal(global) - kDragHotSpot);
  dragPicture_->show();
  dragPicture_->raise();
  owner_.DragOverVideo(global);
}

void CSiteLanDlg::DropAt(QPoint global) {
  dragPicture_->hide();
  unsetCursor();
  channels_->viewport()->unsetCursor();
  // The numbers are copied and cleared before the owner is called, so dragging() is already false
  // during the drop. A drop without a drag only tidies up the picture and cursors.
  const int server = dragServer_, camera = dragCamera_;
  dragServer_ = dragCamera_ = -1;
  if (server >= 0 && camera >= 0) owner_.DropOnVideo(global, server, camera);
}

}  // namespace dvr::client
