// Output of every command: results through a template or as JSON, errors
// and success messages in the session's format, tables, and the process-wide
// return code that an error report sets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/gotemplate/template.h"
#include "util/record/record.h"
#include "util/record/visit.h"

namespace quelby::cli::terminal {
class CommandLine;
}

namespace quelby::cli::utils {

using terminal::CommandLine;

// 1 once HandleError ran; the dispatcher resets it before each command.
extern int ReturnCode;

// Whether the running command hands out secrets (its table row says so); the
// dispatcher sets it before each command and clears it after. Otherwise every
// text below a field marked secret prints as "****", in every format.
extern bool ShowsSecrets;

// The text format shows what the service sent with its control characters
// escaped as JSON writes them (\r, \u0000, \u001b, ...; DEL and the C1
// controls too), so a reply cannot overwrite lines or drive the terminal.
// Line feeds and tabs stay: answers carry multi-line texts (logs, keys,
// command output) and messages lay out their lines. Other text, backslashes
// included, is unchanged.
std::string EscapeControls(std::string_view text);

// Makes a copy of a value fit to print in the format: secrets masked (unless
// ShowsSecrets), and in the text format control characters escaped.
void PrepareShownValue(const record::TypeInfo& t, void* copy, const std::string& printOption);

// The template functions attached to every output template.
const gotemplate::FuncMap& KPrintFuncMap();

// "json": compact JSON; "prettyjson": indented JSON; else the template, run
// once on a record or once per element of a list. A rendering failure is
// reported through HandleError (nothing of the output is printed).
void HandleOutputValue(const record::TypeInfo& t, const void* obj, const std::string& templateName,
                       const std::string& templateText, const std::string& printOption, CommandLine* cmdLine);
// The value is printed from a copy made fit by PrepareShownValue.
template <class T>
void HandleOutput(const T& obj, const std::string& templateName, const std::string& templateText,
                  const std::string& printOption, CommandLine* cmdLine) {
  T shown = obj;
  PrepareShownValue(*record::TypeOf<T>(), &shown, printOption);
  HandleOutputValue(*record::TypeOf<T>(), &shown, templateName, templateText, printOption, cmdLine);
}

// Sets ReturnCode to 1 and prints the error text in the session's format
// (escaped in the text format, as the messages below and table cells).
void HandleError(const std::string& errText, const std::string& printOption, CommandLine* cmdLine);
void HandleSuccessMessage(const std::string& message, const std::string& printOption, CommandLine* cmdLine);

// Renders the template on the value; false with the error text.
bool TemplatizeValue(const std::string& templateName, const std::string& templateText, const gotemplate::FuncMap& funcs,
                     const gotemplate::Value& value, std::string* out, std::string* err);

void TableBasedPrinting(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows,
                        CommandLine* cmdLine);
// With a command line the text goes through its pager below the prompt (the
// prompt moves below it); without one, to standard output as it is.
void HandlePaginatedPrinting(const std::string& text, CommandLine* cmdLine);

// y/n questions: a key on the command line; without one a line from standard
// input (y or Y is yes; the end of input is no).
bool PromptForConfirmation(CommandLine* cmdLine, const std::string& action);
bool PromptForDisclaimerAcceptance(CommandLine* cmdLine, const std::string& disclaimer);
// A line that changes in place: below the prompt on the command line, after
// a carriage return on a terminal, else one line each time.
void PrintProgressLine(CommandLine* cmdLine, const std::string& text);
void HandleSimplePrintingOnConsole(const std::string& text);

}  // namespace quelby::cli::utils
