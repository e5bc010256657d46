#pragma once
// The store preparation page: a table of the recording drives with their sizes
// and boxes, a choice of boxes to add per drive, and the Start button that
// makes them. The work itself is CFileMaker's; this widget only shows it.
#include <QAbstractButton>
#include <QProgressBar>
#include <QTableWidget>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "store/prepare/file_maker.h"
#include "ui/skin_button.h"
#include "ui/skin_image.h"
#include "ui/skin_progress.h"

namespace dvr {

// Why Start made nothing.
inline constexpr const char* kRecorderRunningText = "The recorder is running: end it before boxes are made.";
inline constexpr const char* kStoreChangedText =
    "The recording store was changed by another program: the table now shows it as it is. Choose again.";

class CFileMakeDlg : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    const StorePathMap* paths = nullptr;
    RingStateFile* ringFile = nullptr;
    std::function<ImageboxInfo()> loadInfo;            // the ring state as the settings file holds it now
    std::function<bool()> recorderRunning;             // the recorder keeps the ring state while it runs
    std::function<std::vector<DriveDesc>()> drives;    // drives A: to Z:
    BoxGeometry geometry{};
    int language = 0;                                  // 6: Portuguese texts
    std::function<void(const QString&)> message;       // to the user; a message box when empty
    std::filesystem::path skinFolder;                  // "<language>_MFILE_WIN.BMP" and res/ live here; none when empty
  };

  explicit CFileMakeDlg(Services services, QWidget* parent = nullptr);

  // Reads the drives and the store again and fills the table.
  void ScanDrives();
  // Start: makes the chosen boxes, then shows the new state.
  void OnMakeFile();
  // Enables Start when some row asks for boxes.
  void UpdateMakeButton();
  // The USB capture box's system page shows this table in `rect` of `host`,
  // with its own "Make File" button and progress bar (this page itself is
  // not shown there).
  void UseHostControls(QWidget* host, const QRect& rect, QAbstractButton* make, ui::CSkinProgressCtrl* progress);
  // Called with the new ring state after boxes were made.
  void SetInfoChanged(std::function<void(const ImageboxInfo&)> f) { infoChanged_ = std::move(f); }

  QTableWidget* table() const { return table_; }
  QAbstractButton* startButton() const { return start_; }
  QProgressBar* progressBar() const { return progress_; }
  bool skinLoaded() const { return skin_.loaded(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Fills the table from the drives and the given ring state (a copy: the
  // maker's own state may be passed).
  void ScanDrives(ImageboxInfo info);
  void FillDriveTable();
  std::vector<uint32_t> ChosenCounts() const;
  void ShowProgress(uint32_t made, uint32_t all);

  Services services_;
  CFileMaker maker_;
  QTableWidget* table_;
  ui::CSkinButton* start_;
  QProgressBar* progress_;
  QRect tableRect_;
  QAbstractButton* hostMake_ = nullptr;
  ui::CSkinProgressCtrl* hostProgress_ = nullptr;
  std::function<void(const QString&)> message_;
  std::function<void(const ImageboxInfo&)> infoChanged_;
  ui::CSkinImage skin_;
};

}  // namespace dvr
