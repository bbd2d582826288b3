// Names and text forms of the node agent's operation error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::server::common {

enum class OpErrorCode : int64_t;
struct OpError;

// The code's name, or "" and err = "Invalid error code: %d" outside the table.
std::string ToString(OpErrorCode code, std::string* err);
// The display form: names up to KSuccessWithWarning, else "OpErrorCode(%d)".
std::string String(OpErrorCode code);
// True for the codes a caller may retry (KNoError included).
bool IsRetriableError(const OpError& e);

// JSON reader and writer of the code: by exact name only.
bool ReadOpErrorCode(std::string_view raw, int64_t* v, std::string* err);
bool WriteOpErrorCode(int64_t v, std::string* name, std::string* err);

}  // namespace pellix::server::common
