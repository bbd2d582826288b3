#include "quelby/cli/utils/printer.h"

#include <errno.h>
#include <unistd.h>

#include "glog/glog.h"
#include "quelby/cli/utils/records.rec.h"
#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/utils/table_utils/table_utils.h"
#include "quelby/server/utils/records.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::utils {

int ReturnCode = 0;

namespace {

bool IsJsonFormat(const std::string& f) { return f == "json" || f == "prettyjson"; }

void PrintJson(const record::TypeInfo& t, const void* v, bool pretty, CommandLine* cmdLine, std::string* err) {
  std::string json;
  if (!record::EncodeJson(t, v, &json, err, {.printed_answer = true})) return;
  if (pretty) json = record::IndentJson(json);
  if (cmdLine) HandlePaginatedPrinting(json, cmdLine);
  else HandleSimplePrintingOnConsole(json + "\n");
}

}  // namespace

void HandleSimplePrintingOnConsole(const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(1, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += n;
  }
}

void HandlePaginatedPrinting(const std::string& text, CommandLine* cmdLine) {
  if (!cmdLine) {
    HandleSimplePrintingOnConsole(text);
    return;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  cmdLine->CmdPromptYIndex = cmdLine->PrintPage(0, cmdLine->CmdPromptYIndex + 1, lines);
}

namespace {

// One answer line from standard input: y or Y (blanks around it allowed) is
// yes; anything else, the end of input or a read error is no.
bool AskOnConsole(const std::string& question) {
  HandleSimplePrintingOnConsole(question);
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      HandleSimplePrintingOnConsole("\n");
      return false;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  std::string t = util::utils::TrimSpace(line);
  return t == "y" || t == "Y";
}

}  // namespace

bool PromptForConfirmation(CommandLine* cmdLine, const std::string& action) {
  if (cmdLine) return cmdLine->PromptForConfirmation(action);
  return AskOnConsole("Are you sure you want to " + action + "? (y/n): ");
}

bool PromptForDisclaimerAcceptance(CommandLine* cmdLine, const std::string& disclaimer) {
  if (cmdLine) return cmdLine->PromptForDisclaimerAcceptance(disclaimer);
  return AskOnConsole(disclaimer + " Do you accept? (y/n): ");
}

void PrintProgressLine(CommandLine* cmdLine, const std::string& text) {
  if (cmdLine) {
    cmdLine->PrintLineBelowPrompt(text);
    return;
  }
  // In place on a terminal; one line each elsewhere.
  HandleSimplePrintingOnConsole(::isatty(1) ? "\r" + text : text + "\n");
}

bool TemplatizeValue(const std::string& templateName, const std::string& templateText, const gotemplate::FuncMap& funcs,
                     const gotemplate::Value& value, std::string* out, std::string* err) {
  gotemplate::Template t(templateName);
  t.Funcs(funcs);
  std::string perr;
  if (!t.Parse(templateText, &perr)) {
    // An unparsed template has no body: its execution fails.
    glog::Errorf("%v", perr);
  }
  return t.Execute(out, value, err);
}

void HandleOutputValue(const record::TypeInfo& t, const void* obj, const std::string& templateName,
                       const std::string& templateText, const std::string& printOption, CommandLine* cmdLine) {
  if (IsJsonFormat(printOption)) {
    std::string err;
    PrintJson(t, obj, printOption == "prettyjson", cmdLine, &err);
    if (!err.empty()) HandleError(err, printOption, cmdLine);
    return;
  }
  std::string out;
  auto run = [&](const gotemplate::Value& v) {
    std::string err;
    if (!TemplatizeValue(templateName, templateText, KPrintFuncMap(), v, &out, &err)) {
      glog::Errorf("Error: %v while templatizing value: %v.", err, v.Text());
      HandleError(err, printOption, cmdLine);
      return false;
    }
    return true;
  };
  if (t.kind == record::Kind::kSlice) {
    size_t n = t.size(obj);
    for (size_t i = 0; i < n; ++i)
      if (!run(gotemplate::Value::Typed(t.elem, t.at(obj, i)))) return;
  } else if (t.kind == record::Kind::kRecord || (t.kind == record::Kind::kProto && !t.is_nil(obj))) {
    if (!run(gotemplate::Value::Typed(&t, obj))) return;
  } else {
    HandleError(record::GoSprintf("Unsupported type %s.", {record::KindName(t.kind)}), printOption, cmdLine);
    return;
  }
  HandlePaginatedPrinting(out, cmdLine);
}

void HandleError(const std::string& errText, const std::string& printOption, CommandLine* cmdLine) {
  ReturnCode = 1;
  if (IsJsonFormat(printOption)) {
    ErrorStruct e;
    e.Error = errText;
    std::string err;
    PrintJson(*record::TypeOf<ErrorStruct>(), &e, printOption == "prettyjson", cmdLine, &err);
    return;
  }
  HandlePaginatedPrinting("Error: " + errText + "\n", cmdLine);
}

void HandleSuccessMessage(const std::string& message, const std::string& printOption, CommandLine* cmdLine) {
  if (IsJsonFormat(printOption)) {
    server::utils::CommandSuccess s;
    s.Message = message;
    std::string err;
    PrintJson(*record::TypeOf<server::utils::CommandSuccess>(), &s, printOption == "prettyjson", cmdLine, &err);
    return;
  }
  HandlePaginatedPrinting("Success: " + message + "\n", cmdLine);
}

void TableBasedPrinting(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows,
                        CommandLine* cmdLine) {
  std::string buf;
  table_utils::Table table(&buf);
  table.SetHeader(headings);
  table.AppendBulk(rows);
  table.Render();
  HandlePaginatedPrinting(buf, cmdLine);
}

}  // namespace quelby::cli::utils
