// Secret values the process was given: traces, pages and dumps show each of
// them as "[hidden]".
#pragma once

#include <string>

namespace tarvex::misc {

class SecretRedactor {
 public:
  // Values shorter than 4 bytes are ignored: they would mask ordinary text.
  static void Add(const std::string& secret);
  static std::string Redact(std::string text);
};

}  // namespace tarvex::misc
