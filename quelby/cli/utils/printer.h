// Output of every command: results through a template or as JSON, errors
// and success messages in the session's format, tables, and the process-wide
// return code that an error report sets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/gotemplate/template.h"
#include "util/record/json.h"
#include "util/record/record.h"
#include "util/record/visit.h"

namespace quelby::cli::terminal {
class CommandLine;
}

namespace quelby::cli::utils {

using terminal::CommandLine;

// 1 once HandleError ran; the dispatcher resets it before each command.
extern int ReturnCode;
// Set when a write to standard output failed (see HandleSimplePrintingOnConsole);
// only cleared by its readers, for output that HandleError does not fail (help).
extern bool OutputLost;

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

// Makes a copy of a value fit to print in the format, in place: secrets
// masked (unless ShowsSecrets), and in the text format control characters
// escaped. Message-schema values are changed through protobuf reflection.
void PrepareShownValue(const record::TypeInfo& t, void* copy, const std::string& printOption);
// Whether PrepareShownValue would change anything in the value (a value
// holding a message always counts as changed); reads it only.
bool NeedsShownCopy(const record::TypeInfo& t, const void* value, const std::string& printOption);

// "json" and "prettyjson".
bool IsJsonFormat(const std::string& printOption);

// The template functions attached to every output template.
const gotemplate::FuncMap& KPrintFuncMap();

// The template parsed from the text with KPrintFuncMap, once per process for
// each name and text; later calls give the same template. A text that does
// not parse is logged once and gives a template whose execution fails.
// Any thread.
const gotemplate::Template& ParsedOutputTemplate(const std::string& templateName, const std::string& templateText);

// "json": compact JSON; "prettyjson": indented JSON; else the template, run
// once on a record or once per element of a list. A rendering failure is
// reported through HandleError (nothing of the output is printed). Prints
// the value as given: commands call HandleOutput, which masks and escapes.
void HandleOutputValue(const record::TypeInfo& t, const void* obj, const std::string& templateName,
                       const std::string& templateText, const std::string& printOption, CommandLine* cmdLine);
// The template run on each of n elements of type elem, in order; element(i)
// gives the i-th (valid until the next call). Text formats only. Where
// element(i) gives null the list stops: nothing is printed and no error
// reported, also when an earlier element's rendering failed (the rest are
// asked for first, so such a failure is reported only when every element
// came).
void HandleOutputElements(const record::TypeInfo& elem, size_t n, const std::function<const void*(size_t)>& element,
                          const std::string& templateName, const std::string& templateText,
                          const std::string& printOption, CommandLine* cmdLine);

namespace internal {
template <class T>
struct IsSlice : std::false_type {};
template <class E>
struct IsSlice<record::Slice<E>> : std::true_type {};
}  // namespace internal

// The value is printed as PrepareShownValue makes it: from a copy where
// that changes something. A list in a text format is copied one element at
// a time, so printing a long list does not hold it twice.
template <class T>
void HandleOutput(const T& obj, const std::string& templateName, const std::string& templateText,
                  const std::string& printOption, CommandLine* cmdLine) {
  const record::TypeInfo& t = *record::TypeOf<T>();
  if constexpr (internal::IsSlice<T>::value) {
    if (t.kind == record::Kind::kSlice && !IsJsonFormat(printOption)) {
      using E = typename T::value_type;
      const record::TypeInfo& et = *record::TypeOf<E>();
      std::optional<E> shown;
      HandleOutputElements(
          et, obj.size(),
          [&](size_t i) -> const void* {
            if (!NeedsShownCopy(et, &obj[i], printOption)) return &obj[i];
            shown = obj[i];
            PrepareShownValue(et, &*shown, printOption);
            return &*shown;
          },
          templateName, templateText, printOption, cmdLine);
      return;
    }
  }
  if (!NeedsShownCopy(t, &obj, printOption)) {
    HandleOutputValue(t, &obj, templateName, templateText, printOption, cmdLine);
    return;
  }
  T shown = obj;
  PrepareShownValue(t, &shown, printOption);
  HandleOutputValue(t, &shown, templateName, templateText, printOption, cmdLine);
}

// A list of E read from a reply one element at a time, in a text format:
// the text HandleOutput prints for the whole list, with one element held
// at a time. An element that does not decode stops it with nothing printed
// and no error reported: the reader's failure is the caller's to report,
// ahead of any rendering failure, as when the list is decoded first.
template <class E>
void HandleOutputList(record::JsonListReader& list, const std::string& templateName, const std::string& templateText,
                      const std::string& printOption, CommandLine* cmdLine) {
  const record::TypeInfo& et = *record::TypeOf<E>();
  std::optional<E> shown;
  HandleOutputElements(
      et, list.size(),
      [&](size_t) -> const void* {
        const void* e = list.Next();
        if (!e || !NeedsShownCopy(et, e, printOption)) return e;
        shown = *static_cast<const E*>(e);
        PrepareShownValue(et, &*shown, printOption);
        return &*shown;
      },
      templateName, templateText, printOption, cmdLine);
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
// Writes the text to standard output; a write that fails sets ReturnCode
// to 1, so a command whose output was lost does not end as a success.
void HandleSimplePrintingOnConsole(const std::string& text);

}  // namespace quelby::cli::utils
