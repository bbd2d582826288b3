/*
 * Translates operation error codes to names and back, and builds, classifies and wraps the records
 * that carry them. Both directions look names up in the one table behind Info(). The JSON writer
 * is built on ToString, which reports unnamed codes as errors, while String always yields some
 * text.
 */
#include "pellix/server/common/op_error.h"

#include <utility>

#include "pellix/server/common/op_error.rec.h"
#include "util/record/record.h"

namespace pellix::server::common {

namespace {

const record::EnumInfo& Info() { return EnumInfoFor(OpErrorCode{}); }

}  // namespace

std::string ToString(OpErrorCode code, std::string* err) {
  // Cleared first because WriteOpErrorCode takes an empty err as success.
  err->clear();
  if (auto name = Info().NameOf(static_cast<int64_t>(code))) return std::string(*name);
  *err = "Invalid error code: " + std::to_string(static_cast<int64_t>(code));
  return "";
}

std::string String(OpErrorCode code) {
  auto v = static_cast<int64_t>(code);
  // Code 30 has a name but lies above the bound, so it prints as "OpErrorCode(30)"; -1 passes the
  // bound and fails the lookup.
  if (v <= static_cast<int64_t>(OpErrorCode::KSuccessWithWarning)) {
    if (auto name = Info().NameOf(v)) return std::string(*name);
  }
  return "OpErrorCode(" + std::to_string(v) + ")";
}

bool IsRetriableError(const OpError& e) {
  switch (e.Code) {
    case OpErrorCode::KNoError:
    case OpErrorCode::KTimedoutError:
    case OpErrorCode::KInternalError:
    case OpErrorCode::KOpRunningError:
    case OpErrorCode::KRetryError:
    case OpErrorCode::KNodeNotReachable:
      return true;
    default:
      return false;
  }
}

OpError NewOpError(OpErrorCode code, std::string message) { return OpError{code, std::move(message)}; }

std::string Error(const OpError& e) { return e.Message; }

util::errors::Error AsError(const OpError& e) { return util::errors::Error::WithValue(e.Message, e); }

const OpError& KOpErrorRequestTimeout() {
  // Built once, on the first call, even with several threads; callers share one address.
  static const OpError e = NewOpError(OpErrorCode::KTimedoutError, "Request timed out.");
  return e;
}

bool ReadOpErrorCode(std::string_view raw, int64_t* v, std::string* err) {
  // raw stays whole for the error message, which shows the quotes as received.
  std::string_view s = raw;
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  if (auto n = Info().ValueOf(s)) {
    *v = *n;
    return true;
  }
  *err = "Unknown error code " + std::string(raw) + ".";
  return false;
}

bool WriteOpErrorCode(int64_t v, std::string* name, std::string* err) {
  *name = ToString(static_cast<OpErrorCode>(v), err);
  return err->empty();
}

}  // namespace pellix::server::common
