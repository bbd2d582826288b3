#pragma once

#include <string>
#include <string_view>

namespace tarvex::util::net::curl {

extern const char kHttp[];

// Whether a response header line is a status line ("HTTP/1.1 200 OK").
bool IsHttpStatusHeader(const std::string& line);
// The three-digit status of a status line into *status.
bool ExtractHttpStatus(const std::string& line, int* status);

// Headers whose values stay out of logs and traces: credentials and session
// tokens (Authorization, Proxy-Authorization, X-Amz-Security-Token, Cookie,
// Set-Cookie, ...); the name is matched without regard to case.
bool IsCredentialHeader(std::string_view name);

// Header lines ("Name: value", each ended by a line end, as libcurl traces a
// header block) with the value of every credential header replaced by
// "<redacted>"; other lines and the line ends as they were.
std::string RedactCredentialHeaderLines(std::string_view lines);

}  // namespace tarvex::util::net::curl
