/*
 * Implements the text encoders and the id counter that the page and table builders use. The forms
 * that return a string call the forms that append to one, so each rule is written once. The
 * counter is the one piece of shared state, and it is atomic.
 */
#include "open_util/w3/html_common.h"

namespace tarvex::w3 {

std::atomic<int64_t> HtmlCommon::element_id_generator_{0};

bool HtmlCommon::EscapeString(const std::string& text, std::string* out) {
  const size_t first = text.find_first_of("&<>'\"");
  if (first == std::string::npos) return false;
  out->reserve(out->size() + text.size());
  // Copies the part before the first special character in one step; for "tail<" that is the first
  // 4 characters.
  out->append(text, 0, first);
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '\'': *out += "&#39;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
  return true;
}

std::string HtmlCommon::EscapeString(const std::string& text) {
  std::string out;
  if (!EscapeString(text, &out)) return text;
  return out;
}

void HtmlCommon::PctEncode(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->reserve(out->size() + text.size());
  for (const char ch : text) {
    // Where char is signed, byte 0xC3 would be negative and its shift would index outside kHex.
    // Unsigned, it gives 12 and 3, hence "%C3".
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      *out += ch;
    } else {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 0xf];
    }
  }
}

std::string HtmlCommon::PctEncode(const std::string& text) {
  std::string out;
  PctEncode(text, &out);
  return out;
}

void HtmlCommon::AttrMapToString(const AttrMap& attrs, std::string* out) {
  for (const auto& [name, value] : attrs) {
    *out += name;
    *out += "='";
    *out += value;
    *out += "' ";
  }
  // Drops the space after the last entry. With an empty map this would remove a character the
  // caller had written.
  if (!attrs.empty()) out->pop_back();
}

std::string HtmlCommon::AttrMapToString(const AttrMap& attrs) {
  std::string out;
  AttrMapToString(attrs, &out);
  return out;
}

std::string HtmlCommon::GenerateElementId() {
  // fetch_add returns the value before the addition, so the first id is "id_1".
  return "id_" + std::to_string(element_id_generator_.fetch_add(1) + 1);
}

}  // namespace tarvex::w3
