// A status page: title, then body parts in the order added.
#pragma once

#include <memory>
#include <string>

#include "open_util/w3/html_common.h"
#include "open_util/w3/html_table.h"

namespace tarvex::w3 {

class HtmlPage {
 public:
  using Ptr = std::shared_ptr<HtmlPage>;
  explicit HtmlPage(bool include_scripts_and_styles = true)
      : include_scripts_and_styles_(include_scripts_and_styles) {}

  void SetTitle(const std::string& title) { title_ = title; }
  void AddBanner(const std::string& text);
  // Escaped text in its own paragraph.
  void AddString(const std::string& text);
  void AddPreformatted(const std::string& text);
  void AddMarkup(const Markup& markup) { body_ += markup.html; }
  void AddTable(const HtmlTable& table) { body_ += table.ToString(); }
  std::string ToString() const;

 private:
  bool include_scripts_and_styles_;
  std::string title_;
  std::string body_;
};

}  // namespace tarvex::w3
