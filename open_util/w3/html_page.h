// A status page rendered on the server as one complete HTML text: a title,
// body attributes, style sheets and an ordered list of components (tables,
// texts, banners, a one-field form). With scripts and styles on, the page
// inlines jQuery, DataTables, Chart.js and vis.js, so it needs no other
// server; a page that holds an HtmlTable must keep scripts on.
//
// Every plain text given to the page (title, texts, banner, form label,
// attribute values) is HTML-escaped on the way in; only a Markup and a
// style sheet are inserted unchanged.
//
// A plain single-thread object: one thread builds and renders it at a time.
// Rendering does not change the page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "open_util/w3/html_common.h"

namespace tarvex::w3 {

class HtmlPage {
 public:
  using Ptr = std::shared_ptr<HtmlPage>;

  // Anything a page can hold. ToString returns exactly what Emit appends.
  class HtmlComponent {
   public:
    virtual ~HtmlComponent() = default;
    virtual std::string ToString() const {
      std::string out;
      Emit(&out);
      return out;
    }
    virtual void Emit(std::string* out) const = 0;
  };

  explicit HtmlPage(const std::string& title, bool include_scripts = true,
                    bool include_styles = true);

  // The component is shared with the caller, not copied.
  void AddComponent(std::shared_ptr<const HtmlComponent> component);
  // The escaped text.
  void AddText(const std::string& text);
  // The markup unchanged.
  void AddRawComponent(const Markup& markup);
  // The escaped text followed by a line break.
  void AddTextLine(const std::string& text);
  void AddTextArea(const std::string& text, int rows, int cols);
  // A full-width banner with the title in large type; a non-empty id becomes
  // the id of its paragraph, a non-empty subtitle a second, smaller line.
  void AddBanner(const std::string& title, const std::string& id, const std::string& subtitle);
  // A text field with a button that appends the field's URI-encoded value to
  // 'url' and follows it. Its anchor has a fixed id: one working form a page.
  void AddSingleInputForm(const std::string& label, const std::string& input_id,
                          const std::string& url);
  // A style sheet of the caller's own, inlined whatever the flags say.
  void AddCustomCss(const std::string& css);
  // One attribute of the body element; the value is escaped.
  void SetAttribute(const std::string& name, const std::string& value);

  std::string ToString() const;
  void Emit(std::string* out) const;

 private:
  const std::string title_;
  AttrMap body_attributes_;
  const bool include_scripts_;
  const bool include_styles_;
  std::vector<std::shared_ptr<const HtmlComponent>> components_;
  std::vector<std::string> custom_css_;
};

}  // namespace tarvex::w3
