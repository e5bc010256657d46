#pragma once
// The main window's event log: lines in their palette colours, the newest at
// the top of the view; keys do nothing here.
#include <QListWidget>
#include <string>

namespace dvr::client {

class CEventLogList : public QListWidget {
  Q_OBJECT
 public:
  explicit CEventLogList(QWidget* parent);
  // A colour outside the palette is black; line ends become blanks.
  void AddLine(int colour, int background, const std::string& text);
  void ResetContent() { clear(); }

 protected:
  void keyPressEvent(QKeyEvent*) override {}
};

}  // namespace dvr::client
