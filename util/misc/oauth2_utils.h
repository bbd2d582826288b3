// Percent-escaping of one value for a URL query or a form body.
#pragma once

#include <string>

namespace googleapis::client {

// Letters, digits, "-._~" and the printable characters that are not RFC 3986
// delimiters ("<>\\^`{|}) pass; every other byte becomes %XX (upper case).
// Nothing is decoded first.
std::string EscapeForUrl(const std::string& value);

}  // namespace googleapis::client
