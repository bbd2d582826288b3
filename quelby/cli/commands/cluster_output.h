// Reporting of the cluster executors: results through a template of the
// cluster entity, errors and success messages in the session's format.
#pragma once

#include <ctime>
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/context.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands::output {

inline void Error(context::ExecutionContext* ec, const std::string& text) {
  utils::HandleError(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

inline void Success(context::ExecutionContext* ec, const std::string& text) {
  utils::HandleSuccessMessage(text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

template <class T>
void Print(context::ExecutionContext* ec, const T& value, const std::string& templateText) {
  utils::HandleOutput(value, "cluster", templateText, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Prints a client failure; true when there was one.
inline bool Failed(context::ExecutionContext* ec, const adapter::MaybeError& err) {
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
void Answer(context::ExecutionContext* ec, std::pair<record::Ptr<T>, adapter::MaybeError> result,
            const std::string& templateText) {
  if (Failed(ec, result.second)) return;
  Print(ec, ValueOf(result.first), templateText);
}

inline adapter::QuelbyServicer* Service(context::ExecutionContext* ec) { return ec->Ctx->QuelbyService; }

// Seconds since 1970-01-01 UTC.
inline int64_t NowSecs() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace quelby::cli::commands::output
