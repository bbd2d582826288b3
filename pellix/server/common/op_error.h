// Names and text forms of the node agent's operation error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/errors/error.h"

namespace pellix::server::common {

enum class OpErrorCode : int64_t;
struct OpError;

// The code's name, or "" and err = "Invalid error code: %d" outside the table.
std::string ToString(OpErrorCode code, std::string* err);
// The display form: names up to KSuccessWithWarning, else "OpErrorCode(%d)".
std::string String(OpErrorCode code);
// True for the codes a caller may retry (KNoError included).
bool IsRetriableError(const OpError& e);

OpError NewOpError(OpErrorCode code, std::string message);
// The error's text: its message alone.
std::string Error(const OpError& e);
// The error as a plain error value (its text the message); the record is
// found again with As<OpError>().
util::errors::Error AsError(const OpError& e);

// Shared by every request that timed out: KTimedoutError, "Request timed out.".
const OpError& KOpErrorRequestTimeout();

// JSON reader and writer of the code: by exact name only. The reader sees
// the value's bytes as received and strips the quotes at either end, nothing
// more, so escapes, numbers and null are refused.
bool ReadOpErrorCode(std::string_view raw, int64_t* v, std::string* err);
bool WriteOpErrorCode(int64_t v, std::string* name, std::string* err);

}  // namespace pellix::server::common
