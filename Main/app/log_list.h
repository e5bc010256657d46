#pragma once
// The event log list of the main window: the last lines in their colours.
#include <QListWidget>

#include "app/event_log.h"

namespace dvr::recorder {

class CLogListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CLogListBox(QWidget* parent);
  void AddLine(int colour, int background, const std::string& text);

 protected:
  void keyPressEvent(QKeyEvent*) override {}  // keys do nothing here

 private:
  void Refill();
  LogListModel model;
};

}  // namespace dvr::recorder
