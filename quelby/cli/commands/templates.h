// The output templates of the commands (one row each: template_rows.inc),
// the catalogue read from the rows, the line conventions as one function,
// and the tables the handlers and the dispatcher consult.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quelby/cli/context/context.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// ---- Line conventions ---------------------------------------------------------

// One line of a template given line by line. A field line is the label
// padded to its width (never cut) and a colon, one blank, the value and a
// line end; an indent of one or two levels puts four or eight blanks in
// front and takes them off the width, so the colon stays in its column.
struct LayoutRow {
  enum Kind {
    kField,    // label and value
    kHeading,  // label and colon, nothing after it
    kEmpty,    // an empty line
    kRaw,      // template text as it is (label holds it)
  };
  Kind kind = kField;
  std::string label;
  std::string value;  // the action's pipeline (".Key", "stringSlices .Subnets")
  std::string when;   // the pipeline that must be true for the line; empty: always
  int indent = 0;
  int width = 30;
};

LayoutRow Field(std::string label, std::string value, std::string when = "", int indent = 0, int width = 30);
LayoutRow Heading(std::string label, std::string when = "", int indent = 0, int width = 30);
LayoutRow EmptyLine();
LayoutRow Raw(std::string text);

// The template text of the rows, in order.
std::string LayoutTemplate(const std::vector<LayoutRow>& rows);
std::string LayoutTemplate(std::initializer_list<LayoutRow> rows);

// ---- Template texts -----------------------------------------------------------

// A template's text, made on its first use: a literal, or what a function
// builds (layout rows, composites). Constant-initialised, so defining one
// costs the program's start nothing.
//   const TemplateText KFoo = R"(...)";
//   const TemplateText KBar{[] { return LayoutTemplate({Field("NAME", ".Name")}); }};
class TemplateText {
 public:
  constexpr TemplateText() = default;  // empty
  constexpr TemplateText(const char* literal) : literal_(literal) {}
  constexpr explicit TemplateText(std::string (*build)()) : build_(build) {}
  TemplateText(const TemplateText&) = delete;
  TemplateText& operator=(const TemplateText&) = delete;

  const std::string& get() const {
    const std::string* t = text_.load(std::memory_order_acquire);
    return t ? *t : Make();
  }
  operator const std::string&() const { return get(); }
  bool empty() const { return get().empty(); }

  // Hidden friends: found only where a TemplateText is an operand, so a
  // name compared with a view never becomes a template text of its own
  // (one made and never freed).
  friend bool operator==(const TemplateText& a, std::string_view b) { return a.get() == b; }
  friend std::ostream& operator<<(std::ostream& os, const TemplateText& t) { return os << t.get(); }
  friend std::string operator+(const TemplateText& a, const std::string& b) { return a.get() + b; }
  friend std::string operator+(const std::string& a, const TemplateText& b) { return a + b.get(); }

 private:
  const std::string& Make() const;

  const char* literal_ = nullptr;
  std::string (*build_)() = nullptr;
  mutable std::atomic<const std::string*> text_{nullptr};  // never freed
};

// A template that prints records of the types R (each element of a list
// result): output::Show takes only one of them, or a list of one, with it,
// so a value shown with another record's template does not compile. The
// types need only be declared.
template <class... R>
class Template : public TemplateText {
 public:
  using TemplateText::TemplateText;
};

// ---- The catalogue ------------------------------------------------------------

enum class TemplateKind {
  kFixed,      // its own text, printed by handlers
  kComposite,  // joined at start from fragments and fixed pieces
  kFragment,   // printed by no handler, only inside others
};

struct TemplateEntry {
  std::string name;
  TemplateKind kind;
  const TemplateText* text;
  // The records it prints (each element of a list result); none for a
  // fragment of no record of its own. A message prints through protobuf
  // reflection and is left out.
  std::vector<const record::TypeInfo* (*)()> types;
};

// Every template, built on first use.
const std::vector<TemplateEntry>& TemplateCatalogue();
const TemplateEntry* FindTemplate(std::string_view name);

// One piece of a composite: a fixed text (fragment null) or another
// template's text and name. A null text is a fixed piece that the
// composite's commands bring; until then the composite has no text.
struct CompositePiece {
  const TemplateText* text = nullptr;
  const char* fragment = nullptr;
};
struct CompositeTemplate {
  const char* name;
  const TemplateText* text;
  std::vector<CompositePiece> pieces;
};
// The composites in the order they are joined.
const std::vector<CompositeTemplate>& CompositeTable();

// The SNMP user block of KSnmpConfigTemplate for one of its user fields
// ("ReadUser", "WriteUser", "TrapUser"); it needs $ver bound to the version.
std::string generateSnmpUserTemplate(const std::string& field);

// ---- Tables -------------------------------------------------------------------

// The output formats set-option accepts (compared in lower case).
const std::set<std::string>& kOutputFormatMap();
extern const char* const kGlogFlagsErrorMessage;
// Service flags that only a service start argument may set, each to the
// message refusing an update.
const std::map<std::string, std::string>& kImmutableGFlags();
// The parameters of active-directory add-ca-path and remove-ca-path.
const std::map<std::string, context::Param>& caPathParams();
// The longest support channel, in hours.
constexpr int32_t K30DaysInHours = 720;

// ---- Start-up checks ----------------------------------------------------------

// Parses the templates the program checks at start (the disk templates only
// in a "qa" build); the first that does not parse ends the program.
void CheckTemplatesAtStart();
// The names of the templates CheckTemplatesAtStart parses.
std::vector<std::string> TemplatesCheckedAtStart(bool qaBuild);
// Parses the text with the print function map; a failure ends the program.
void ParseTemplateOrDie(const std::string& name, const std::string& text);
// Parses the texts, in order, into one template named "test" with the print
// function map (the disk templates of a "qa" build); the first that fails
// ends the program.
void ParseIntoTestTemplateOrDie(const std::vector<const std::string*>& texts);

}  // namespace quelby::cli::commands

// The handles, one per row of template_rows.inc (generated from the rows).
#include "quelby/cli/commands/template_names.h"
