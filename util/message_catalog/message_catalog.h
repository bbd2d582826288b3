#pragma once

// The compiled-in message catalog: message GUID to template (with
// "$(name)" placeholders) and to short message string. Filled before main,
// read-only afterwards: any thread may look up at any time.

#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvex::util {

extern const std::unordered_map<std::string, std::string>& message_guid_to_message_string_map;
extern const std::unordered_map<std::string, std::string>& message_guid_to_short_message_string_map;

// The short message string of 'guid', or "" (with an INFO line) when the
// GUID is empty or unknown.
std::string GetShortErrorStringFromCatalog(const std::string& guid);

// Substitutes one argument after another into a GUID's template; the error
// values' GetFormattedErrorStringFromCatalog members drive it.
class CatalogFormatter {
 public:
  // 'fallback' names, in the INFO lines, the text the caller uses instead
  // ("error_detail()").
  CatalogFormatter(const std::string& guid, std::string_view fallback);
  // False when the GUID is empty or has no template ("" is then the result).
  bool ok() const { return tmpl_ != nullptr; }
  // Replaces every "$(name)" by 'value', read as an ECMAScript replacement
  // ("$$" is "$", "$&" the placeholder). Logs an ERROR line while the text
  // still equals the template.
  void Apply(const std::string& name, const std::string& value);
  // Removes the placeholders left and returns "[guid] text".
  std::string Finish();

 private:
  const std::string& guid_;
  const std::string* tmpl_ = nullptr;
  std::string text_;
};

// The formatted text of 'guid' with 'args' (any map of name to value), or ""
// when the catalog has no template for it.
template <typename ArgMap>
std::string GetFormattedErrorStringFromCatalog(const std::string& guid, const ArgMap& args,
                                               std::string_view fallback = "error_detail()") {
  CatalogFormatter f(guid, fallback);
  if (!f.ok()) return "";
  for (const auto& [name, value] : args) f.Apply(name, value);
  return f.Finish();
}

}  // namespace tarvex::util
