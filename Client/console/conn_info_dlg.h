#pragma once
// The connection information list: the stored sites of one kind with every
// parameter in a column. A double click selects a row's site for the next
// connect, a right double click deletes it. Each row keeps its record.
#include <QDialog>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "viewer/conn_info_rows.h"

namespace dvr::client {

class CConnInfoDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 700, kHeight = 440;
  using RecordFn = std::function<void(int record)>;
  CConnInfoDlg(QWidget* owner, RecordFn select, RecordFn remove);

  void ClearList();
  void Fill(const SiteLists& sites, int kind);
  QTableWidget* list() const { return list_; }
  int RecordOfRow(int row) const;
  // The list's double clicks (public for the tests).
  void OnListDblClk();
  void OnListRDblClk();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableWidget* list_;
  std::vector<ConnInfoRow> rows_;
  RecordFn select_, remove_;
};

}  // namespace dvr::client
