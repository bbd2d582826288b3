// Output of every command: results through a template or as JSON, errors
// and success messages in the session's format, tables, and the process-wide
// return code that an error report sets.
#pragma once

#include <string>
#include <vector>

#include "util/gotemplate/template.h"
#include "util/record/record.h"

namespace quelby::cli::terminal {
class CommandLine;
}

namespace quelby::cli::utils {

using terminal::CommandLine;

// 1 once HandleError ran; the dispatcher resets it before each command.
extern int ReturnCode;

// The template functions attached to every output template.
const gotemplate::FuncMap& KPrintFuncMap();

// "json": compact JSON; "prettyjson": indented JSON; else the template, run
// once on a record or once per element of a list. A rendering failure is
// reported through HandleError (nothing of the output is printed).
void HandleOutputValue(const record::TypeInfo& t, const void* obj, const std::string& templateName,
                       const std::string& templateText, const std::string& printOption, CommandLine* cmdLine);
template <class T>
void HandleOutput(const T& obj, const std::string& templateName, const std::string& templateText,
                  const std::string& printOption, CommandLine* cmdLine) {
  HandleOutputValue(*record::TypeOf<T>(), &obj, templateName, templateText, printOption, cmdLine);
}

// Sets ReturnCode to 1 and prints the error text in the session's format.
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
