#pragma once
// The viewer's main window: a skin shaped by its magenta key, the picture
// window and four picture buttons (open, check, flash, exit).
#include <QDialog>
#include <QImage>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "markscope_doc.h"

namespace dvr::markscope {

class CBitmapWnd;
class CProgressDlg;
class CViewerButton;

inline constexpr char kTitle[] = "Markscope";
// The open dialog's title ("open a bitmap file").
inline constexpr char kOpenTitle[] = "\uBE44\uD2B8\uB9F5 \uD30C\uC77C \uBD88\uB7EC\uC624\uAE30";
inline constexpr int kFlashPeriodMs = 700;
inline constexpr int kExitCode = 1;

class CMarkscopeDlg : public QDialog {
  Q_OBJECT
 public:
  // How the window talks to its user: message boxes and the open dialog.
  struct Hooks {
    std::function<void(const QString& caption, const Message& message)> show;
    // The chosen file; empty when cancelled.
    std::function<QString()> chooseFile;
  };

  CMarkscopeDlg(const std::filesystem::path& folder, int languageIndex, QWidget* parent = nullptr);
  ~CMarkscopeDlg() override;

  // Replaces the message boxes and the open dialog (unset members keep theirs).
  void SetHooks(Hooks hooks);
  // False when the window could not be built ("Mem"): the program ends.
  bool created() const { return created_; }

  void OnOpenBitmap();
  // Opens `path` as the open dialog's choice would.
  bool OpenFile(const QString& path);
  void OnCheckWaterMark();
  void OnFlashRegions();
  void OnExit();

  const CMarkscopeDoc& doc() const { return doc_; }
  CBitmapWnd* pictureWindow() const { return picture_; }
  CProgressDlg* progressDialog() const { return progress_; }
  CViewerButton* openButton() const { return open_; }
  CViewerButton* checkButton() const { return check_; }
  CViewerButton* flashButton() const { return flash_; }
  CViewerButton* exitButton() const { return exit_; }
  const QTimer& flashTimer() const { return flashTimer_; }
  bool hasSkin() const { return !skin_.isNull(); }

 public slots:
  void reject() override;  // Escape and closing the window end it as Exit does

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void CreateSkin();
  void PlaceControls();
  void OnFlashTimer();
  void StopFlashing();
  void Show(const Message& m, const QString& caption = kTitle);

  std::filesystem::path folder_;
  int language_;
  bool created_ = true;
  QImage skin_;
  Hooks hooks_;
  CMarkscopeDoc doc_;
  CBitmapWnd* picture_;
  CProgressDlg* progress_ = nullptr;  // made on first use
  CViewerButton* open_;
  CViewerButton* check_;
  CViewerButton* flash_;
  CViewerButton* exit_;
  QTimer flashTimer_;
};

// The window's shape: every pixel of the skin that is not magenta, as
// one-row runs joined in blocks of 2000.
QRegion KeyedRegion(const QImage& skin);

}  // namespace dvr::markscope
