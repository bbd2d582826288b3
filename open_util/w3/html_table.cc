/*
 * Stores a table as sparse maps of cells and attributes and renders it together with the script
 * that hands it to DataTables. The setters escape plain text and attribute values, and only
 * setting a cell changes the size. Emit goes through the grid row by row; for each stored cell,
 * EmitCell merges the attributes, records the cells its spans cover in a skip set and writes the
 * element. That set lives for one rendering, so the table itself does not change.
 */
#include "open_util/w3/html_table.h"

#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/random.h"
#include "open_util/base/string_util.h"

namespace tarvex::w3 {

namespace {

// Adds the entries of 'from' whose names 'to' does not hold yet.
void MergeMissing(const AttrMap& from, AttrMap* to) {
  // insert leaves an existing key alone, so whichever map is merged first decides both the value
  // and the spelling of the name.
  for (const auto& entry : from) to->insert(entry);
}

// The span 'name' of 'attrs' when it is there and parses, else 1.
int32_t Span(const AttrMap& attrs, const char* name) {
  const auto it = attrs.find(name);
  if (it == attrs.end()) return 1;
  int32_t n = 0;
  // Text that does not parse, such as "two", falls back to 1 with a warning. A parsed 0 or
  // negative number is returned as it is and hides nothing, since the callers count from 1.
  if (!ToInteger<int32_t>(it->second.c_str(), &n)) {
    LOG(WARNING) << "Incorrect " << name << ": " << it->second << ". Ignoring...";
    return 1;
  }
  return n;
}

}  // namespace

HtmlTable::HtmlTable(const std::string& caption) : caption_(HtmlCommon::EscapeString(caption)) {}

HtmlTable::~HtmlTable() = default;

void HtmlTable::SetCell(int row, int col, const std::string& text) {
  SetCellMarkup(row, col, Markup(HtmlCommon::EscapeString(text)));
}

void HtmlTable::SetCellMarkup(int row, int col, const Markup& markup) {
  cells_[{row, col}] = markup.html;
  num_rows_ = std::max(num_rows_, row + 1);
  num_cols_ = std::max(num_cols_, col + 1);
}

void HtmlTable::SetCellAttribute(int row, int col, const std::string& name,
                                 const std::string& value) {
  cell_attributes_[{row, col}][name] = HtmlCommon::EscapeString(value);
}

void HtmlTable::SetRowAttribute(int row, const std::string& name, const std::string& value) {
  row_attributes_[row][name] = HtmlCommon::EscapeString(value);
}

void HtmlTable::SetColumnAttribute(int col, const std::string& name, const std::string& value) {
  column_attributes_[col][name] = HtmlCommon::EscapeString(value);
}

void HtmlTable::SetDefaultHeaderRowAttribute(const std::string& name, const std::string& value) {
  default_header_row_attributes_[name] = HtmlCommon::EscapeString(value);
}

void HtmlTable::SetDefaultDataRowAttribute(const std::string& name, const std::string& value) {
  default_data_row_attributes_[name] = HtmlCommon::EscapeString(value);
}

void HtmlTable::SetSortColumn(int col, SortOrder order) {
  sort_column_ = col;
  sort_order_ = order;
}

AttrMap HtmlTable::MergeAttributesForCell(int row, int col) const {
  AttrMap merged;
  // Uses find, because operator[] would insert an empty entry and is not available in a const
  // method.
  if (const auto it = cell_attributes_.find({row, col}); it != cell_attributes_.end()) {
    MergeMissing(it->second, &merged);
  }
  if (const auto it = row_attributes_.find(row); it != row_attributes_.end()) {
    MergeMissing(it->second, &merged);
  }
  if (const auto it = column_attributes_.find(col); it != column_attributes_.end()) {
    MergeMissing(it->second, &merged);
  }
  // Merged last, so a default only fills names that the cell, its row and its column all left
  // open.
  MergeMissing(row < num_header_rows_ ? default_header_row_attributes_ : default_data_row_attributes_,
               &merged);
  return merged;
}

void HtmlTable::UpdateSkipEmitCellSet(int row, int col, const AttrMap& attrs,
                                      CellSet* skip) const {
  // Cells past the table's edge are never visited: the spans stop there.
  const int32_t colspan = std::min(Span(attrs, "colspan"), num_cols_ - col);
  // Starts at 1 because the cell itself is written. In a 4-column table, colspan 99 at column 2 is
  // cut to 2 and hides column 3 alone.
  for (int32_t i = 1; i < colspan; ++i) skip->insert({row, col + i});
  const int32_t rowspan = std::min(Span(attrs, "rowspan"), num_rows_ - row);
  // Marks cells of later rows, which works because Emit visits rows from top to bottom with the
  // same set.
  for (int32_t i = 1; i < rowspan; ++i) skip->insert({row + i, col});
}

void HtmlTable::EmitCell(int row, int col, std::string* out, CellSet* skip) const {
  // Returns before the attributes are merged, so a hidden cell's own spans hide nothing.
  if (skip->count({row, col}) > 0) return;
  const char* const element = row < num_header_rows_ ? "th" : "td";
  const auto it = cells_.find({row, col});
  if (it == cells_.end()) {
    StringPrintf(out, "<%s></%s>\n", element, element);
    return;
  }
  const AttrMap attrs = MergeAttributesForCell(row, col);
  UpdateSkipEmitCellSet(row, col, attrs, skip);
  StringPrintf(out, "<%s ", element);
  HtmlCommon::AttrMapToString(attrs, out);
  *out += '>';
  *out += it->second;
  StringPrintf(out, "</%s>\n", element);
}

std::string HtmlTable::ToString() const {
  std::string out;
  Emit(&out);
  return out;
}

void HtmlTable::Emit(std::string* out) const {
  // Comes before the width checks, so an empty table passes with any widths.
  if (num_rows_ == 0) return;
  // One process-wide generator: ids of tables rendered one after another
  // differ even within one clock tick.
  const uint64_t id = static_cast<uint64_t>(ACMRandom::Singleton()->Next64());

  // The same id goes into this selector and the table tag below. The ready callback delays the
  // lookup until the table, which follows the script, has been parsed.
  StringPrintf(out, "<script> $(document).ready(function() {$('#%lu').dataTable( {", id);
  if (sort_column_ < 0) {
    *out += "'bSort': false,\n";
  } else {
    StringPrintf(out, "'aaSorting': [[ %u, '%s' ]],\n", static_cast<unsigned>(sort_column_),
                 sort_order_ == kDescending ? "desc" : "asc");
  }
  if (!searchable_) *out += "'bFilter': false,\n";
  if (page_length_ < 1) {
    *out +=
        "'bPaginate': false,\n'bLengthChange': false,\n'showNEntries': false,\n'bInfo': false,\n"
        "}); });\n";
  } else {
    // The page length also leads the menu: 20 gives the choices 20, 10, 25, 50 and All, where -1
    // stands for all rows.
    StringPrintf(out,
                 "'aLengthMenu': [[%u, 10, 25, 50, -1], [%u, 10, 25, 50, 'All']],\n"
                 "'iDisplayLength': %u,\n}); });\n",
                 static_cast<unsigned>(page_length_), static_cast<unsigned>(page_length_),
                 static_cast<unsigned>(page_length_));
  }
  *out += "</script>\n";

  // Zero counts as set, so widths of 0 and 0 fail here; only a negative value means unset.
  CHECK(width_px_ < 0 || width_pct_ < 0) << "Only one of width_px or width_pct should be specified!";
  CHECK_LE(width_pct_, 100);
  std::string width;
  if (width_px_ >= 0) {
    width = StringPrintf("width=%dpx", width_px_);
  } else if (width_pct_ >= 0) {
    width = StringPrintf("width=%d%%", width_pct_);
  }
  StringPrintf(out, "<table id='%lu' %s cellpadding=0 cellspacing=0 border=0>\n", id,
               width.c_str());
  if (!caption_.empty()) *out += "<caption><b>" + caption_ + "</b></caption>";

  *out += "<thead>";
  // DataTables takes its columns from the head, so a table without header rows gets one blank
  // heading per column.
  if (num_header_rows_ == 0) {
    *out += "<tr>\n";
    for (int32_t c = 0; c < num_cols_; ++c) *out += "<th> </th>\n";
    *out += "</tr>\n";
  }
  // Shared by all rows, since a rowspan must reach the rows below.
  CellSet skip;
  for (int32_t r = 0; r < num_rows_; ++r) {
    // With no header rows this is true at row 0 and closes the placeholder head.
    if (r == num_header_rows_) *out += "</thead> <tbody>\n";
    *out += "<tr>\n";
    for (int32_t c = 0; c < num_cols_; ++c) EmitCell(r, c, out, &skip);
    *out += "</tr>\n";
  }
  // When all rows are header rows, the loop never reaches the index that closes the head: one row
  // with one header row stops at r = 0.
  if (num_rows_ <= num_header_rows_) *out += "</thead><tbody>\n";
  *out += "</tbody> </table>\n";
}

}  // namespace tarvex::w3
