#pragma once
// The colour page (page 6): six sliders of the selected camera's picture
// adjustments, the camera buttons, "Default", "Cancel" and "COLORALL", and the
// preview placeholder. The page's logic is ColourPage's; this only shows it.
#include <QLabel>
#include <array>

#include "colour_page.h"
#include "loss_picture.h"
#include "skinned_page.h"
#include "ui/skin_slider.h"

namespace dvr::setup {

class CColourPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool ntsc = true;
    bool usb = false;
    bool fourCameras = false;  // buttons 5-16 hidden
  };
  CColourPageWidget(QWidget* parent, ColourPage& page, const Options& options, CPreviewCompositor* preview,
                    LossPictureSource* loss);

  ui::CSkinSlider* slider(int kind) const { return sliders_[kind - 1]; }
  QLabel* valueText(int kind) const { return values_[kind - 1]; }
  ui::CSkinButton* cameraButton(int camera) const { return cameras_[camera]; }
  ui::CSkinButton* defaultButton() const { return default_; }
  ui::CSkinButton* cancelButton() const { return cancel_; }
  ui::CSkinButton* colorAllButton() const { return colorAll_; }
  CLossPicture* placeholder() const { return placeholder_; }
  // Shows the selected camera's six values (no board call).
  void ShowValues();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void OnCamera(int camera);
  void OnSliders();
  void DrawCameraButtons();
  std::array<int, kColourKinds> Positions() const;

  ColourPage& page_;
  const bool usb_;
  std::array<ui::CSkinSlider*, kColourKinds> sliders_{};
  std::array<QLabel*, kColourKinds> values_{};
  std::array<ui::CSkinButton*, 16> cameras_{};
  std::array<bool, 16> swapped_{};
  ui::CSkinButton* default_ = nullptr;
  ui::CSkinButton* cancel_ = nullptr;
  ui::CSkinButton* colorAll_ = nullptr;
  CLossPicture* placeholder_ = nullptr;
};

}  // namespace dvr::setup
