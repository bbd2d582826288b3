// Flags described as data: a module lists its flags in a table (name, type,
// default in command-line form, help text) and registers the table with one
// call before the command line is parsed.
#ifndef UTIL_GOFLAG_FLAG_TABLE_H_
#define UTIL_GOFLAG_FLAG_TABLE_H_

#include <span>
#include <string_view>
#include <vector>

#include "util/goflag/goflag.h"

namespace goflag {

// Defines the table's flags in set, in table order (FlagSet::AddTable: each
// flag is made when first looked up). A name the set already holds keeps its
// first definition (flags a module shares with a library that registers them
// itself). A default that does not parse for its type is a programming
// error: the message goes to the set's output and the process aborts, as for
// any bad definition.
void RegisterFlagTable(std::span<const FlagDef> table, FlagSet& set);
inline void RegisterFlagTable(std::span<const FlagDef> table) { RegisterFlagTable(table, CommandLine()); }

// Every table registered in the process-wide set, in registration order
// (for listings and checks of what a program accepts).
const std::vector<std::span<const FlagDef>>& RegisteredFlagTables();

// The variable of a flag that must be defined with type T (see VarOf); a
// missing flag or one of another type aborts.
template <typename T>
T& MustVar(std::string_view name, const FlagSet& set);
template <typename T>
T& MustVar(std::string_view name) {
  return MustVar<T>(name, CommandLine());
}

}  // namespace goflag

#endif  // UTIL_GOFLAG_FLAG_TABLE_H_
