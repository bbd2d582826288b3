/*
 * Tests a parameter name against the secure set, as an exact phrase, then as a bare word.
 */
#include "quelby/cli/utils/secure_params.h"

#include <cctype>

namespace quelby::cli::utils {

bool IsSecureParamName(const std::set<std::string>& secure, const std::string& entity, const std::string& op,
                       const std::string& name) {
  if (secure.count(entity + " " + op + " " + name)) return true;
  // Bare names match only set entries stored in lower case without dashes: "--Password" looks up
  // "password".
  std::string lower = name.substr(name.rfind("--", 0) == 0 ? 2 : name.rfind('-', 0) == 0 ? 1 : 0);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(' ') == std::string::npos && secure.count(lower);
}

}  // namespace quelby::cli::utils
