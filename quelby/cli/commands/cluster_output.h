// The shared output helpers of the command handlers: results through a
// template under an output key, client failures, errors and success
// messages in the session's format. Called from the command's thread.
#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace util::proto {
template <class T>
class MessagePtr;
}  // namespace util::proto

namespace quelby::cli::commands::output {

inline void Error(const context::ExecutionContext* ec, const std::string& text) {
  utils::HandleError(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

inline void Success(const context::ExecutionContext* ec, const std::string& text) {
  utils::HandleSuccessMessage(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// The refusal of a word outside a parameter's fixed set, before anything is
// sent: `Invalid what "word": it must be a, b or c.`
inline std::string UnknownWordMessage(const std::string& what, const std::string& word,
                                      std::initializer_list<const char*> allowed) {
  std::string words;
  size_t i = 0;
  for (const char* a : allowed) {
    if (i > 0) words += i + 1 == allowed.size() ? " or " : ", ";
    words += a;
    ++i;
  }
  return record::GoSprintf("Invalid %s %q: it must be %s.", {what, word, words});
}

// Ends the command with return code 1 after it printed a result that says
// the request was refused (a removal whose pre-checks failed): the result
// is the explanation, so no error text is added.
inline void Refused() { utils::ReturnCode = 1; }

// The record a shown value prints: the value itself, or each element of a
// list (through pointers).
template <class V>
struct PrintedRecord {
  using type = V;
};
template <class E>
struct PrintedRecord<record::Ptr<E>> : PrintedRecord<E> {};
template <class E>
struct PrintedRecord<record::Slice<E>> : PrintedRecord<E> {};
template <class E, class A>
struct PrintedRecord<std::vector<E, A>> : PrintedRecord<E> {};
template <class E>
struct PrintedRecord<util::proto::MessagePtr<E>> : PrintedRecord<E> {};

// A value a template of the records R prints.
template <class V, class... R>
concept PrintsWith = (std::is_same_v<typename PrintedRecord<V>::type, R> || ...);

// Prints the value through the template in the session's format: the one
// way a handler prints a value. key names the output (the template's name
// in a parse error). A value of another record than the template's does
// not compile.
template <class V, class... R>
  requires PrintsWith<V, R...>
void Show(const context::ExecutionContext* ec, const std::string& key, const V& value, const Template<R...>& t) {
  utils::HandleOutput(value, key, t.get(), ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Prints the value in a session whose format is JSON (!InText), where no
// template is used.
template <class V>
void ShowJson(const context::ExecutionContext* ec, const std::string& key, const V& value) {
  utils::HandleOutput(value, key, "", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Show under the key "cluster".
template <class V, class... R>
  requires PrintsWith<V, R...>
void Print(const context::ExecutionContext* ec, const V& value, const Template<R...>& t) {
  Show(ec, "cluster", value, t);
}

// The session prints in a text format (a template), not JSON.
inline bool InText(const context::ExecutionContext* ec) { return !utils::IsJsonFormat(ec->Ctx->PrintFormat); }

// A list read from a reply one element at a time, printed as Show prints
// the whole list (text formats; see utils::HandleOutputList).
template <class E, class... R>
  requires PrintsWith<E, R...>
void ShowEach(const context::ExecutionContext* ec, const std::string& key, record::JsonListReader& list,
              const Template<R...>& t) {
  utils::HandleOutputList<E>(list, key, t.get(), ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Prints a client failure; true when there was one.
inline bool Failed(const context::ExecutionContext* ec, const adapter::MaybeError& err) {
  if (!err) return false;
  Error(ec, err->Message);
  return true;
}

// The record of an answer; an empty one for an answer of JSON null.
template <class T>
T ValueOf(const record::Ptr<T>& p) {
  return p ? *p : T{};
}

// Prints the answer of a client call through the template, or its failure.
template <class T, class... R>
  requires PrintsWith<T, R...>
void Answer(const context::ExecutionContext* ec, std::pair<record::Ptr<T>, adapter::MaybeError> result,
            const Template<R...>& t, const std::string& key = "cluster") {
  if (Failed(ec, result.second)) return;
  Show(ec, key, ValueOf(result.first), t);
}

inline adapter::QuelbyServicer* Service(const context::ExecutionContext* ec) { return ec->Ctx->QuelbyService; }

// Seconds since 1970-01-01 UTC.
inline int64_t NowSecs() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace quelby::cli::commands::output
