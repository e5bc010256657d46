#pragma once
// Keys that would close a dialog are swallowed, so dialogs close only through
// their own buttons.
#include <QObject>

class QWidget;

namespace dvr::ui {

enum class KeyFilterKind {
  // Esc, Enter, every Alt (system) key, and the release of Enter, Esc or F4.
  Dialog,
  // Esc, every Alt key and the release of Esc or F4; Enter still presses the
  // default button and Tab moves the focus.
  ConsoleWindow,
  // Every key (keys do nothing in the recorder's main windows).
  AllKeys,
};

class KeyFilter : public QObject {
  Q_OBJECT
 public:
  KeyFilter(KeyFilterKind kind, QObject* parent) : QObject(parent), kind_(kind) {}
  // True when the event is swallowed.
  static bool Swallows(KeyFilterKind kind, const QEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KeyFilterKind kind_;
};

// Installs a filter on the window and on every child that takes keys, and
// keeps the window manager's close request (Alt+F4) from closing it.
void InstallKeyFilter(QWidget* window, KeyFilterKind kind);

}  // namespace dvr::ui
