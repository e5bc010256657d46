#pragma once
// The windows of remote search, children of the main window: the search
// choice (local recordings through the backup viewer, or the server), the
// record list and the playback controls (play/stop, position slider, VIEW
// LIST). They show what the engine decides and hand it the user's clicks.
#include <QImage>
#include <QTreeView>
#include <QWidget>
#include <functional>

#include "ui/skin_slider.h"
#include "viewer/record_list.h"
#include "viewer/skin_resource.h"

namespace dvr::client {

class CImageButton;

class CSearchChoiceDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 196, kHeight = 50;
  static constexpr int kClient = 1098, kServer = 1099, kCancel = 1101;
  // `choose`: 0 Client, 1 Server, -1 Cancel; the dialog has hidden itself.
  CSearchChoiceDlg(QWidget* owner, const CSkinResource& skin, std::function<void(int)> choose);
  CImageButton* Button(int id) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage background_;
  CImageButton *client_, *server_, *cancel_;
  std::function<void(int)> choose_;
};

class RecordRowsModel;

// The list asks for the texts of the rows it shows only, so a list of a
// million records shows at once.
class CRecordListDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 840, kHeight = 630;
  // `play`: the row's place among its server's rows, and the server.
  CRecordListDlg(QWidget* owner, int languageIndex, std::function<void(int row, int server)> play);
  void ClearRows();
  // One server's rows after those shown.
  void AddRows(std::shared_ptr<const CRecordRows> rows);
  QTreeView* list() const { return list_; }
  int RowCount() const;
  QString Text(int row, int column) const;
  void SelectRow(int row);
  // The double click on a row (the first selected one).
  void OnItemDblClk();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  // Style and colours; the headings by language come from the rows' model.
  void SetColumns();
  void ResizeList();
  QTreeView* list_;
  RecordRowsModel* model_;
  bool rowsAdded_ = false;
  std::function<void(int, int)> play_;
};

class CPlaybackDlg : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 842, kHeight = 18;
  static constexpr int kPlay = 1075, kSlider = 1076, kViewList = 1141;
  struct Handlers {
    std::function<void()> play, viewList;
    std::function<void(uint32_t)> released;
  };
  CPlaybackDlg(QWidget* owner, const CSkinResource& skin, Handlers handlers);
  void SetRange(uint32_t frames);
  // Playing: the button shows Stop and the slider is locked; stopped: the
  // slider stands at 0 and can be moved.
  void UpdateButtons(bool playing);
  void SetSlider(uint32_t position);
  CImageButton* Button(int id) const { return id == kPlay ? play_ : id == kViewList ? viewList_ : nullptr; }
  ui::CSkinSlider* slider() const { return slider_; }

 private:
  void LoadPlayStrip(int row);
  const CSkinResource& skin_;
  CImageButton *play_, *viewList_;
  ui::CSkinSlider* slider_;
  Handlers handlers_;
};

}  // namespace dvr::client
