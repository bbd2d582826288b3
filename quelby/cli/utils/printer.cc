/*
 * Turns command results, errors and messages into JSON, template text or tables and sends them to
 * the shell's pager or, without a CommandLine, to standard output. Values go through
 * HandleOutputValue, which picks the form by print option and kind; nearly all text then ends in
 * HandlePaginatedPrinting. Masking secrets and escaping control characters in a value is a
 * separate step on a copy: NeedsShownCopy tells whether it is needed and PrepareShownValue does
 * it, and HandleOutputValue calls neither. Failures are collected in the global ReturnCode, which
 * nothing here sets back to 0.
 */
#include "quelby/cli/utils/printer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <google/protobuf/message.h>

#include "glog/glog.h"
#include "quelby/cli/utils/records.rec.h"
#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/terminal/stop_signals.h"
#include "quelby/cli/utils/table_utils/table_utils.h"
#include "quelby/server/utils/records.rec.h"
#include "util/proto/names.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::utils {

int ReturnCode = 0;
// Set along with ReturnCode when a write to standard output fails, which tells lost output from a
// command that reported an error.
bool OutputLost = false;
// While false, secret texts are replaced by kMask. Both the preparing and the checking code read
// it, so it should not change between the two.
bool ShowsSecrets = false;

bool IsJsonFormat(const std::string& f) { return f == "json" || f == "prettyjson"; }

namespace {

void PrintJson(const record::TypeInfo& t, const void* v, bool pretty, CommandLine* cmdLine, std::string* err) {
  std::string json;
  // On failure nothing is printed and the reason is left in *err; reporting it is up to the
  // caller.
  if (!record::EncodeJson(t, v, &json, err, {.printed_answer = true})) return;
  if (pretty) json = record::IndentJson(json);
  // The pager splits text at newlines, so a closing one would show as an extra empty line; only
  // the console form adds it.
  if (cmdLine) HandlePaginatedPrinting(json, cmdLine);
  else HandleSimplePrintingOnConsole(json + "\n");
}

constexpr char kMask[] = "****";

void AppendUnicodeEscape(std::string* out, unsigned c) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\u00";
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// The shown form of one text: masked when secret, escaped in text formats;
// false when it stays as it is.
bool ShownText(const std::string& v, bool secret, bool escape, std::string* out) {
  if (secret && !ShowsSecrets) {
    // An empty secret stays visibly empty, and one already masked counts as unchanged, so
    // preparing a text twice does no harm.
    if (v.empty() || v == kMask) return false;
    *out = kMask;
    return true;
  }
  if (!escape) return false;
  *out = EscapeControls(v);
  return *out != v;
}

// Whether EscapeControls changes the text.
bool HasControls(std::string_view text) {
  // Has to find exactly what EscapeControls rewrites, carriage return included; otherwise
  // NeedsShownCopy would let a value through unescaped.
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte such as 0xc2 is negative and would not match the comparisons
    // below without the cast.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

// A message of a message schema: texts of the fields it has set, at any
// depth (map keys stay), masked where the schema marks them secret.
void PrepareMessage(google::protobuf::Message* m, bool secret, bool escape) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only fields that are set, so the MutableMessage call below does not create submessages
  // that were absent.
  r->ListFields(*m, &fields);
  for (const FieldDescriptor* f : fields) {
    // Secrecy is inherited: below a secret field every text at any depth is masked, whether marked
    // itself or not.
    const bool s = secret || util::proto::IsSecret(f);
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      // Bytes fields share the C++ string type but may hold arbitrary binary data, so they are
      // masked when secret and never escaped.
      const bool esc = escape && f->type() == FieldDescriptor::TYPE_STRING;
      std::string shown;
      if (!f->is_repeated()) {
        if (ShownText(r->GetString(*m, f), s, esc, &shown)) r->SetString(m, f, shown);
        continue;
      }
      for (int i = 0, n = r->FieldSize(*m, f); i < n; ++i)
        if (ShownText(r->GetRepeatedString(*m, f, i), s, esc, &shown)) r->SetRepeatedString(m, f, i, shown);
      continue;
    }
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!f->is_repeated()) {
      PrepareMessage(r->MutableMessage(m, f), s, escape);
      continue;
    }
    for (int i = 0, n = r->FieldSize(*m, f); i < n; ++i) {
      google::protobuf::Message* e = r->MutableRepeatedMessage(m, f, i);
      // Map fields are repeated entry messages in reflection. An ordinary element is walked whole,
      // while an entry must not be, or its key would be changed too.
      if (!f->is_map()) {
        PrepareMessage(e, s, escape);
        continue;
      }
      // A map entry: only its value.
      const FieldDescriptor* value = e->GetDescriptor()->map_value();
      const google::protobuf::Reflection* er = e->GetReflection();
      std::string shown;
      if (value->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        if (ShownText(er->GetString(*e, value), s, escape && value->type() == FieldDescriptor::TYPE_STRING, &shown))
          er->SetString(e, value, shown);
      } else if (value->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && er->HasField(*e, value)) {
        PrepareMessage(er->MutableMessage(e, value), s, escape);
      }
    }
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F (the C1 controls) are C2 80..C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) {
        AppendUnicodeEscape(&out, n);
        // Skips the second byte, which is already covered by the escape.
        ++i;
        continue;
      }
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
    } else if (c == '\r') {
      out += "\\r";
    } else {
      AppendUnicodeEscape(&out, c);
    }
  }
  return out;
}

