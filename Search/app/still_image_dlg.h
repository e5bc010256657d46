#pragma once
// The still-image dialog: a 24-bit copy of the shown picture in a 704 x 480
// picture window, two check boxes that stamp the frame time and the corner
// mark into it, and Save (optionally watermarked), Print and Close. Made
// once, hidden; its picture buffers live only while it is shown.
#include <QWidget>
#include <filesystem>
#include <string>

#include "still_image.h"
#include "ui/skin_image.h"

class QCheckBox;

namespace dvr::ui {
class CSkinButton;
}

namespace dvr::search {

class CStillImageDlg : public QWidget {
  Q_OBJECT
 public:
  CStillImageDlg(QWidget* owner, const std::filesystem::path& folder, int language);

  // Takes a copy of the shown picture (rows top-down) and its frame, and shows the dialog.
  void ShowPicture(const uint8_t* bgrx, int width, int height, const SYSTEMTIME& time, int camera,
                   const std::string& title);

  QCheckBox* markBox() const { return mark_; }
  QCheckBox* dateBox() const { return date_; }
  ui::CSkinButton* saveButton() const { return save_; }
  ui::CSkinButton* printButton() const { return print_; }
  ui::CSkinButton* closeButton() const { return close_; }
  const StillPicture& working() const { return working_; }
  QWidget* pictureWindow() const { return picture_; }

  // Saves the working copy (watermarked when the box is checked); a failure
  // is shown. The dialogs' steps apart from asking for the name.
  Status SaveTo(const std::filesystem::path& path);
  std::array<std::string, 4> PrintLinesOfFrame() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Compose();
  void PaintPicture(QWidget* target);
  void OnSave();
  void OnPrint();

  std::filesystem::path folder_;
  int language_ = 0;
  ui::CSkinImage skin_;
  QWidget* picture_ = nullptr;
  QCheckBox* mark_ = nullptr;
  QCheckBox* date_ = nullptr;
  ui::CSkinButton* save_ = nullptr;
  ui::CSkinButton* print_ = nullptr;
  ui::CSkinButton* close_ = nullptr;
  StillPicture clean_, working_;
  SYSTEMTIME time_{};
  int camera_ = 0;
  std::string title_;
  StillPlace position_;
};

}  // namespace dvr::search
