// The command model every entity registers into: entities, operations,
// parameters and rules, the session's ClientContext, and the per-run
// ExecutionContext with its typed parameter getters.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quelby/cli/utils/template_utils.h"
#include "util/errors/error.h"

namespace quelby::cli::adapter {
class QuelbyServicer;
}
namespace quelby::cli::terminal {
class CommandLine;
}

namespace quelby::cli::context {

using util::errors::Error;

enum class ParamType : int {
  KBool = 0, KInt32 = 1, KInt64 = 2, KUint32 = 3, KUint64 = 4, KFloat64 = 5, KString = 6,
  KInt64Slice = 7, KInt32Slice = 8, KUint32Slice = 9, KFloat64Slice = 10, KStringSlice = 11,
  KTime = 12, KFilePath = 13, KFileContent = 14, KBoolSlice = 15, KRawString = 16,
};
// The help label ("[bool]", "[list of ints]", ...); empty for other values.
std::string String(ParamType t);

enum class RuleType : int {
  KAtLeastOne = 0, KAtMostOne = 1, KExactlyOne = 2, KMutualExclusion = 3, KMutualInclusion = 4,
  KIfThisThenThat = 5, KConditionalTree = 6,
};

using ParamMap = std::map<std::string, std::string>;

struct ConditionalTree;
struct TreeState {
  bool Result = false;
  bool ContainsParams = false;
  std::optional<std::string> err;
};
struct ConditionalTree {
  std::vector<std::shared_ptr<ConditionalTree>> Children;
  std::vector<std::string> ParamSet;
  RuleType Condition = RuleType::KAtLeastOne;

  TreeState eval(const ParamMap& params) const;
  std::string getString(int depth) const;
};
std::string getPrintTreeString(const std::string& text);

struct Rule {
  RuleType Type = RuleType::KAtLeastOne;
  std::vector<std::string> ParamSet;
  std::vector<std::string> ExclusionSet;
  std::map<std::string, std::vector<std::string>> IfThisThenThatParams;
  std::shared_ptr<ConditionalTree> Tree;

  // The rule's help text.
  std::string String() const;
  // The violation message, or none.
  std::optional<std::string> Eval(const ParamMap& params) const;
};

struct Param {
  std::string Name;
  std::string DefaultValue;
  std::string PresenceValue;
  std::string HelpMessage;
  bool IsRequired = false;
  ParamType Type = ParamType::KString;
  bool Hidden = false;
  bool Secure = false;
  bool AllowEmptyString = false;
  // The record field it fills (a Go field path, see record_fill.h); empty
  // for none.
  std::string Field;
  uint8_t FillFlags = 0;  // kFillNonNilList | kFillIntoExisting | kFillGivenOnly | kFillClears | kFillMergeList
  // A text parameter that fills an enumeration field: the value of a
  // display name, none for a name it does not know.
  std::optional<int64_t> (*ByName)(const std::string&) = nullptr;

  std::string String() const;
};

// A list parameter given empty, or not at all, fills its field as [] (not
// nil).
inline constexpr uint8_t kFillNonNilList = 1;
// The field is filled only when the records on its path are there already;
// a nil pointer on the way leaves the parameter unused.
inline constexpr uint8_t kFillIntoExisting = 2;
// Only a value written on the command line fills the field; the default
// does not.
inline constexpr uint8_t kFillGivenOnly = 4;
// A bool parameter that, when true, clears its field (nil), after every
// other parameter has filled its own.
inline constexpr uint8_t kFillClears = 8;
// A given list adds its items to the field's, the merged list keeping each
// value once (first place); without a value the field stays.
inline constexpr uint8_t kFillMergeList = 16;

struct ExecutionContext;
using Handler = std::function<void(ExecutionContext*)>;

struct Operation {
  std::string Name;
  std::string ShortName;
  std::string HelpMessage;
  bool Hidden = false;
  std::map<std::string, Param> Params;
  Handler Execute;
  std::vector<Rule> Rules;
  // The command's job is to hand out a new secret once (a token, a key):
  // its printed result shows the record's secret fields.
  bool HandsOutSecret = false;