// Changes the value in place, so the caller passes a copy it may alter. JSON formats get masking
// only, text formats get escaping as well.
void PrepareShownValue(const record::TypeInfo& t, void* copy, const std::string& printOption) {
  const bool escape = !IsJsonFormat(printOption);
  record::VisitTexts(
      t, copy,
      [escape](std::string* s, record::TextKind kind, bool secret) {
        std::string shown;
        // Only string texts are escaped. A secret held as JSON text gets its mask in quotes below,
        // so that it remains a valid JSON value.
        if (!ShownText(*s, secret, escape && kind == record::TextKind::kString, &shown)) return;
        *s = secret && kind == record::TextKind::kJson ? "\"****\"" : shown;
      },
      [escape](void* message, bool secret) {
        PrepareMessage(static_cast<google::protobuf::Message*>(message), secret, escape);
      });
}

// Spares the caller a copy when preparing would change nothing. A message reached by the visitor
// counts as a change without being searched, so the answer can be a needless yes.
bool NeedsShownCopy(const record::TypeInfo& t, const void* value, const std::string& printOption) {
  const bool escape = !IsJsonFormat(printOption);
  bool changes = false;
  // The visitors only read: the value is not changed.
  record::VisitTexts(
      t, const_cast<void*>(value),
      [escape, &changes](std::string* s, record::TextKind kind, bool secret) {
        // The visit cannot be stopped early; once a change is found the remaining texts are passed
        // over, which also keeps a later one from resetting the result.
        if (changes) return;
        if (secret && !ShowsSecrets) changes = !s->empty() && *s != kMask;
        else changes = escape && kind == record::TextKind::kString && HasControls(*s);
      },
      [&changes](void*, bool) { changes = true; });
  return changes;
}

void HandleSimplePrintingOnConsole(const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    // A write may take only part of the text, for instance on a pipe, so the loop goes on from off
    // until all is out.
    ssize_t n = ::write(1, text.data() + off, text.size() - off);
    // Interrupted before anything was written: the same piece is tried again, also after a stop
    // signal.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Output lost (standard output closed, a full disk) fails the command.
      ReturnCode = 1;
      OutputLost = true;
      break;
    }
    off += n;
  }
}

