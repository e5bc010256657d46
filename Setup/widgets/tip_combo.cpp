/*
 * Gives a combo box its own popup list with a tip for each item, and a colour swatch that edits
 * one of two colours in a BackupInfo. The combo places the popup below itself; mouse and arrow
 * keys move only the popup's highlight, and a click, Return or Enter hands the row back to the
 * combo. Both work on one model, so a row number means the same item in each. The swatch keeps a
 * pointer to the record, reading it at each paint and writing to it at once.
 */
#include "tip_combo.h"

#include <QColorDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace dvr::setup {

CTipListCtrl::CTipListCtrl(CTipComboBox* owner) : QListView(owner), owner_(owner) {
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  // Keeps the press that closes the popup from being sent again to the widget beneath it.
  setAttribute(Qt::WA_NoMouseReplay);
  setFrameShape(QFrame::Box);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setUniformItemSizes(true);
  setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(owner->model());  // the combo's own items, never copied
}

QString CTipListCtrl::Tip(int item) const {
  const auto it = tips_.find(item);
  return it == tips_.end() ? QString() : it->second;
}

// The rectangle is an upper limit for the height. With 18-pixel rows and 200 pixels, 20 items get
// 198 pixels and a scroll bar, while 5 items get 90 and none.
void CTipListCtrl::ShowAt(int left, int top, int right, int bottom) {
  chosen_ = owner_->currentIndex();
  const int count = owner_->count();
  int width = right - left, height = bottom - top;
  int itemHeight = 0;
  if (count > 0) {
    // The size hint can be -1, and the height is divided by this value below.
    itemHeight = std::max(1, sizeHintForRow(0));
    if (height < itemHeight * count) {
      height = height / itemHeight * itemHeight;  // whole items only
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
      height = itemHeight * count;
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
  }
  setGeometry(left, top, width, height + 2 * frameWidth());
  show();
  raise();
  if (chosen_ >= 0) {
    const QModelIndex current = model()->index(chosen_, owner_->modelColumn());
    setCurrentIndex(current);
    scrollTo(current, QAbstractItemView::PositionAtTop);
  }
}

bool CTipListCtrl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = indexAt(help->pos());
    const QString tip = at.isValid() ? Tip(at.row()).left(80) : QString();
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, this, visualRect(at));
    // Handled here in every case, so the base view never shows a tip of its own.
    return true;
  }
  return QListView::viewportEvent(event);
}

void CTipListCtrl::mouseMoveEvent(QMouseEvent* event) {
  // Hot tracking: the item under the mouse is selected, not yet chosen.
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid()) setCurrentIndex(at);
  QListView::mouseMoveEvent(event);
}

void CTipListCtrl::mousePressEvent(QMouseEvent* event) {
  // An open popup also receives presses outside its rectangle.
  if (!rect().contains(event->position().toPoint())) {
    hide();  // a click elsewhere: nothing chosen
    return;
  }
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid()) Choose(at.row());
}

void CTipListCtrl::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (currentIndex().isValid()) Choose(currentIndex().row());
      return;
    case Qt::Key_Escape:
      hide();
      return;
    case Qt::Key_Left: {
      QKeyEvent up(event->type(), Qt::Key_Up, event->modifiers());
      QListView::keyPressEvent(&up);
      return;
    }
    case Qt::Key_Right: {
      QKeyEvent down(event->type(), Qt::Key_Down, event->modifiers());
      QListView::keyPressEvent(&down);
      return;
    }
    default: QListView::keyPressEvent(event);
  }
}

void CTipListCtrl::Choose(int item) {
  chosen_ = item;
  // hide() runs hideEvent before it returns; the flag leaves setting the new index to
  // ChooseFromList, after the list has closed.
  choosing_ = true;
  hide();
  choosing_ = false;
  owner_->ChooseFromList(item);
}

void CTipListCtrl::hideEvent(QHideEvent* event) {
  QListView::hideEvent(event);
  // Closing without a choice leaves the combo's selection as it was.
  if (!choosing_ && chosen_ >= 0 && owner_->currentIndex() != chosen_) owner_->setCurrentIndex(chosen_);
  owner_->setFocus();
}

CTipComboBox::CTipComboBox(QWidget* parent) : QComboBox(parent), list_(new CTipListCtrl(this)) {
  setToolTip(QString());
}

int CTipComboBox::SetItemTip(int item, const QString& text) {
  if (item < 0 || item >= count()) return -1;
  list_->SetTip(item, text);
  return item;
}

void CTipComboBox::ShowDropDown(bool show) {
  if (!show) {
    list_->hide();
    return;
  }
  const int width = dropWidth_ > 0 ? dropWidth_ : this->width();
  // Ten rows by default: 18-pixel rows give 182, which ShowAt trims to 180 if there are more
  // items.
  const int height = dropHeight_ > 0 ? dropHeight_ : 10 * std::max(1, list_->sizeHintForRow(0)) + 2;
  const QPoint at = mapToGlobal(QPoint(0, this->height()));
  list_->ShowAt(at.x(), at.y(), at.x() + width, at.y() + height);
}

void CTipComboBox::ChooseFromList(int item) {
  setCurrentIndex(item);
  // setCurrentIndex does not emit activated, so it is sent here, even when the same item is picked
  // again.
  emit activated(item);
}

CColorSwatch::CColorSwatch(QWidget* parent) : QWidget(parent) {
  chooser_ = [](QWidget* parent) -> std::optional<COLORREF> {
    const QColor c = QColorDialog::getColor(Qt::black, parent);
    // A cancelled dialog returns an invalid colour, which becomes "no answer" and leaves the
    // record unchanged.
    if (!c.isValid()) return std::nullopt;
    return MakeColorref(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
  };
}

// The record is not copied, so it must outlive its use here. Index 1 is the title colour and 2 the
// number colour; others paint black and ignore clicks.
void CColorSwatch::SetTarget(BackupInfo* owner, int index) {
  owner_ = owner;
  index_ = index;
  update();
}

COLORREF CColorSwatch::colour() const {
  if (!owner_) return 0;
  return index_ == 1 ? owner_->titleColour : index_ == 2 ? owner_->numberColour : 0;
}

void CColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(ColorrefToArgb(colour())));
}

void CColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
  if (owner_ && (index_ == 1 || index_ == 2) && chooser_) {
    if (const std::optional<COLORREF> c = chooser_(this)) {
      if (index_ == 1) owner_->titleColour = *c;
      else owner_->numberColour = *c;
      update();
    }
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace dvr::setup