  std::string String() const;
  // Turns the parameter words into the map the handler reads; the error
  // text on failure (the map is still returned when only a rule failed).
  std::pair<std::unique_ptr<ParamMap>, std::optional<std::string>> ValidateOpParams(
      const std::vector<std::string>& words, bool isSecureMode) const;
  std::optional<std::string> RulesEval(const ParamMap& params) const;
};

// Where an entity's operations come from before they are built: a static
// table and the functions that read it. The registry enters every entity at
// start; only the operations a run looks at are built.
struct OperationSource {
  using NameFn = std::function<void(const char* key, const char* name, const char* shortName)>;
  using SecureFn = std::function<void(const char* opName, const char* opShortName, const char* param)>;
  const void* table = nullptr;
  void (*build)(const void* table, std::map<std::string, Operation>* out) = nullptr;
  void (*names)(const void* table, const NameFn& fn) = nullptr;
  void (*secure)(const void* table, const SecureFn& fn) = nullptr;
  // Builds the one operation with this key into out, if the table has it.
  void (*buildOne)(const void* table, const std::string& key, std::map<std::string, Operation>* out) = nullptr;
};

// The operations of an entity by key: a map, built from its source on first
// use.
class OperationMap {
 public:
  using Map = std::map<std::string, Operation>;
  OperationMap() = default;
  explicit OperationMap(OperationSource source) : source_(source) {}
  OperationMap(std::initializer_list<Map::value_type> ops) : ops_(ops) {}

  Map& map() { return Built(); }
  const Map& map() const { return Built(); }
  Map::iterator begin() { return Built().begin(); }
  Map::iterator end() { return ops_.end(); }
  Map::const_iterator begin() const { return Built().begin(); }
  Map::const_iterator end() const { return ops_.end(); }
  // A lookup builds only the operation it finds.
  Map::iterator find(const std::string& k) { return One(k); }
  Map::const_iterator find(const std::string& k) const { return One(k); }
  size_t count(const std::string& k) const { return One(k) != ops_.end(); }
  size_t size() const { return Built().size(); }
  bool empty() const { return Built().empty(); }
  Operation& at(const std::string& k) { return Built().at(k); }
  const Operation& at(const std::string& k) const { return Built().at(k); }
  Operation& operator[](const std::string& k) { return Built()[k]; }
  template <class... A>
  auto emplace(A&&... a) {
    return Built().emplace(std::forward<A>(a)...);
  }

  // Every operation's key, name and short name, without building any.
  void VisitNames(const OperationSource::NameFn& fn) const;
  // Every secure parameter, with its operation's name and short name.
  void VisitSecureParams(const OperationSource::SecureFn& fn) const;
  bool built() const { return !source_.build; }

 private:
  Map& Built() const;
  Map::iterator One(const std::string& k) const;

  mutable OperationSource source_;
  mutable Map ops_;
};

struct Entity {
  std::string Name;
  std::string ShortName;
  std::string HelpMessage;
  OperationMap Ops;
  bool Hidden = false;

  std::string String() const;
};

using EntityMap = std::map<std::string, Entity>;

// What a command that the user interrupted ends with.
inline constexpr char kCancelledMessage[] = "cancelled";

struct ClientContext {
  adapter::QuelbyServicer* QuelbyService = nullptr;
  std::unique_ptr<adapter::QuelbyServicer> OwnedService;
  EntityMap SupportedEntities;
  std::string PrintFormat;
  std::map<std::string, std::string> OpsNameAliasMap;
  std::map<std::string, std::string> EntitiesNameAliasMap;
  bool ShowHidden = false;
  bool HideSecure = true;
  terminal::CommandLine* CmdLine = nullptr;
  bool IsInteractiveMode = false;
  // Whether the user interrupted the running command (Ctrl-C in a shell);
  // long handlers ask it on the command's thread and end with the error
  // "cancelled". Empty: never (one-shot mode).
  std::function<bool()> Cancelled;

