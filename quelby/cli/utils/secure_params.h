// Which parameter words the command-line interface masks wherever it keeps
// or shows a command (history, audit record, the shell's screen): one rule
// for the context and the terminal. Pure functions, callable from any thread.
#ifndef QUELBY_CLI_UTILS_SECURE_PARAMS_H_
#define QUELBY_CLI_UTILS_SECURE_PARAMS_H_

#include <set>
#include <string>

namespace quelby::cli::utils {

// Whether the name part of a parameter word after `entity` and `op` is
// secure: the set holds "entity op name", or the name alone (no blank),
// which matches in any letter case after one or two dashes, whatever the
// entity and operation words (a mistyped word or a misplaced flag).
bool IsSecureParamName(const std::set<std::string>& secure, const std::string& entity, const std::string& op,
                       const std::string& name);

}  // namespace quelby::cli::utils

#endif  // QUELBY_CLI_UTILS_SECURE_PARAMS_H_