void HandlePaginatedPrinting(const std::string& text, CommandLine* cmdLine) {
  if (!cmdLine) {
    HandleSimplePrintingOnConsole(text);
    return;
  }
  // Splits at each newline and keeps empty pieces: "a\nb\n" gives "a", "b" and "", and an empty
  // text gives one empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Output starts one row below the prompt's row, and the row PrintPage returns becomes the new
  // prompt row, so successive outputs follow each other.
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
    // Reads one byte at a time so that nothing after the newline is taken from later readers of
    // standard input. A stop already requested counts as end of input.
    ssize_t n = terminal::StopRequested() ? 0 : terminal::ReadUnlessStopped(0, &c, 1);
    // A stop during the wait also arrives as EINTR; the next round then sees StopRequested() and
    // answers no instead of waiting again.
    if (n < 0 && errno == EINTR) continue;
    // Whatever was typed before the end is dropped: a "y" without its newline is still a no.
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

// Parses the template anew on each call, with the caller's own functions. A parse error is only
// logged here; the caller learns of it from the failed execution.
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

// Keeps each template parsed for the life of the process. Entries are never removed or replaced,
// so the returned reference stays valid after the lock is released. The text is part of the key,
// so one name used with two texts gives two templates.
const gotemplate::Template& ParsedOutputTemplate(const std::string& templateName, const std::string& templateText) {
  static std::mutex mu;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<gotemplate::Template>, std::less<>> parsed;
  // Held during parsing as well, so two threads asking for the same new template do not both parse
  // it.
  std::lock_guard<std::mutex> lock(mu);
  auto key = std::make_pair(templateName, templateText);
  auto it = parsed.find(key);
  if (it != parsed.end()) return *it->second;
  auto t = std::make_unique<gotemplate::Template>(templateName);
  t->SharedFuncs(&KPrintFuncMap());
  std::string perr;
  if (!t->Parse(templateText, &perr)) {
    // An unparsed template has no body: its execution fails.
    glog::Errorf("%v", perr);
  }
  // A template that failed to parse is stored too, so its parse error is logged once and not at
  // every use.
  return *parsed.emplace(std::move(key), std::move(t)).first->second;
}

namespace {

// 256 MiB, the limit on the extra room reserved for a list. With 11 elements and a first one of
// 1000 bytes, 1000 * 10 / 2 * 3 = 15000 bytes more are asked for, well below it.
constexpr size_t kMaxOutputRoom = size_t{256} << 20;

// Runs the template on a value, appending to *out; false once the failure
// is reported.
void ReportRenderFailure(const std::string& err, const std::string& shown, const std::string& printOption,
                         CommandLine* cmdLine) {
  glog::Errorf("Error: %v while templatizing value: %v.", err, shown);
  HandleError(err, printOption, cmdLine);
}

bool RenderShown(const gotemplate::Template& tmpl, const gotemplate::Value& v, const std::string& printOption,
                 CommandLine* cmdLine, std::string* out) {
  std::string err;
  if (tmpl.Execute(out, v, &err)) return true;
  // Logs and prints the error, so a caller that gets false just returns and leaves the partial
  // text in *out unprinted.
  ReportRenderFailure(err, v.Text(), printOption, cmdLine);
  return false;
}

}  // namespace

void HandleOutputValue(const record::TypeInfo& t, const void* obj, const std::string& templateName,
                       const std::string& templateText, const std::string& printOption, CommandLine* cmdLine) {
  // JSON comes first because the encoder takes the whole value, slices included, and needs no
  // template.
  if (IsJsonFormat(printOption)) {
    std::string err;
    PrintJson(t, obj, printOption == "prettyjson", cmdLine, &err);
    // The report uses the same print option, so a reader of JSON output gets the error as JSON as
    // well.
    if (!err.empty()) HandleError(err, printOption, cmdLine);
    return;
  }
  if (t.kind == record::Kind::kSlice) {
    HandleOutputElements(
        *t.elem, t.size(obj), [&](size_t i) { return t.at(obj, i); }, templateName, templateText, printOption,
        cmdLine);
    return;
  }
  // Only records and non-nil messages can be rendered; a nil message is refused here, before the
  // template could reach into it.
  if (t.kind != record::Kind::kRecord && (t.kind != record::Kind::kProto || t.is_nil(obj))) {
    HandleError(record::GoSprintf("Unsupported type %s.", {record::KindName(t.kind)}), printOption, cmdLine);
    return;
  }
  std::string out;
  if (!RenderShown(ParsedOutputTemplate(templateName, templateText), gotemplate::Value::Typed(&t, obj), printOption,
                   cmdLine, &out))
    return;
  HandlePaginatedPrinting(out, cmdLine);
}

// Collects the text of all elements before printing, so a list is shown whole or not at all. With
// n of 0 the loop is skipped and an empty text is printed.
void HandleOutputElements(const record::TypeInfo& elem, size_t n, const std::function<const void*(size_t)>& element,
                          const std::string& templateName, const std::string& templateText,
                          const std::string& printOption, CommandLine* cmdLine) {
  const gotemplate::Template& tmpl = ParsedOutputTemplate(templateName, templateText);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const void* e = element(i);
    // A null element ends the call silently: the text rendered so far is dropped and ReturnCode is
    // not touched here.
    if (!e) return;
    std::string err;
    const gotemplate::Value v = gotemplate::Value::Typed(&elem, e);
    if (!tmpl.Execute(&out, v, &err)) {
      // Taken before element is called again, so the report does not rely on e staying valid
      // through those calls.
      const std::string shown = v.Text();
      // The remaining elements are still fetched after a failed rendering, because a null among
      // them takes precedence and suppresses the report.
      for (size_t k = i + 1; k < n; ++k) {
        if (!element(k)) return;
      }
      ReportRenderFailure(err, shown, printOption, cmdLine);
      return;
    }
    // Room for the rest at half again the first element's size (up to
    // kMaxOutputRoom), so a long list is not copied while it grows; room
    // never written costs address space only.
    if (i == 0 && n > 1) out.reserve(out.size() + std::min(kMaxOutputRoom, out.size() * (n - 1) / 2 * 3));
  }
  HandlePaginatedPrinting(out, cmdLine);
}

