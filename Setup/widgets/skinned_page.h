#pragma once
// What every page and window of the configuration program shares: a
// background picture chosen by language (English as fallback) and skin
// buttons placed from the program's layout table.
#include <QWidget>
#include <filesystem>
#include <string>

#include "ui/skin_button.h"
#include "ui/skin_image.h"

namespace dvr::setup {

// Places a skin button by record `record` of the program's layout table;
// false when the table has no such record or its normal picture is missing.
bool PlaceSkinButton(ui::CSkinButton* button, const std::filesystem::path& folder, int record);

class CSkinnedPage : public QWidget {
  Q_OBJECT
 public:
  CSkinnedPage(QWidget* parent, std::filesystem::path folder);

  // "<LANG>_<base>" of the language, else "ENG_<base>"; false when neither loads.
  bool LoadSkin(int language, const std::string& base);
  // The first of the two names that loads.
  bool LoadSkinFile(const std::string& name, const std::string& fallback);
  // A skin button by its layout record.
  ui::CSkinButton* AddButton(int record, const QString& name);
  bool skinLoaded() const { return skin_.loaded(); }
  const std::filesystem::path& folder() const { return folder_; }
  // The USB capture box's pages draw no picture of their own.
  void SetDrawsSkin(bool on) { drawsSkin_ = on; }

 protected:
  void paintEvent(QPaintEvent*) override;
  std::filesystem::path folder_;
  ui::CSkinImage skin_;
  bool drawsSkin_ = true;
};

}  // namespace dvr::setup
