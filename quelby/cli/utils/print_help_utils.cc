/*
 * Builds the help texts from the command model as plain strings and prints them through the pager.
 * The text builders call nothing that prints, but their result depends on
 * KIncludeHiddenCommandsInHelp, which filters entities, operations and parameters alike. The
 * Print* functions share one path: ask the gate, set that switch, build the text, print it.
 */
#include "quelby/cli/utils/print_help_utils.h"

#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace quelby::cli::utils {
namespace {

// A function-local static exists from its first use on, so a gate can be set even while other
// globals are still being initialised.
ShouldPrintHelpFuncType& Gate() {
  static ShouldPrintHelpFuncType f;
  return f;
}

constexpr char kHiddenMarker[] = " {{This is a hidden parameter.}}";

std::string Marker(bool hidden) { return hidden ? kHiddenMarker : ""; }

// Asks the gate, sets the hidden switch, then makes and prints the text.
void Print(bool showHidden, terminal::CommandLine* cmdLine, std::string (*make)(const void*), const void* obj) {
  // With no gate set the help is printed; a gate that returns false leaves the hidden switch
  // untouched too.
  if (Gate() && !Gate()()) return;
  // Has to come before make(obj), whose text builders read the switch. It is not put back
  // afterwards, so it also governs direct calls of the builders until the next printing.
  KIncludeHiddenCommandsInHelp = showHidden;
  HandlePaginatedPrinting(make(obj), cmdLine);
}

}  // namespace

bool KIncludeHiddenCommandsInHelp = false;

void SetShouldPrintHelpFunc(ShouldPrintHelpFuncType f) { Gate() = std::move(f); }

bool IncludeHiddenCommandsInHelp(bool hidden) { return KIncludeHiddenCommandsInHelp || !hidden; }

std::string JoinFullNameWithShortName(const std::string& fullName, const std::string& shortName) {
  std::string name = shortName.empty() ? fullName : fullName + ", " + shortName;
  // The padding only fills up, it never cuts: a name of 10 characters gives 4 + 40 columns, one of
  // 45 gives 49 and pushes the help message to the right.
  return record::GoSprintf("%s%-40s", {"    ", name});
}

std::string TopLevelHelpText(const context::EntityMap& entities) {
  std::string s = "  Available entity commands:\n\n";
  for (const auto& [name, e] : entities) {
    if (!IncludeHiddenCommandsInHelp(e.Hidden)) continue;
    s += JoinFullNameWithShortName(e.Name, e.ShortName) + e.HelpMessage + Marker(e.Hidden) + "\n";
  }
  s += "\n  Type \"help\" after an entity name for the list of operations for that entity.\n\n";
  return s;
}

std::string EntityHelpText(const context::Entity& e) {
  // A hidden entity gives an empty text rather than an error, unless the switch is on.
  if (!IncludeHiddenCommandsInHelp(e.Hidden)) return "";
  std::string s = "  Available operations for the entity \"" + e.Name + "\":\n\n";
  for (const auto& [key, op] : e.Ops) {
    if (!IncludeHiddenCommandsInHelp(op.Hidden)) continue;
    // The joined name is at least 44 wide, so padding to 50 adds six blanks for names up to 40 and
    // takes up a longer name's excess until 50 is reached.
    s += record::GoSprintf("%-50s", {JoinFullNameWithShortName(op.Name, op.ShortName)}) + " " + op.HelpMessage +
         Marker(op.Hidden) + "\n";
  }
  s += "\n  Type \"help\" after \"" + e.Name +
       " <operation>\" for the list of parameters for that operation.\n\n";
  return s;
}

std::string OperationHelpText(const context::Operation& op) {
  if (!IncludeHiddenCommandsInHelp(op.Hidden)) return "";
  std::string s = "  DESCRIPTION\n    " + op.HelpMessage + "\n\n";
  if (!op.Params.empty()) {
    s += "  PARAMS\n";
    for (const auto& [name, p] : op.Params) {
      if (!IncludeHiddenCommandsInHelp(p.Hidden)) continue;
      s += "    " + record::GoSprintf("%-30s%-20s", {p.Name, context::String(p.Type)}) + " " +
           (p.IsRequired ? "  required  " : "  optional  ") + p.HelpMessage + Marker(p.Hidden) + " \n";
    }
  } else {
    s += "  No parameters required to run this operation.\n";
  }
  if (!op.Rules.empty()) {
    s += "\n  RULES\n";
    for (const auto& r : op.Rules) s += "    " + r.String() + "\n";
  }
  return s + "\n";
}

void PrintTopLevelHelp(const context::EntityMap& entities, bool showHidden, terminal::CommandLine* cmdLine) {
  // The lambda captures nothing, so it converts to the plain function pointer Print takes. Its
  // cast must name the type of the object passed beside it, as the compiler cannot check it
  // through const void*.
  Print(showHidden, cmdLine,
        [](const void* p) { return TopLevelHelpText(*static_cast<const context::EntityMap*>(p)); }, &entities);
}
void PrintEntityHelp(const context::Entity& entity, bool showHidden, terminal::CommandLine* cmdLine) {
  Print(showHidden, cmdLine, [](const void* p) { return EntityHelpText(*static_cast<const context::Entity*>(p)); },
        &entity);
}
void PrintOperationHelp(const context::Operation& op, bool showHidden, terminal::CommandLine* cmdLine) {
  Print(showHidden, cmdLine,
        [](const void* p) { return OperationHelpText(*static_cast<const context::Operation*>(p)); }, &op);
}

}  // namespace quelby::cli::utils