void HandleError(const std::string& errText, const std::string& printOption, CommandLine* cmdLine) {
  // Set before printing, so the command counts as failed whatever becomes of the message.
  ReturnCode = 1;
  if (IsJsonFormat(printOption)) {
    ErrorStruct e;
    e.Error = errText;
    std::string err;
    // A failure to encode the error itself is ignored; passing it to HandleError again could
    // recurse without end.
    PrintJson(*record::TypeOf<ErrorStruct>(), &e, printOption == "prettyjson", cmdLine, &err);
    return;
  }
  HandlePaginatedPrinting("Error: " + EscapeControls(errText) + "\n", cmdLine);
}

// Leaves ReturnCode alone, though it can still become 1 if the message cannot be written. As with
// errors, only the text form goes through EscapeControls.
void HandleSuccessMessage(const std::string& message, const std::string& printOption, CommandLine* cmdLine) {
  if (IsJsonFormat(printOption)) {
    server::utils::CommandSuccess s;
    s.Message = message;
    std::string err;
    PrintJson(*record::TypeOf<server::utils::CommandSuccess>(), &s, printOption == "prettyjson", cmdLine, &err);
    return;
  }
  HandlePaginatedPrinting("Success: " + EscapeControls(message) + "\n", cmdLine);
}

void TableBasedPrinting(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows,
                        CommandLine* cmdLine) {
  std::string buf;
  table_utils::Table table(&buf);
  std::vector<std::string> shownHeadings;
  // Headings and cells are escaped before the table sees them, so it is laid out from the text
  // shown: one ESC byte takes six characters once escaped.
  for (const std::string& h : headings) shownHeadings.push_back(EscapeControls(h));
  std::vector<std::vector<std::string>> shownRows;
  shownRows.reserve(rows.size());
  for (const auto& row : rows) {
    auto& shown = shownRows.emplace_back();
    for (const std::string& cell : row) shown.push_back(EscapeControls(cell));
  }
  table.SetHeader(shownHeadings);
  table.AppendBulk(shownRows);
  // Renders into buf, the string given to the table above, so buf may be read only after this
  // call.
  table.Render();
  HandlePaginatedPrinting(buf, cmdLine);
}

}  // namespace quelby::cli::utils
