// Small helpers of the storage service shared with its client code.
#pragma once

#include <string>

namespace tarvex::ostrel {

// Percent-encodes the text byte by byte: ASCII letters, digits and "_~-." stay,
// "/" stays unless encode_slash, every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string UriEncode(const std::string& text, bool encode_slash);

}  // namespace tarvex::ostrel
