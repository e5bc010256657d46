#pragma once
// The zone editor's view: exactly as large as the preview picture, it shows
// the live picture (or the loss picture without a signal) and draws the
// camera's zones over it, the rubber bands repainted on every move. Its mouse
// goes to the editor's logic (AreaEditor).
#include <QWidget>

#include "area_editor.h"
#include "loss_picture.h"
#include "preview_compositor.h"

namespace dvr::setup {

class CAreaViewWidget : public QWidget {
  Q_OBJECT
 public:
  CAreaViewWidget(QWidget* parent, AreaEditor& editor, CPreviewCompositor* preview, LossPictureSource* loss);
  // (182, 332 - 24 x standard) 352 x 240 or 352 x 288.
  void PlaceForStandard(bool pal);
  // The cursor the editor asks for (557, 566), 0 for the default one.
  int cursorId() const { return cursorId_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void UpdateCursor();

  AreaEditor& editor_;
  CPreviewCompositor* preview_;
  LossPictureSource* loss_;
  int cursorId_ = 0;
};

}  // namespace dvr::setup
