#pragma once
// The LAN site dialog: the strip at the bottom of the main window where the
// user picks a stored site or types one (host, port, ID, password), connects
// and disconnects it, deletes it, refreshes its cameras' pictures, and drags
// a camera from the channel list onto a pane. Its logic lives in the engine
// and the site book; this is the window.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <map>

#include "ui/keyboard_edit.h"
#include "viewer/lan_site_book.h"
#include "viewer/skin_resource.h"
#include "viewer/viewer_engine.h"

namespace dvr::client {

class CImageButton;

// What the dialog needs of the main window.
class LanSiteOwner {
 public:
  virtual ~LanSiteOwner() = default;
  virtual CViewerEngine& engine() = 0;
  virtual CViewerModel& model() = 0;
  virtual SiteLists& sites() = 0;
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  // Removes a LAN record, saves the list and refreshes the site view.
  virtual void DeleteSite(int record) = 0;
  // A camera dragged over the video area (global position), and dropped.
  virtual void DragOverVideo(QPoint global) = 0;
  virtual void DropOnVideo(QPoint global, int server, int camera) = 0;
};

class CSiteLanDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 842, kHeight = 114;
  // Control identifiers.
  static constexpr int kConnect = 1150, kDisconnect = 1151, kClose = 1152, kDelete = 1154, kUpdate = 1155;

  CSiteLanDlg(QWidget* parent, LanSiteOwner& owner, const CSkinResource& skin, const std::filesystem::path& folder,
              int languageIndex);
  ~CSiteLanDlg() override;

  // --- What the engine tells it -----------------------------------------------------
  void OnServerAssigned(int boxIndex, int server);
  void OnServerClosed(int server);
  void ResetSite(int server);
  void OnServerConnected(int server);
  bool SetChannelThumbnail(const QImage& picture, int camera, int server);
  int Rows() const { return hostBox_->count(); }

  // --- Commands (the buttons; public for the tests) --------------------------------
  void OnConnect();
  void OnDisconnect();
  void OnDelete();
  void OnUpdate();
  void OnSiteChanged();
  void ShowSiteFields();
  // The drop of a camera dragged from the channel list (global position).
  void BeginChannelDrag(int camera, QPoint global);
  void DragTo(QPoint global);
  void DropAt(QPoint global);
  bool dragging() const { return dragCamera_ >= 0; }

  QComboBox* hostBox() const { return hostBox_; }
  ui::CKeyboardEdit* portEdit() const { return port_; }
  ui::CKeyboardEdit* idEdit() const { return id_; }
  ui::CKeyboardEdit* passwordEdit() const { return password_; }
  QListWidget* channelList() const { return channels_; }
  CImageButton* Button(int id) const;
  LanSiteBook& book() { return book_; }
  int currentIndex() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();
  void FillHostBox();
  void BuildChannelImages(const LanSiteEntry& e);
  void ShowChannels(const LanSiteEntry* e);
  void ShowServerInPanes(int server, bool on);
  void EnableControls(bool on);
  QPixmap ChannelPicture() const;

  LanSiteOwner& owner_;
  const CSkinResource& skin_;
  std::filesystem::path folder_;
  int language_;
  QImage background_;
  QPixmap appIcon_, channelPicture_;
  // Started by the edits' keyboard buttons.
  ui::OnScreenKeyboard keyboard_;
  QComboBox* hostBox_;
  ui::CKeyboardEdit* port_;
  ui::CKeyboardEdit* id_;
  ui::CKeyboardEdit* password_;
  QListWidget* channels_;
  std::map<int, CImageButton*> buttons_;
  LanSiteBook book_;
  std::map<int, std::array<QPixmap, 16>> pictures_;  // by entry id
  int current_ = -1;
  std::string hostText_;
  // Dragging a camera.
  int dragServer_ = -1, dragCamera_ = -1;
  QPoint pressAt_;
  int pressItem_ = -1;
  QLabel* dragPicture_ = nullptr;
};

}  // namespace dvr::client
