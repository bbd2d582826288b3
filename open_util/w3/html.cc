/*
 * Builds pages and tables as plain strings. A page's Add methods append finished elements to
 * body_, and ToString wraps that body in the document; a table stores each cell as a complete
 * element under its row and column, and ToString walks the grid. Cell and body text is escaped
 * before it is joined to tags, so rendering inserts those strings as they are, while title_ and
 * id_ are escaped during rendering.
 */
#include "open_util/w3/html_common.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"

namespace tarvex::w3 {

std::string HtmlCommon::EscapeString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void HtmlPage::AddBanner(const std::string& text) {
  body_ += "<h3>" + HtmlCommon::EscapeString(text) + "</h3>\n";
}

void HtmlPage::AddString(const std::string& text) {
  body_ += "<p>" + HtmlCommon::EscapeString(text) + "</p>\n";
}

void HtmlPage::AddPreformatted(const std::string& text) {
  body_ += "<pre>" + HtmlCommon::EscapeString(text) + "</pre>\n";
}

std::string HtmlPage::ToString() const {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    HtmlCommon::EscapeString(title_) + "</title>\n";
  if (include_scripts_and_styles_) {
    // The browser libraries are not bundled in this build; pages render as
    // plain tables.
    out += "<style>table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 6px}"
           "</style>\n";
  }
  // body_ already holds markup, so escaping it here would show its tags as text.
  out += "</head>\n<body>\n<h2>" + HtmlCommon::EscapeString(title_) + "</h2>\n" + body_ +
         "</body>\n</html>\n";
  return out;
}

void HtmlTable::SetCell(int row, int col, const std::string& text, bool header) {
  std::string esc = HtmlCommon::EscapeString(text);
  SetCellMarkup(row, col, Markup(header ? "<th>" + esc + "</th>" : "<td>" + esc + "</td>"));
}

void HtmlTable::SetCellMarkup(int row, int col, const Markup& markup) {
  std::string html = markup.html;
  // Searching backwards from position 0 tests the prefix alone. Markup without a cell tag in front
  // is wrapped: "<b>x</b>" is stored as "<td><b>x</b></td>".
  if (html.rfind("<td", 0) != 0 && html.rfind("<th", 0) != 0) html = "<td>" + html + "</td>";
  cells_[{row, col}] = html;
  // Indices start at 0, so setting cell (2, 1) in an empty table gives 3 rows and 2 columns.
  num_rows_ = std::max(num_rows_, row + 1);
  num_cols_ = std::max(num_cols_, col + 1);
}

std::string HtmlTable::ToString() const {
  std::string out = id_.empty() ? "<table>\n"
                                : "<table id=\"" + HtmlCommon::EscapeString(id_) + "\">\n";
  for (int r = 0; r < num_rows_; ++r) {
    out += "<tr>";
    for (int c = 0; c < num_cols_; ++c) {
      auto it = cells_.find({r, c});
      // A position that was never set still needs a cell, or the later cells of the row would move
      // left.
      out += it == cells_.end() ? "<td></td>" : it->second;
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace tarvex::w3
