#pragma once
// The auto backup page (page 7): a one-row grid of drive columns and the
// week's hour grid, each painted with its "Set" / "Cancel" pen. The page's
// logic is AutoBackupPage's; this only shows it.
#include <filesystem>

#include "auto_backup_page.h"
#include "mode_grid_view.h"
#include "skinned_page.h"

namespace dvr::setup {

class CAutoBackupPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
  };
  // `page` is initialised (its drive columns fixed) here.
  CAutoBackupPageWidget(QWidget* parent, AutoBackupPage& page, const Options& options);

  CModeGridView* driveGrid() const { return drives_; }
  CModeGridView* hourGrid() const { return hours_; }
  ui::CSkinButton* penButton(bool hours, bool set) const { return pens_[hours ? 1 : 0][set ? 1 : 0]; }

 private:
  void ShowPen(bool hours);
  void Recolour(const std::vector<GridCell>& cells);

  AutoBackupPage& page_;
  CModeGridView* drives_ = nullptr;
  CModeGridView* hours_ = nullptr;
  ui::CSkinButton* pens_[2][2] = {};
};

}  // namespace dvr::setup
