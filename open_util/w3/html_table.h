// A table of cells addressed by row and column; cells left out stay empty.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "open_util/w3/html_common.h"

namespace tarvex::w3 {

class HtmlTable {
 public:
  explicit HtmlTable(std::string id = std::string()) : id_(std::move(id)) {}
  void SetColumnTitle(int col, const std::string& title) { SetCell(0, col, title, true); }
  // Row 0 is the header row.
  void SetCell(int row, int col, const std::string& text, bool header = false);
  void SetCellMarkup(int row, int col, const Markup& markup);
  void SetCell(int row, int col, int64_t value) { SetCell(row, col, std::to_string(value)); }
  int NumRows() const { return num_rows_; }
  std::string ToString() const;

 private:
  std::string id_;
  std::map<std::pair<int, int>, std::string> cells_;
  int num_rows_ = 0;
  int num_cols_ = 0;
};

}  // namespace tarvex::w3
