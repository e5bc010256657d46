#pragma once
// The result list: the boxes of the chosen day, five centred columns with
// headers in the program's language, over the picture area.
#include <QTreeWidget>
#include <array>
#include <filesystem>
#include <vector>

#include "day_search.h"

namespace dvr::search {

// Column headers by language index (English for every index without its own).
std::array<const char*, 5> ResultListHeaders(int language_index);

class CResultListDlg : public QTreeWidget {
  Q_OBJECT
 public:
  CResultListDlg(QWidget* parent, const std::filesystem::path& folder, int language_index);
  void InitColumns(int language_index);
  void ClearRows();
  void AddRow(int row, const ResultRow& r);
  void SetRows(const std::vector<ResultRow>& rows);
  // Row k selected or not.
  std::vector<uint8_t> Selection() const;
  void SelectAll(const std::vector<uint8_t>& selected);

 signals:
  void rowDoubleClicked(int row);
  void selectionChangedTo(std::vector<uint8_t> selected);

 private:
  QIcon icon_;
};

}  // namespace dvr::search
