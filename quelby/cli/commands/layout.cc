#include "quelby/cli/commands/templates.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

LayoutRow Field(std::string label, std::string value, std::string when, int indent, int width) {
  return {LayoutRow::kField, std::move(label), std::move(value), std::move(when), indent, width};
}
LayoutRow Heading(std::string label, std::string when, int indent, int width) {
  return {LayoutRow::kHeading, std::move(label), "", std::move(when), indent, width};
}
LayoutRow EmptyLine() { return {LayoutRow::kEmpty, "", "", "", 0, 30}; }
LayoutRow Raw(std::string text) { return {LayoutRow::kRaw, std::move(text), "", "", 0, 30}; }

namespace {

// A template string literal of plain text: quotes and backslashes escaped,
// control characters as Go escapes them.
std::string Quote(const std::string& s) {
  bool plain = true;
  for (char c : s)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
  return plain ? "\"" + s + "\"" : record::GoQuote(s);
}

// {{printf "%-30s:" "LABEL"}}, or with an indent "    %-26s:".
std::string Label(const LayoutRow& r) {
  std::string blanks(static_cast<size_t>(4 * r.indent), ' ');
  std::string format = blanks + "%-" + std::to_string(r.width - 4 * r.indent) + "s:";
  return "{{printf \"" + format + "\" " + Quote(r.label) + "}}";
}

}  // namespace

std::string LayoutTemplate(const std::vector<LayoutRow>& rows) {
  std::string out;
  for (const LayoutRow& r : rows) {
    std::string line;
    switch (r.kind) {
      case LayoutRow::kField: line = Label(r) + " {{" + r.value + "}}\n"; break;
      case LayoutRow::kHeading: line = Label(r) + "\n"; break;
      case LayoutRow::kEmpty: line = "\n"; break;
      case LayoutRow::kRaw: out += r.label; continue;
    }
    out += r.when.empty() ? line : "{{if " + r.when + "}}" + line + "{{end}}";
  }
  return out;
}

}  // namespace quelby::cli::commands
