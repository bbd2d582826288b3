/*
 * Turns the content added to a page into components and writes them out as one HTML document. The
 * Add methods escape plain text for the place where it will stand, so the component classes insert
 * the strings they hold without further checks. Emit writes the title, the style sheets, the
 * scripts and the body attributes, then calls Emit on each component in the order of adding.
 * Rendering reads the page and appends to the caller's string, so a page can be rendered again
 * after more is added.
 */
#include "open_util/w3/html_page.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/w3/html_assets.h"

namespace tarvex::w3 {

namespace {

// Text inserted as it is.
class RawComponent : public HtmlPage::HtmlComponent {
 public:
  explicit RawComponent(std::string text) : text_(std::move(text)) {}
  void Emit(std::string* out) const override { *out += text_; }

 private:
  const std::string text_;
};

// The text must arrive escaped, as AddTextLine passes it; the break is added at rendering and
// stays real markup.
class LineBreakComponent : public HtmlPage::HtmlComponent {
 public:
  explicit LineBreakComponent(std::string text) : text_(std::move(text)) {}
  void Emit(std::string* out) const override {
    *out += text_;
    *out += "<br>";
  }

 private:
  const std::string text_;
};

// The text must arrive escaped, or a "</textarea>" in it would close the field early. The spaces
// written around it become part of the field's content.
class TextAreaComponent : public HtmlPage::HtmlComponent {
 public:
  TextAreaComponent(std::string text, int32_t rows, int32_t cols)
      : text_(std::move(text)), rows_(rows), cols_(cols) {}
  void Emit(std::string* out) const override {
    *out += StringPrintf("<textarea rows=%d cols=%d> ", rows_, cols_);
    *out += text_;
    *out += " </textarea>";
  }

 private:
  const std::string text_;
  const int32_t rows_;
  const int32_t cols_;
};

// Takes its strings in the order title, subtitle, id, whereas AddBanner takes title, id, subtitle.
// All three are strings, so the compiler would not notice a swap.
class HtmlBanner : public HtmlPage::HtmlComponent {
 public:
  HtmlBanner(std::string title, std::string subtitle, std::string id)
      : title_(std::move(title)), subtitle_(std::move(subtitle)), id_(std::move(id)) {}
  void Emit(std::string* out) const override {
    *out += "<p ";
    // The id stands in double quotes and relies on AddBanner having turned a double quote into a
    // reference.
    if (!id_.empty()) *out += "id=\"" + id_ + "\"";
    *out += ">\n";
    *out += "<table text=\"black\" bgcolor=\"#aabbff\" width=\"100%\" align=\"center\">\n";
    *out += "<tr align=\"center\">\n<td><font size=\"+3\">";
    *out += title_;
    *out += "</font></td>\n</tr>\n</table> </p>\n";
    if (subtitle_.empty()) return;
    *out += "<p><table text=\"black\" width=\"100%\" align=\"center\">\n";
    *out += "<tr align=\"center\">\n<td><b><font size=\"+1\">";
    *out += subtitle_;
    *out += "</font></b></td></tr>\n</table></p>\n";
  }

 private:
  const std::string title_;
  const std::string subtitle_;
  const std::string id_;
};

// Writes a text field, a button and an anchor without text. The button's script reads the anchor's
// address, adds the encoded field value, stores the result in the anchor and clicks it. The input
// id is held in two encodings because it appears both as an attribute value and inside the script.
class SingleInputForm : public HtmlPage::HtmlComponent {
 public:
  // 'input_id' and 'url' as they go into an unquoted attribute value,
  // 'script_input_id' as it goes into a script's quoted string.
  SingleInputForm(std::string label, std::string input_id, std::string script_input_id,
                  std::string url)
      : label_(std::move(label)),
        input_id_(std::move(input_id)),
        script_input_id_(std::move(script_input_id)),
        url_(std::move(url)) {}
  void Emit(std::string* out) const override {
    *out += "<label>" + label_ + "</label><input type=\"text\" id=" + input_id_ +
            "><button onClick=\"(function(){folderId=encodeURIComponent(document.getElementById('" +
            script_input_id_ +
            "').value);url=document.getElementById('o365zanchor').href;"
            "document.getElementById('o365zanchor').href=url+folderId;"
            "document.getElementById('o365zanchor').click();})()\">Submit</button>"
            "<a id='o365zanchor' href=" +
            url_ + "></a>";
  }

 private:
  const std::string label_;
  const std::string input_id_;
  const std::string script_input_id_;
  const std::string url_;
};

// Tests fixed ASCII ranges, so the answer does not depend on the locale as that of isalnum can.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A value that stays one unquoted attribute value: ASCII bytes other than
// letters, digits and the characters of a URL become character references.
std::string UnquotedAttributeValue(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole. The
    // ampersand is not in the list, so "x&y" becomes "x&#38;y" and cannot start a reference of its
    // own.
    if (c >= 0x80 || IsAsciiAlnum(c) || std::strchr("-._~:/?#[]@!$()*+,;=%", c) != nullptr) {
      out += ch;
    } else {
      out += StringPrintf("&#%d;", c);
    }
  }
  return out;
}

// A string for a single-quoted script string inside a double-quoted
// attribute: ASCII bytes other than letters, digits, - and _ become \xXX.
std::string ScriptStringInAttribute(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || IsAsciiAlnum(c) || c == '-' || c == '_') {
      out += ch;
    } else {
      // A character reference would not do here: the browser decodes the attribute before the
      // script is parsed, so a quote would be back in time to end the string. The apostrophe is
      // therefore written as \x27, which the script parser itself decodes.
      out += StringPrintf("\\x%02X", c);
    }
  }
  return out;
}

