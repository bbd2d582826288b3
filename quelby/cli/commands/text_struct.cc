#include "quelby/cli/commands/text_struct.h"

#include <vector>

namespace quelby::cli::commands {

namespace {

constexpr std::string_view kBraces = "{}[]";

bool IsBraceText(std::string_view s) { return kBraces.find(s) != std::string_view::npos; }

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> splitOffLeadingSpaces(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return {std::string(text.substr(0, n)), std::string(text.substr(n))};
}

std::string JsonTextToOutputText(std::string_view compactJson) {
  const std::string indented = record::IndentJson(compactJson, "", " ");
  std::string out;
  for (std::string_view line : Lines(indented)) {
    auto [indent, rest] = splitOffLeadingSpaces(line);
    if (rest == "},") {
      out += "\n";
      continue;
    }
    // A list that ends before another member carries nothing to print.
    if (IsBraceText(rest) || rest == "],") continue;
    std::string unquoted;
    for (char c : rest)
      if (c != '"') unquoted += c;
    if (!unquoted.empty() && unquoted.back() == ',') unquoted.pop_back();
    std::string key = unquoted, value;
    if (size_t sep = unquoted.find(": "); sep != std::string::npos) {
      key = unquoted.substr(0, sep);
      std::string after = unquoted.substr(sep + 2);
      value = after.substr(0, after.find(": "));
    }
    std::string printed = indent + key;
    if (!IsBraceText(value)) {
      if (printed.size() < 30) printed.append(30 - printed.size(), ' ');
      printed += ": " + value;
    }
    out += printed + "\n";
  }
  return out;
}

std::string jsonToOutputText(const record::TypeInfo& t, const void* value) {
  std::string compact, err;
  if (!record::EncodeJson(t, value, &compact, &err, {.mask_secrets = true})) return err;
  return JsonTextToOutputText(compact);
}

}  // namespace quelby::cli::commands
