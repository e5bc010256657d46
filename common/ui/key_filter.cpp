/*
 * Decides from an event's type, key and modifiers whether it is swallowed, and applies that as an
 * event filter on a window and its children. Swallows is static and keeps no state, so it can be
 * asked without a filter.
 */
#include "ui/key_filter.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

namespace dvr::ui {

bool KeyFilter::Swallows(KeyFilterKind kind, const QEvent* event) {
  const QEvent::Type t = event->type();
  // A spontaneous close comes from the window system; the program's own close() is not spontaneous
  // and passes.
  if (t == QEvent::Close) return static_cast<const QCloseEvent*>(event)->spontaneous();
  // Qt sends this before matching shortcuts. Accepting it stops the shortcut, and the key then
  // comes as a KeyPress, which is judged below.
  if (t == QEvent::ShortcutOverride) {
    auto* k = static_cast<const QKeyEvent*>(event);
    return kind == KeyFilterKind::AllKeys || (k->modifiers() & Qt::AltModifier) || k->key() == Qt::Key_Escape;
  }
  if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return false;
  if (kind == KeyFilterKind::AllKeys) return true;
  auto* k = static_cast<const QKeyEvent*>(event);
  const int key = k->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool alt = (k->modifiers() & Qt::AltModifier) || key == Qt::Key_Alt;
  if (t == QEvent::KeyPress) {
    if (key == Qt::Key_Escape || alt) return true;
    return kind == KeyFilterKind::Dialog && enter;
  }
  if (key == Qt::Key_Escape || key == Qt::Key_F4) return true;
  return kind == KeyFilterKind::Dialog && enter;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (Swallows(kind_, event)) {
    event->accept();
    // Qt closes the window if the close event comes back accepted, so the accept above is undone.
    if (event->type() == QEvent::Close) event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void InstallKeyFilter(QWidget* window, KeyFilterKind kind) {
  auto* filter = new KeyFilter(kind, window);
  window->installEventFilter(filter);
  // Children added after this call get no filter; the window owns the filter and deletes it.
  for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(filter);
}

}  // namespace dvr::ui
