// Helpers of the HTML builders: escaping, percent-encoding, attribute text
// and element ids. Every member is static and may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "open_util/base/string_util.h"

namespace tarvex::w3 {

// Attribute name to value; names compare without regard to case, so "Align"
// and "align" are one key. Iteration order is the hash order.
using AttrMap =
    std::unordered_map<std::string, std::string, CaseInsensitiveStringHash, CaseInsensitiveStringEqual>;

class HtmlCommon {
 public:
  // When 'text' holds one of & < > ' or the double quote, appends it to
  // '*out' with those replaced by character references and returns true;
  // otherwise returns false and leaves '*out' untouched.
  static bool EscapeString(const std::string& text, std::string* out);
  // The escaped text, or a copy of 'text' when nothing needed escaping.
  static std::string EscapeString(const std::string& text);

  // Appends 'text' with every byte but ASCII letters, digits and - . _ ~
  // written as %XX (upper-case hex).
  static void PctEncode(const std::string& text, std::string* out);
  static std::string PctEncode(const std::string& text);

  // Appends "name='value'" per entry, separated by one space, in the map's
  // order; neither names nor values are escaped here.
  static void AttrMapToString(const AttrMap& attrs, std::string* out);
  static std::string AttrMapToString(const AttrMap& attrs);

  // "id_1", "id_2", ...: unique within the process.
  static std::string GenerateElementId();

 private:
  static std::atomic<int64_t> element_id_generator_;
};

// Text that the caller vouches for as markup: the builders insert it
// unchanged, where every plain text they are given is escaped.
struct Markup {
  explicit Markup(std::string h) : html(std::move(h)) {}
  std::string html;
};

}  // namespace tarvex::w3
