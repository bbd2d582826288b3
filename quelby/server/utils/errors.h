// Command errors and the decoding of raw HTTP outcomes into a body text or a
// CommandError.
#pragma once

#include <optional>
#include <string>

#include "quelby/server/utils/http_client.h"
#include "quelby/server/utils/records.rec.h"
#include "util/record/json.h"

namespace quelby::server::utils {

// Absent on success.
using MaybeError = std::optional<CommandError>;

CommandError MakeCommandError(std::string message, ErrorCode code, int status = 0);

// "kAppError" ... "kClusterError"; empty for other values.
std::string ErrorCodeString(ErrorCode c);
// The API versions this client speaks: {"v1"}.
const std::vector<std::string>& ApiVersionsSupported();

// Whether server error codes go into error messages ("[%s]:%s"); the
// enable-err-codes flag.
bool EnableErrCodes();
void SetEnableErrCodes(bool on);

// Turns the outcome of one exchange into (body, error). resp is null when no
// response came; transport_err is the sending error, if any.
std::pair<std::string, MaybeError> HandleResponse(const HttpResponse* resp, const std::string* transport_err);

// Decodes a body into a record; logs and returns the decoder's error text.
bool ConvertJsonResponseBody(const std::string* body, const record::TypeInfo& t, void* rec, std::string* err);
template <class T>
bool ConvertJsonResponseBody(const std::string* body, T* rec, std::string* err) {
  return ConvertJsonResponseBody(body, *record::TypeOf<T>(), rec, err);
}

// "kActive" -> "Active"; anything else unchanged.
std::string EnumStringtoString(const std::string& s);

// gunzip of a whole body; false with a Go-style error text, also when the
// output would pass max_out bytes (0: no bound).
bool Gunzip(const std::string& in, std::string* out, std::string* err, int64_t max_out);

}  // namespace quelby::server::utils
