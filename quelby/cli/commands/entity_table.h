// Command entities written as static tables: one row per operation, each
// with its parameter and rule rows, turned into the command model once by
// BuildEntity. The rows are plain constants, so a table costs nothing until
// the registry builds it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

// Flags of a parameter row.
inline constexpr uint8_t kRequired = 1;
inline constexpr uint8_t kHidden = 2;
inline constexpr uint8_t kSecure = 4;
inline constexpr uint8_t kAllowEmpty = 8;  // an empty value is accepted
// A list that fills a field (Fills) is sent as [] when empty or not given,
// not as nil.
inline constexpr uint8_t kNonNilList = 16;
// The field is filled only through records the handler has made (or read
// back): a nil pointer on its path leaves the parameter unused. For records
// whose parts depend on a kind the handler picks.
inline constexpr uint8_t kIntoExisting = 32;
// Only a value written on the command line fills the field, not the row's
// default.
inline constexpr uint8_t kGivenOnly = 64;
// A bool that, when true, clears the field it names (nil), after the other
// rows have filled theirs: Fills("PrimaryGroupName", {"remove-primary-group", T::KBool, kClears, ...}).
inline constexpr uint8_t kClears = 128;
// A given list adds its items to those the field holds, each value kept
// once: Fills("NodeIds", {"add-node-ids", T::KInt64Slice, kMergeList, ...}).
inline constexpr uint16_t kMergeList = 256;

// The value of an enumeration's display name, none for an unknown name.
using EnumByName = std::optional<int64_t> (*)(const std::string&);

// EnumByName over a display-name reader that gives std::optional<Enum>.
template <auto F>
std::optional<int64_t> ByName(const std::string& text) {
  if (auto v = F(text)) return static_cast<int64_t>(*v);
  return std::nullopt;
}

struct ParamRow {
  const char* name;
  context::ParamType type;
  // kRequired | kHidden | kSecure | kAllowEmpty | kNonNilList | kIntoExisting | kGivenOnly | kClears |
  // kMergeList
  uint16_t flags;
  const char* def;      // the default value; "" for none
  const char* help;
  const char* presence = "";  // the value of the name given alone; "" for none
  // The field of the handler's record the value fills (a Go field path,
  // "Subnet.Gateway"): context::FillRecord copies it. "" for none. Where
  // the operation fills more than one record, or rows shared by operations
  // fill different records, each path names its record and they are
  // separated by blanks: "StorageDomain:Name ViewBox:CreateViewBoxParams.Name".
  const char* field = "";
  // A text that fills an enumeration field through its display names.
  EnumByName byName = nullptr;
};

// The row, filling the record field at the Go path:
//   Fills("DestNetwork", {"dest-network", T::KString, kRequired, "", kHelp}),
constexpr ParamRow Fills(const char* field, ParamRow row) {
  row.field = field;
  return row;
}

// The row of a text that fills an enumeration field with the value of its
// display name; a name it does not know clears a field that can be nil:
//   FillsEnum("ShareType", ByName<pub::DisplayStringToShareType>, {"share-type", T::KString, 0, "", kHelp}),
constexpr ParamRow FillsEnum(const char* field, EnumByName byName, ParamRow row) {
  row.field = field;
  row.byName = byName;
  return row;
}

// Parameter names are comma-separated. KMutualExclusion: `params` against
// `others`. KIfThisThenThat: each parameter of `params`, when given, needs
// all of `others`. Other kinds use `params` only.
// One table of parameter rows from several, for operations that share most
// of their parameters: constexpr auto kRows = JoinRows(kOwn, kShared);
template <size_t... N>
constexpr std::array<ParamRow, (N + ...)> JoinRows(const ParamRow (&... parts)[N]) {
  std::array<ParamRow, (N + ...)> out{};
  size_t i = 0;
  ((std::copy(std::begin(parts), std::end(parts), out.begin() + i), i += N), ...);
  return out;
}

struct RuleRow {
  context::RuleType type;
  const char* params;
  const char* others;
};

struct OpRow {
  const char* key;      // the key in the entity's operations; "" for the name
  const char* name;
  const char* shortName;
  bool hidden;
  const char* help;
  void (*execute)(context::ExecutionContext*);
  std::span<const ParamRow> params;
  std::span<const RuleRow> rules;  // in evaluation order
  bool handsOutSecret = false;     // kHandsOutSecret: the result shows its secrets
};

// The last member of an OpRow whose command exists to hand out a secret.
inline constexpr bool kHandsOutSecret = true;

struct EntityTable {
  const char* name;
  const char* shortName;
  const char* help;
  bool hidden;
  std::span<const OpRow> ops;
};

context::Param BuildParam(const ParamRow& row);
context::Rule BuildRule(const RuleRow& row);
context::Operation BuildOperation(const OpRow& row);
context::Entity BuildEntity(const EntityTable& table);

// The tables of the entities.
const EntityTable& ClusterEntityTable();
const EntityTable& StorageDomainEntityTable();

}  // namespace quelby::cli::commands
