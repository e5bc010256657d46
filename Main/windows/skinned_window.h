#pragma once
// The pattern of every small console window: no caption, a background
// picture chosen by language (English as fallback), picture buttons placed
// from the layout table, keys that would close it swallowed.
#include <QDialog>
#include <QImage>
#include <filesystem>
#include <string>

#include "hover_button.h"

namespace dvr::console {

class CSkinnedWindow : public QDialog {
  Q_OBJECT
 public:
  CSkinnedWindow(QWidget* parent, const std::filesystem::path& folder, int width, int height);

  // Loads the first of `name` and `fallback` that loads (names looked up
  // without regard to case). False leaves the plain background.
  bool LoadBackground(const std::string& name, const std::string& fallback);
  CHoverButton* AddButton(int record);
  // Places the window about the screen centre of the console.
  void CentreOnScreen();
  const std::filesystem::path& folder() const { return folder_; }
  bool hasBackground() const { return !background_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  QImage background_;

 private:
  std::filesystem::path folder_;
};

}  // namespace dvr::console
