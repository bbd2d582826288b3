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

// Appends s as a template string literal of plain text: quotes and
// backslashes escaped, control characters as Go escapes them.
void AppendQuoted(const std::string& s, std::string* out) {
  bool plain = true;
  for (char c : s)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
  if (!plain) {
    *out += record::GoQuote(s);
    return;
  }
  *out += '"';
  *out += s;
  *out += '"';
}

// {{printf "%-30s:" "LABEL"}}, or with an indent "    %-26s:".
void AppendLabel(const LayoutRow& r, std::string* out) {
  *out += "{{printf \"";
  out->append(static_cast<size_t>(4 * r.indent), ' ');
  *out += "%-";
  *out += std::to_string(r.width - 4 * r.indent);
  *out += "s:\" ";
  AppendQuoted(r.label, out);
  *out += "}}";
}

template <class Rows>
std::string Layout(const Rows& rows) {
  std::string out;
  out.reserve(64 * rows.size());
  for (const LayoutRow& r : rows) {
    if (r.kind == LayoutRow::kRaw) {
      out += r.label;
      continue;
    }
    if (!r.when.empty()) {
      out += "{{if ";
      out += r.when;
      out += "}}";
    }
    switch (r.kind) {
      case LayoutRow::kField:
        AppendLabel(r, &out);
        out += " {{";
        out += r.value;
        out += "}}\n";
        break;
      case LayoutRow::kHeading:
        AppendLabel(r, &out);
        out += "\n";
        break;
      default: out += "\n"; break;
    }
    if (!r.when.empty()) out += "{{end}}";
  }
  return out;
}

}  // namespace

std::string LayoutTemplate(const std::vector<LayoutRow>& rows) { return Layout(rows); }

const std::string& TemplateText::Make() const {
  auto* made = new std::string(literal_ ? literal_ : build_ ? build_() : "");
  const std::string* expected = nullptr;
  if (text_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made it first
  return *expected;
}
std::string LayoutTemplate(std::initializer_list<LayoutRow> rows) { return Layout(rows); }

}  // namespace quelby::cli::commands
