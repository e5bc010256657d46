#pragma once
// A combo box whose drop-down list is a list of its own that shows a tooltip
// per item (the PTZ page's protocol choice, whose names the narrow box cuts),
// and a swatch that shows one of the live view's two text colours and lets the
// user pick it.
#include <QComboBox>
#include <QListView>
#include <QWidget>
#include <functional>
#include <optional>
#include <unordered_map>

#include "settings/settings_records.h"
#include "util/colorref.h"

namespace dvr::setup {

class CTipComboBox;

// The drop-down list: the combo's items, hot-tracked under the mouse; a click
// or Enter chooses, Esc or a click elsewhere leaves the selection as it was.
class CTipListCtrl : public QListView {
  Q_OBJECT
 public:
  explicit CTipListCtrl(CTipComboBox* owner);
  // Shows the list at (left, top) within (right, bottom): whole items only,
  // with a scroll bar when they do not all fit, the current item on top.
  void ShowAt(int left, int top, int right, int bottom);
  int chosen() const { return chosen_; }
  void SetTip(int item, const QString& text) { tips_[item] = text; }
  QString Tip(int item) const;

 protected:
  bool viewportEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Choose(int item);
  CTipComboBox* owner_;
  int chosen_ = -1;
  bool choosing_ = false;
  std::unordered_map<int, QString> tips_;
};

class CTipComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CTipComboBox(QWidget* parent = nullptr);

  void SetDropWidth(int width) { dropWidth_ = width; }
  // The list's height when shown: by default that of ten items.
  void SetDropHeight(int height) { dropHeight_ = height; }
  // The item's tooltip; the index, or -1 for an index at or past the item count.
  int SetItemTip(int item, const QString& text);
  QString ItemTip(int item) const { return list_->Tip(item); }
  void ShowDropDown(bool show);
  bool dropped() const { return list_->isVisible(); }
  CTipListCtrl* list() const { return list_; }
  // The list chose an item: selected and reported as the user's choice.
  void ChooseFromList(int item);

  void showPopup() override { ShowDropDown(!dropped()); }
  void hidePopup() override { ShowDropDown(false); }

 private:
  CTipListCtrl* list_;
  int dropWidth_ = -1;
  int dropHeight_ = -1;
};

// One of the live view's text colours: 1 camera titles, 2 camera numbers.
class CColorSwatch : public QWidget {
  Q_OBJECT
 public:
  // Asks the user for a colour starting from black; nothing when cancelled.
  using Chooser = std::function<std::optional<COLORREF>(QWidget* parent)>;
  explicit CColorSwatch(QWidget* parent = nullptr);
  // The record the colour lives in, and which of its colours: 1 the camera
  // titles' (BackupInfo +116), 2 the camera numbers' (+112).
  void SetTarget(BackupInfo* owner, int index);
  COLORREF colour() const;
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  int index() const { return index_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  BackupInfo* owner_ = nullptr;
  int index_ = 0;
  Chooser chooser_;
};

}  // namespace dvr::setup
