// Shared pieces of the HTML page builders: escaping and trusted markup.
#pragma once

#include <string>

namespace tarvex::w3 {

class HtmlCommon {
 public:
  // Replaces & < > " ' by their character references.
  static std::string EscapeString(const std::string& text);
};

// Text that the caller vouches for as markup; everything else the builders
// insert is escaped.
struct Markup {
  explicit Markup(std::string h) : html(std::move(h)) {}
  std::string html;
};

}  // namespace tarvex::w3