// A script inlined into a script element: "</script" inside it (vis.js
// holds one in a string) would end the element, so its slash is written
// as "\/", which reads the same inside script strings and regexes.
void AppendInlineScript(const char* script, uint32_t len, std::string* out) {
  static const char kEnd[] = "</script";
  const size_t end_len = sizeof(kEnd) - 1;
  out->reserve(out->size() + len);
  size_t start = 0;
  // The bound keeps the whole 8-character comparison inside the script. A script shorter than that
  // skips the loop and is copied by the last append.
  for (size_t i = 0; i + end_len <= len; ++i) {
    if (script[i] != '<' || script[i + 1] != '/') continue;
    // Case is ignored because HTML tag names ignore it: "</SCRIPT" ends the element too.
    if (strncasecmp(script + i, kEnd, end_len) != 0) continue;
    // Copies up to and including the "<", adds the backslash and resumes at the slash, so
    // "</script" comes out as "<\/script".
    out->append(script + start, i + 1 - start);
    *out += '\\';
    start = i + 1;
  }
  // Copies what follows the last match, or the whole script when there was none.
  out->append(script + start, len - start);
}

void AppendStyle(const char* css, uint32_t len, std::string* out) {
  *out += "<style type='text/css'>";
  // Not escaped, because references are not decoded inside a style element: the ">" of "td > b"
  // would no longer be a combinator.
  out->append(css, len);
  *out += "</style>\n";
}

void AppendScript(const char* script, uint32_t len, std::string* out) {
  *out += "<script type='text/javascript'>\n";
  AppendInlineScript(script, len, out);
  *out += "</script>\n";
}

}  // namespace

// The title is escaped once here and kept that way, so Emit must not escape it again.
HtmlPage::HtmlPage(const std::string& title, bool include_scripts, bool include_styles)
    : title_(HtmlCommon::EscapeString(title)),
      include_scripts_(include_scripts),
      include_styles_(include_styles) {}

// Because the component is shared, a change the caller makes to it after this call appears in the
// next rendering.
void HtmlPage::AddComponent(std::shared_ptr<const HtmlComponent> component) {
  components_.push_back(std::move(component));
}

void HtmlPage::AddText(const std::string& text) {
  AddComponent(std::make_shared<RawComponent>(HtmlCommon::EscapeString(text)));
}

void HtmlPage::AddRawComponent(const Markup& markup) {
  AddComponent(std::make_shared<RawComponent>(markup.html));
}

void HtmlPage::AddTextLine(const std::string& text) {
  AddComponent(std::make_shared<LineBreakComponent>(HtmlCommon::EscapeString(text)));
}

void HtmlPage::AddTextArea(const std::string& text, int rows, int cols) {
  AddComponent(std::make_shared<TextAreaComponent>(HtmlCommon::EscapeString(text), rows, cols));
}

void HtmlPage::AddBanner(const std::string& title, const std::string& id,
                         const std::string& subtitle) {
  AddComponent(std::make_shared<HtmlBanner>(HtmlCommon::EscapeString(title),
                                            HtmlCommon::EscapeString(subtitle),
                                            HtmlCommon::EscapeString(id)));
}

void HtmlPage::AddSingleInputForm(const std::string& label, const std::string& input_id,
                                  const std::string& url) {
  // The same input id is encoded once for the unquoted attribute and once for the script string.
  // Swapping the two would break both places for an id with a space or quote.
  AddComponent(std::make_shared<SingleInputForm>(
      HtmlCommon::EscapeString(label), UnquotedAttributeValue(input_id),
      ScriptStringInAttribute(input_id), UnquotedAttributeValue(url)));
}

void HtmlPage::AddCustomCss(const std::string& css) { custom_css_.push_back(css); }

void HtmlPage::SetAttribute(const std::string& name, const std::string& value) {
  // AttrMapToString puts the value in single quotes, so the apostrophe has to be escaped here.
  // Setting "ONLOAD" after "onload" replaces the value but keeps the first spelling of the name.
  body_attributes_[name] = HtmlCommon::EscapeString(value);
}

std::string HtmlPage::ToString() const {
  std::string out;
  Emit(&out);
  return out;
}

void HtmlPage::Emit(std::string* out) const {
  *out += "<html>\n<head>\n<title>";
  *out += title_;
  *out += "</title>";
  *out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
  if (include_styles_) {
    AppendStyle(jquery_dataTables_css, jquery_dataTables_css_len, out);
    AppendStyle(vis_min_css, vis_min_css_len, out);
    *out +=
        "<style type=\"text/css\">#commonGraph {width: 100%;height: 90%;border: 1px solid "
        "lightgray;}</style>\n";
  }
  // Written after the built-in sheets, so that at equal specificity the caller's rules win.
  for (const std::string& css : custom_css_) {
    AppendStyle(css.data(), static_cast<uint32_t>(css.size()), out);
  }
  if (include_scripts_) {
    // jQuery comes first because DataTables registers itself as a plug-in of it. The scripts stand
    // in the head because a table in the body uses "$" as soon as its own script block is read.
    AppendScript(jquery_1_8_2_min_js, jquery_1_8_2_min_js_len, out);
    AppendScript(jquery_dataTables_min_js, jquery_dataTables_min_js_len, out);
    AppendScript(chart_min_js, chart_min_js_len, out);
    AppendScript(vis_min_js, vis_min_js_len, out);
  }
  *out += "</head>\n<body ";
  HtmlCommon::AttrMapToString(body_attributes_, out);
  *out += ">\n";
  for (const auto& component : components_) component->Emit(out);
  *out += "</body>\n</html>\n";
}

}  // namespace tarvex::w3
