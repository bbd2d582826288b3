#pragma once

#include <string>

namespace Aws {
namespace Utils {

class StringUtils {
 public:
  // Percent-encodes everything except unreserved characters (RFC 3986).
  static std::string URLEncode(const std::string& text);
  // Decodes %XX escapes and '+' as a space.
  static std::string URLDecode(const std::string& text);
  static std::string ToLower(const std::string& text);
  static std::string Trim(const std::string& text);
};

}  // namespace Utils
}  // namespace Aws
