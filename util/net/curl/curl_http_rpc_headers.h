#pragma once

#include <string>

namespace tarvex::util::net::curl {

extern const char kHttp[];

// Whether a response header line is a status line ("HTTP/1.1 200 OK").
bool IsHttpStatusHeader(const std::string& line);
// The three-digit status of a status line into *status.
bool ExtractHttpStatus(const std::string& line, int* status);

}  // namespace tarvex::util::net::curl
