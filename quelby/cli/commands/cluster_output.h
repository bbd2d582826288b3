// The shared output helpers of the command handlers: results through a
// template under an output key, client failures, errors and success
// messages in the session's format. Called from the command's thread.
#pragma once

#include <ctime>
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands::output {

inline void Error(const context::ExecutionContext* ec, const std::string& text) {
  utils::HandleError(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

inline void Success(const context::ExecutionContext* ec, const std::string& text) {
  utils::HandleSuccessMessage(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Prints the value through the template in the session's format: the one
// way a handler prints a value. key names the output (the template's name
// in a parse error).
template <class T>
void Show(const context::ExecutionContext* ec, const std::string& key, const T& value,
          const std::string& templateText) {
  utils::HandleOutput(value, key, templateText, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Show under the key "cluster".
template <class T>
void Print(const context::ExecutionContext* ec, const T& value, const std::string& templateText) {
  Show(ec, "cluster", value, templateText);
}

// The session prints in a text format (a template), not JSON.
inline bool InText(const context::ExecutionContext* ec) { return !utils::IsJsonFormat(ec->Ctx->PrintFormat); }

// A list read from a reply one element at a time, printed as Show prints
// the whole list (text formats; see utils::HandleOutputList).
template <class E>
void ShowEach(const context::ExecutionContext* ec, const std::string& key, record::JsonListReader& list,
              const std::string& templateText) {
  utils::HandleOutputList<E>(list, key, templateText, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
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
template <class T>
void Answer(const context::ExecutionContext* ec, std::pair<record::Ptr<T>, adapter::MaybeError> result,
            const std::string& templateText, const std::string& key = "cluster") {
  if (Failed(ec, result.second)) return;
  Show(ec, key, ValueOf(result.first), templateText);
}

inline adapter::QuelbyServicer* Service(const context::ExecutionContext* ec) { return ec->Ctx->QuelbyService; }

// Seconds since 1970-01-01 UTC.
inline int64_t NowSecs() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace quelby::cli::commands::output
