// A table component of a status page. In the browser DataTables makes it
// sortable, searchable and paged; the server chooses the sort column, the
// search box, the page length, the width, attributes per cell, row and
// column, and row and column spans.
//
// Rows 0 to num_header_rows_ - 1 are header rows (th), the others data
// rows (td). A cell's attributes are merged from, in this order, the cell's
// own, its row's, its column's and the default header-row or data-row
// attributes; the first map that names an attribute (names compared without
// regard to case) wins. A colspan or rowspan hides the cells it covers to
// the right in its row and below in its column; a cell that was never set
// renders empty and its attributes (spans included) are ignored.
//
// Cell texts, the caption and attribute values are HTML-escaped on the way
// in; SetCellMarkup inserts its markup unchanged.
//
// Setting both widths, or a percentage above 100, is a programming error:
// rendering such a table stops the process.
//
// A plain single-thread object. Rendering does not change it; each
// rendering draws a new element id for the table.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "open_util/w3/html_common.h"
#include "open_util/w3/html_page.h"

namespace tarvex::w3 {

class HtmlTable : public HtmlPage::HtmlComponent {
 public:
  enum SortOrder { kAscending = 0, kDescending = 1 };

  // The row in the high 32 bits, the column in the low 32 bits.
  struct PairHash {
    uint64_t operator()(const std::pair<int32_t, int32_t>& cell) const {
      return (static_cast<uint64_t>(static_cast<uint32_t>(cell.first)) << 32) |
             static_cast<uint32_t>(cell.second);
    }
  };

  // An empty caption shows none.
  explicit HtmlTable(const std::string& caption);
  ~HtmlTable() override;

  // Stores or replaces the cell's escaped text; the table grows to hold it.
  void SetCell(int row, int col, const std::string& text);
  // Stores or replaces the cell's text with the markup unchanged.
  void SetCellMarkup(int row, int col, const Markup& markup);

  // Store or replace one attribute (value escaped); the size stays.
  void SetCellAttribute(int row, int col, const std::string& name, const std::string& value);
  void SetRowAttribute(int row, const std::string& name, const std::string& value);
  void SetColumnAttribute(int col, const std::string& name, const std::string& value);
  void SetDefaultHeaderRowAttribute(const std::string& name, const std::string& value);
  void SetDefaultDataRowAttribute(const std::string& name, const std::string& value);

  // A negative column: no sorting.
  void SetSortColumn(int col, SortOrder order);

  // Nothing at all when no cell was set.
  std::string ToString() const override;
  void Emit(std::string* out) const override;

  int32_t num_rows() const { return num_rows_; }
  int32_t num_cols() const { return num_cols_; }

  // Set by the table's maker after construction.
  int32_t num_header_rows_ = 1;
  // Rows a page; below 1, no paging.
  int32_t page_length_ = 1000;
  // The browser-side search box.
  bool searchable_ = true;
  // Negative: unset. At most one of the two may be set.
  int32_t width_px_ = -1;
  int32_t width_pct_ = -1;

 private:
  using Cell = std::pair<int32_t, int32_t>;
  using CellSet = std::unordered_set<Cell, PairHash>;

  AttrMap MergeAttributesForCell(int row, int col) const;
  void UpdateSkipEmitCellSet(int row, int col, const AttrMap& attrs, CellSet* skip) const;
  void EmitCell(int row, int col, std::string* out, CellSet* skip) const;

  int32_t num_rows_ = 0;
  int32_t num_cols_ = 0;
  int32_t sort_column_ = -1;
  SortOrder sort_order_ = kDescending;
  const std::string caption_;
  std::unordered_map<Cell, std::string, PairHash> cells_;
  std::unordered_map<Cell, AttrMap, PairHash> cell_attributes_;
  std::unordered_map<int32_t, AttrMap> row_attributes_;
  std::unordered_map<int32_t, AttrMap> column_attributes_;
  AttrMap default_header_row_attributes_;
  AttrMap default_data_row_attributes_;
};

}  // namespace tarvex::w3