  // Tab completion of a shell line: the new line and the candidates (names
  // and short names of entities, operations, or parameter names).
  std::pair<std::string, std::vector<std::string>> GetSuggestionsFor(const std::string& line) const;
};

// The longest prefix shared by all texts, and the list sorted (a list of one
// comes back as it is).
std::pair<std::string, std::vector<std::string>> GetLongestCommonPrefix(std::vector<std::string> list);

// A getter asked for a name its operation does not declare: a fault of the
// handler (a typo, or a helper shared by operations with different tables),
// which reads as "not given". In every build type the read then goes on as
// not given and, unless a hook is set, an error naming the operation and the
// parameter is logged once per process (the user's command is not stopped:
// the name is one the user could not have given). Tests set a hook that
// fails them (fail_on_undeclared_params.cc) or collects the names; an empty
// hook restores the default. Returns the hook it replaces. Set it before
// running handlers, from the test's thread.
using UndeclaredParamHook = std::function<void(const std::string& op, const std::string& name)>;
UndeclaredParamHook SetUndeclaredParamHook(UndeclaredParamHook hook);

struct ExecutionContext {
  ClientContext* Ctx = nullptr;
  const ParamMap* ParamsMap = nullptr;
  Operation Op;

  std::optional<uint32_t> GetUint32Ptr(const std::string& name) const;
  uint32_t GetUint32(const std::string& name) const { return GetUint32Ptr(name).value_or(0); }
  std::optional<uint64_t> GetUint64Ptr(const std::string& name) const;
  uint64_t GetUint64(const std::string& name) const { return GetUint64Ptr(name).value_or(0); }
  std::optional<int32_t> GetInt32Ptr(const std::string& name) const;
  int32_t GetInt32(const std::string& name) const { return GetInt32Ptr(name).value_or(0); }
  std::optional<int64_t> GetInt64Ptr(const std::string& name) const;
  int64_t GetInt64(const std::string& name) const { return GetInt64Ptr(name).value_or(0); }
  std::optional<double> GetFloat64(const std::string& name) const;
  std::optional<bool> GetBoolPtr(const std::string& name) const;
  bool GetBool(const std::string& name) const { return GetBoolPtr(name).value_or(false); }
  std::optional<std::string> GetStringPtr(const std::string& name) const;
  std::string GetString(const std::string& name) const { return GetStringPtr(name).value_or(""); }
  std::optional<std::string> GetRawStringPtr(const std::string& name) const;
  std::string GetRawString(const std::string& name) const { return GetRawStringPtr(name).value_or(""); }
  std::vector<uint32_t> GetUint32Slice(const std::string& name) const;
  std::vector<int32_t> GetInt32Slice(const std::string& name) const;
  std::vector<int64_t> GetInt64Slice(const std::string& name) const;
  std::vector<double> GetFloat64Slice(const std::string& name) const;
  std::vector<std::string> GetStringSlice(const std::string& name) const;
  std::vector<bool> GetBoolSlice(const std::string& name) const;
  // A KTime value as a point in time or as milliseconds since the Unix
  // epoch, or none.
  std::optional<utils::TimePoint> GetTime(const std::string& name) const;
  std::optional<int64_t> GetTimeMsecs(const std::string& name) const;
  std::pair<std::string, Error> GetFileData(const std::string& name) const;
  // Whether the parameter was written on the command line (a default does
  // not count). Checked against the table like every getter.
  bool IsGiven(const std::string& name) const { return Value(name) != nullptr; }
  // Whether the user interrupted this command (ClientContext::Cancelled).
  bool Cancelled() const { return Ctx && Ctx->Cancelled && Ctx->Cancelled(); }
  // Whether the operation's table declares the parameter: for a handler
  // that serves operations whose tables spell the same thing differently.
  bool Declares(const std::string& name) const { return Op.Params.count(name) > 0; }

 private:
  const std::string* Value(const std::string& name) const;
  std::string Default(const std::string& name) const;
};

// Words from the third on whose name part is a key of the secure set
// (entity word, blank, operation word, blank, name) are written as the
// name, "=" and one "*" per byte of the value. A key that is a name alone
// (no blank) masks that name, in any letter case and after one or two
// dashes, in any word (the first two included, which name no entity or
// operation when they hold "="): a mistyped entity or operation word, or a
// flag misplaced after the command words, leaves no secret in the history
// or the audit record.
std::string hideSecureParameters(const std::vector<std::string>& words, const std::set<std::string>& secure);

}  // namespace quelby::cli::context
