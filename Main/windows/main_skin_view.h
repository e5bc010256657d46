#pragma once
// The main window's picture: the skin, its picture buttons, the box gauge and
// volume slider, and the status texts and indicators drawn into one memory
// surface. The recorder's main window is built on it.
#include <QImage>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>

#include "base/systemtime.h"
#include "hover_button.h"
#include "indicator_bitmaps.h"
#include "main_layout.h"
#include "ui/skin_image.h"
#include "ui/skin_progress.h"
#include "ui/skin_slider.h"

namespace dvr::console {

class CMainSkinView : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int languageIndex = 0;
    bool usbBox = false;
    uint32_t channel = 16;
    bool tvOut = false;
  };
  CMainSkinView(QWidget* parent, const Options& options);

  CHoverButton* button(MainControl c) const { return buttons_[static_cast<int>(c)]; }
  ui::CSkinProgressCtrl* boxGauge() const { return gauge_; }
  ui::CSkinSlider* volume() const { return volume_; }
  QRect logListRect() const;
  bool skinLoaded() const { return skinLoaded_; }
  const QImage& surface() const { return surface_; }

  void DrawVersion(int major, int minor, int build);
  // Redraws the date when the day changed and the time when the second did.
  void UpdateClock(const SYSTEMTIME& now);
  // Indicator 0 alarm output, 1 network server, 2 disk writing.
  void SetIndicator(int indicator, int state);
  void SetBoxes(uint32_t boxCount, uint32_t freeBoxes);
  bool LoadLogo(const std::filesystem::path& file);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void SetWindowSkin();
  void PlaceControls();
  void DrawText(const Rect& where, const QString& text);

  Options options_;
  QImage surface_;
  QImage skin_;
  bool skinLoaded_ = false;
  ui::CBmpFile logo_;
  std::unique_ptr<CIndicatorBitmaps> indicators_;
  std::array<CHoverButton*, kMainControlCount> buttons_{};
  ui::CSkinProgressCtrl* gauge_ = nullptr;
  ui::CSkinSlider* volume_ = nullptr;
  SYSTEMTIME drawn_{};
  bool clockDrawn_ = false;
};

}  // namespace dvr::console
