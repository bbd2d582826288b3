/*
 * Turns the words of a command into checked parameters and gives handlers typed access to them.
 * Operation::ValidateOpParams splits the words into a name-to-text map, checks each value against
 * its declared type and then runs the operation's rules on the map. The values stay text: the
 * getters of ExecutionContext parse them again on each read and, where they support it, fall back
 * to the declared default. OperationMap builds operations from their tables only when they are
 * needed. Secure values are replaced by asterisks in logs, error messages and the echoed command.
 */
#include "quelby/cli/context/context.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <utility>

#include "glog/glog.h"
#include "quelby/cli/utils/secure_params.h"
#include "util/record/text.h"
#include "util/utils/string_util.h"

namespace quelby::cli::context {
namespace uu = util::utils;
using record::GoSprintf;

// The integer widths share one label, and a file-content parameter shows as a path because a path
// is what the user types for it.
std::string String(ParamType t) {
  switch (t) {
    case ParamType::KBool: return "[bool]";
    case ParamType::KInt32:
    case ParamType::KInt64:
    case ParamType::KUint32:
    case ParamType::KUint64: return "[int]";
    case ParamType::KFloat64: return "[float]";
    case ParamType::KString:
    case ParamType::KRawString: return "[string]";
    case ParamType::KInt64Slice:
    case ParamType::KInt32Slice:
    case ParamType::KUint32Slice: return "[list of ints]";
    case ParamType::KStringSlice: return "[list of strings]";
    case ParamType::KTime: return "[datetime]";
    case ParamType::KFilePath:
    case ParamType::KFileContent: return "[absolute file path]";
    case ParamType::KBoolSlice: return "[list of bools]";
    default: return "";
  }
}

std::string Param::String() const {
  return GoSprintf("%s\t%s\t%v\t%s", {Name, DefaultValue, IsRequired, HelpMessage});
}
std::string Operation::String() const { return GoSprintf("%s\t%s", {Name, HelpMessage}); }
std::string Entity::String() const { return GoSprintf("%s\t%s", {Name, HelpMessage}); }

// Fills the map from its table on first need. The build pointer doubles as the "not built yet"
// mark, tested by the methods below; it is cleared before the call, so a lookup made while the
// builder runs gets the map as it stands and does not start a second build.
OperationMap::Map& OperationMap::Built() const {
  if (source_.build) {
    auto build = source_.build;
    source_.build = nullptr;
    build(source_.table, &ops_);
  }
  return ops_;
}

// Finds one operation without building the rest. An entry already in the map is returned at once;
// once the full build has run, a miss is final. Without a buildOne function the whole table is
// built.
OperationMap::Map::iterator OperationMap::One(const std::string& k) const {
  auto it = ops_.find(k);
  if (it != ops_.end() || !source_.build) return it;
  if (!source_.buildOne) return Built().find(k);
  source_.buildOne(source_.table, k, &ops_);
  return ops_.find(k);
}

// While the map is unbuilt the names come straight from the table, so listing them builds no
// operations. In the other case the pointers passed to fn point into the map's strings; fn must
// copy what it wants to keep longer than they live.
void OperationMap::VisitNames(const OperationSource::NameFn& fn) const {
  if (source_.build && source_.names) return source_.names(source_.table, fn);
  for (const auto& [key, op] : Built()) fn(key.c_str(), op.Name.c_str(), op.ShortName.c_str());
}

// Calls fn once per secure parameter, so an operation with two of them is reported twice. It takes
// the same shortcut through the table as VisitNames.
void OperationMap::VisitSecureParams(const OperationSource::SecureFn& fn) const {
  if (source_.build && source_.secure) return source_.secure(source_.table, fn);
  for (const auto& [key, op] : Built())
    for (const auto& [pk, p] : op.Params)
      if (p.Secure) fn(op.Name.c_str(), op.ShortName.c_str(), pk.c_str());
}

// ---- Rules ------------------------------------------------------------------

namespace {

// Given means the user typed the name. The value does not matter, and a declared default does not
// count, since defaults are not put into the map.
bool Given(const ParamMap& m, const std::string& n) { return m.count(n) > 0; }

size_t CountGiven(const ParamMap& m, const std::vector<std::string>& set) {
  size_t n = 0;
  for (const auto& p : set) n += Given(m, p);
  return n;
}

// "[a b]"
std::string ListForm(const std::vector<std::string>& l) {
  std::string s = "[";
  for (size_t i = 0; i < l.size(); ++i) s += (i ? " " : "") + l[i];
  return s + "]";
}
// "a, b" or "-"
std::string Joined(const std::vector<std::string>& l) {
  if (l.empty()) return "-";
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) s += (i ? ", " : "") + l[i];
  return s;
}

// Judges one tree node from the results of its children and parameters. For true, false, true the
// count is 2 of 3: at-least-one holds, the others fail. Two cases differ from Rule::Eval:
// exclusion here means at most one of a single list, not two opposed sets, and inclusion needs
// every item, so none of them given is a failure.
bool evalOperator(RuleType c, const std::vector<bool>& l) {
  size_t count = 0;
  for (bool b : l) count += b;
  switch (c) {
    case RuleType::KAtLeastOne: return count >= 1;
    case RuleType::KAtMostOne:
    case RuleType::KMutualExclusion: return count <= 1;
    case RuleType::KExactlyOne: return count == 1;
    case RuleType::KMutualInclusion: return !l.empty() && count == l.size();
    default: return false;
  }
}

std::string Label(RuleType c) {
  switch (c) {
    case RuleType::KAtLeastOne: return "ONE OR MORE IS REQUIRED:";
    case RuleType::KAtMostOne:
    case RuleType::KMutualExclusion: return "ZERO OR ONE IS REQUIRED:";
    case RuleType::KExactlyOne: return "ONLY ONE IS REQUIRED:";
    case RuleType::KMutualInclusion: return "ALL ARE REQUIRED:";
    default: return "";
  }
}

// The left margin of a tree line: depth 0 gives nothing, 1 gives "|", 2 gives "|  |".
std::string getDepthPrefixString(int d) {
  if (d <= 0) return "";
  std::string s;
  for (int i = 0; i < d - 1; ++i) s += "|  ";
  return s + "|";
}

}  // namespace

// Evaluates the children first, then the node's own parameters, and joins both in one result list
// for evalOperator. Result says whether this node's condition holds, ContainsParams whether the
// user gave anything below it, and err carries the text to show. err can be set while Result is
// true, so Rule::Eval looks at err.
TreeState ConditionalTree::eval(const ParamMap& params) const {
  TreeState st;
  std::vector<bool> results;
  bool poisoned = false;
  std::string collected;
  for (const auto& c : Children) {
    TreeState cs = c->eval(params);
    results.push_back(cs.Result);
    st.ContainsParams = st.ContainsParams || cs.ContainsParams;
    // A failed child matters on its own only if the user began to fill it in. Take at-least-one
    // over parameter a and a child that needs both b and c: a alone passes, but a with b is an
    // error, although a satisfies the node. The half-filled child would go unnoticed otherwise.
    if (!cs.Result && cs.ContainsParams) poisoned = true;
    // The child's condition holds but something deeper is wrong; its text is kept so that the
    // report can show that subtree alone.
    if (cs.Result && cs.err) collected += *cs.err;
  }
  for (const auto& p : ParamSet) {
    bool g = Given(params, p);
    results.push_back(g);
    st.ContainsParams = st.ContainsParams || g;
  }
  st.Result = evalOperator(Condition, results);
  // The node's own failure, or a half-filled child, prints this whole node, which includes the
  // child. Texts from deeper down are passed up only when the node itself is in order.
  if (!st.Result || poisoned) st.err = getString(0);
  else if (!collected.empty()) st.err = collected;
  return st;
}

// Draws the node as text. At depth 0 there is no margin: a blank line, the label, then each
// parameter as "|__name". A child at depth 1 has its label after "|__" and its parameters after "|
// |__".
std::string ConditionalTree::getString(int depth) const {
  std::string pre = getDepthPrefixString(depth);
  std::string s = pre + "\n" + pre + (depth >= 1 ? "__" : "") + Label(Condition) + "\n";
  for (const auto& p : ParamSet) s += getDepthPrefixString(depth + 1) + "__" + p + "\n";
  for (const auto& c : Children) s += c->getString(depth + 1);
  return s;
}

// Indents each line by four spaces and pads its text to at least 30 characters. Text ending in a
// newline has an empty last piece, which becomes a line of blanks.
std::string getPrintTreeString(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    pieces.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n" : "") + GoSprintf("    %-30s", {pieces[i]});
  return out;
}

// Returns the error text for a broken rule, or nullopt if it holds. What counts is which names are
// in the map, not their values.
std::optional<std::string> Rule::Eval(const ParamMap& m) const {
  switch (Type) {
    case RuleType::KAtLeastOne:
      if (CountGiven(m, ParamSet) < 1)
        return GoSprintf("At least one of %v params should be specified.", {ListForm(ParamSet)});
      return std::nullopt;
    case RuleType::KAtMostOne:
      if (CountGiven(m, ParamSet) > 1)
        return GoSprintf("At most one of %v params should be specified.", {ListForm(ParamSet)});
      return std::nullopt;
    case RuleType::KExactlyOne:
      if (CountGiven(m, ParamSet) != 1)
        return GoSprintf("Exactly one of %v params should be specified.", {ListForm(ParamSet)});
      return std::nullopt;
    case RuleType::KMutualExclusion:
      // The two sets exclude each other, but names within one set may go together: with sets {a,
      // b} and {c}, a with b passes and a with c fails.
      if (CountGiven(m, ParamSet) > 0 && CountGiven(m, ExclusionSet) > 0)
        return GoSprintf(
            "Params from both sets: %v and %v cannot be specified together as they are mutually exclusive.",
            {ListForm(ParamSet), ListForm(ExclusionSet)});
      return std::nullopt;
    case RuleType::KMutualInclusion: {
      size_t n = CountGiven(m, ParamSet);
      // All or nothing: for a set of three, 0 or 3 given names pass, while 1 or 2 fail.
      if (n != 0 && n != ParamSet.size())
        return GoSprintf("All params from the set: %v need to be specified", {Joined(ParamSet)});
      return std::nullopt;
    }
    case RuleType::KIfThisThenThat:
      for (const auto& [key, needed] : IfThisThenThatParams) {
        // A condition whose key was not given asks for nothing; the first one that is broken ends
        // the check.
        if (Given(m, key) && CountGiven(m, needed) != needed.size())
          return GoSprintf("All params from the set %v must be specified, if parameter: %v is given.\n",
                           {Joined(needed), key});
      }
      return std::nullopt;
    case RuleType::KConditionalTree: {
      // A tree rule without a tree is a mistake in the declaration, not in the user's input.
      // ValidateOpParams catches the exception and returns its text as the error.
      if (!Tree) throw std::runtime_error("conditional tree rule without its tree");
      TreeState st = Tree->eval(m);
      if (st.err) return getPrintTreeString(*st.err);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Describes the rule itself, without looking at given parameters. Unlike Eval it does not throw on
// a missing tree but leaves the drawing out.
std::string Rule::String() const {
  switch (Type) {
    case RuleType::KAtLeastOne: return GoSprintf("At least one of %v should be specified.", {Joined(ParamSet)});
    case RuleType::KAtMostOne: return GoSprintf("At most one of %v should be specified.", {Joined(ParamSet)});
    case RuleType::KExactlyOne: return GoSprintf("Exactly one of %v should be specified.", {Joined(ParamSet)});
    case RuleType::KMutualExclusion:
      return GoSprintf("Params from both sets: %v and %v cannot be specified together.",
                       {Joined(ParamSet), Joined(ExclusionSet)});
    case RuleType::KMutualInclusion:
      return GoSprintf("All params from the set: %v need to be specified", {Joined(ParamSet)});
    case RuleType::KIfThisThenThat: {
      std::string s;
      for (const auto& [key, needed] : IfThisThenThatParams) {
        if (needed.size() > 1)
          s += GoSprintf("All params from the set {%v} must be specified, if parameter: %v is given.\n",
                         {Joined(needed), key});
        else
          s += GoSprintf("Param: %v must be specified, if param: %v is given.\n", {needed.at(0), key});
      }
      return s;
    }
    case RuleType::KConditionalTree:
      return "Must satisfy the following conditional tree:" + (Tree ? getPrintTreeString(Tree->getString(0)) : "");
  }
  return "Unsupport rule type.";
}

// Rules run in the order they are declared and the first broken one is reported, so that order
// decides which message a user sees.
std::optional<std::string> Operation::RulesEval(const ParamMap& params) const {
  for (const auto& r : Rules) {
    if (auto e = r.Eval(params)) return e;
  }
  return std::nullopt;
}

// ---- Validation -------------------------------------------------------------

namespace {

// One asterisk per byte, so the length of the value is kept.
std::string Stars(const std::string& v) { return std::string(v.size(), '*'); }

// True when no character differs from '*', which includes the empty string.
bool isMaskedVal(const std::string& v) {
  for (char c : v)
    if (c != '*') return false;
  return true;
}

// stat follows links, so a link to a regular file is accepted, while folders, devices and missing
// paths are refused.
std::optional<std::string> validateFilePath(const std::string& name, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return GoSprintf("%s: Path '%s' does not refer to a valid file.", {name, path});
  return std::nullopt;
}

// Opens in binary mode so that the bytes arrive unchanged. out is written only on success.
std::optional<std::string> readFromFile(const std::string& name, const std::string& path, std::string* out) {
  if (auto e = validateFilePath(name, path)) return e;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  if (!in.good() && !in.eof()) return GoSprintf("%s: Error reading file '%s'.", {name, path});
  *out = ss.str();
  return std::nullopt;
}

// The last argument drops empty items, so "a,,b" gives two.
std::vector<std::string> SplitList(const std::string& v) { return uu::Split(v, ",", true, true); }

// The type check of one present, non-empty value; the check's error text.
std::optional<std::string> CheckType(const Param& p, std::string* value) {
  // The parsers run here only for their error; the parsed value is dropped and the text stays in
  // the map for the getters to parse again. File content is the one case that changes the value.
  const std::string& v = *value;
  Error err;
  switch (p.Type) {
    case ParamType::KBool: err = uu::ParseToBool(v).second; break;
    case ParamType::KInt32: err = uu::ParseToInt32(v).second; break;
    case ParamType::KInt64: err = uu::ParseToInt64(v).second; break;
    case ParamType::KUint32: err = uu::ParseToUint32(v).second; break;
    case ParamType::KUint64: err = uu::ParseToUint64(v).second; break;
    case ParamType::KFloat64: err = uu::ParseToFloat64(v).second; break;
    case ParamType::KString:
    // A string list is checked for its quotes as a whole here; GetStringSlice splits it later.
    case ParamType::KStringSlice: err = uu::RemoveQuoteFromString(v).second; break;
    case ParamType::KInt64Slice: err = uu::ParseStringSliceToInt64Slice(SplitList(v)).second; break;
    case ParamType::KInt32Slice: err = uu::ParseStringSliceToInt32Slice(SplitList(v)).second; break;
    case ParamType::KUint32Slice: err = uu::ParseStringSliceToUint32Slice(SplitList(v)).second; break;
    case ParamType::KFloat64Slice: err = uu::ParseStringSliceToFloat64Slice(SplitList(v)).second; break;
    case ParamType::KBoolSlice: err = uu::ParseStringSliceToBoolSlice(SplitList(v)).second; break;
    case ParamType::KTime: err = utils::ParseTimeFromString(v).second; break;
    case ParamType::KFilePath: return validateFilePath(p.Name, v);
    // Replaces the path in the map with the file's content, so whoever reads the parameter
    // afterwards gets the content. If the file cannot be read, the path stays.
    case ParamType::KFileContent: {
      std::string content;
      if (auto e = readFromFile(p.Name, v, &content)) return e;
      *value = content;
      return std::nullopt;
    }
    case ParamType::KRawString: return std::nullopt;
    // Reached only by a type with no case above; the exception ends as an error text in
    // ValidateOpParams.
    default: throw std::runtime_error(GoSprintf("Unsupported Param Type=%s", {String(p.Type)}));
  }
  if (err) return err.Message();
  return std::nullopt;
}

}  // namespace

// Words are parsed first, then each declared parameter is checked, then the rules run. A parse or
// type error returns a null map with its text. A broken rule returns the filled map together with
// an error, so a caller must test the error and not just the map. With isSecureMode set, a secure
// value made only of asterisks is refused.
std::pair<std::unique_ptr<ParamMap>, std::optional<std::string>> Operation::ValidateOpParams(
    const std::vector<std::string>& words, bool isSecureMode) const {
  // The words are copied and masked for the log only; the loop below works on the originals.
  if (auto v = glog::V(2)) {
    std::string list = "[";
    for (size_t i = 0; i < words.size(); ++i) {
      std::string w = words[i];
      size_t eq = w.find('=');
      if (eq != std::string::npos) {
        auto it = Params.find(w.substr(0, eq));
        if (it != Params.end() && it->second.Secure) w = w.substr(0, eq + 1) + Stars(w.substr(eq + 1));
      }
      list += (i ? " " : "") + w;
    }
    v.Infof("Validating params=%v", list + "]");
  }
  try {
    auto out = std::make_unique<ParamMap>();
    for (const auto& w : words) {
      size_t eq = w.find('=');
      std::string key, value;
      // A bare word stands for a value only if the declaration supplies one: its PresenceValue
      // first, else, for an optional bool, the opposite of its default. With the default "false",
      // the bare name means "true". Other bare words get the separator error.
      if (eq == std::string::npos) {
        std::string sep_err = GoSprintf("Input param: %s does not contain valid separator: '%s'", {w, "="});
        auto it = Params.find(w);
        if (it == Params.end()) return {nullptr, sep_err};
        const Param& p = it->second;
        if (!p.PresenceValue.empty()) {
          value = p.PresenceValue;
        } else if (p.Type == ParamType::KBool && !p.IsRequired && p.DefaultValue == "true") {
          value = "false";
        } else if (p.Type == ParamType::KBool && !p.IsRequired && p.DefaultValue == "false") {
          value = "true";
        } else {
          return {nullptr, sep_err};
        }
        key = w;
      } else {
        // The first "=" splits the word, so a value may hold more of them: "a=b=c" gives a the
        // value "b=c". If a name comes twice, the later value replaces the earlier one.
        key = w.substr(0, eq);
        value = uu::TrimSpace(w.substr(eq + 1));
      }
      (*out)[key] = value;
      auto it = Params.find(key);
      if (it == Params.end()) return {nullptr, GoSprintf("Unrecognized param: %s found.", {key})};
      // Tested for each word as it comes, so "id= id=5" is refused even though a later word has a
      // value.
      if (value.empty() && !it->second.AllowEmptyString)
        return {nullptr, GoSprintf("No value specified for the param: %s", {key})};
    }
    // Walks the declared parameters, so required ones that were not typed are noticed. Optional
    // ones that are absent are left out of the map: the getters supply defaults, and the rules
    // that follow must see only what the user gave.
    for (const auto& [name, p] : Params) {
      auto it = out->find(name);
      if (it == out->end()) {
        if (p.IsRequired) return {nullptr, GoSprintf("Required parameter: %s is missing.", {name})};
        continue;
      }
      // A copy of what was typed, because CheckType may overwrite the map's value with file
      // content.
      std::string typed = it->second;
      // A masked value is asked again before its type is checked: the
      // asterisks are no number or list the user gave.
      if (isSecureMode && p.Secure && isMaskedVal(typed))
        return {nullptr, GoSprintf("Cannot read value of Secure field %s from command log. Please retype this value.",
                                   {p.Name})};
      // An empty value gets this far only where AllowEmptyString permits it, and it skips the type
      // check, since a number or time parser has nothing to read in it.
      if (!typed.empty()) {
        if (auto e = CheckType(p, &it->second))
          return {nullptr, GoSprintf("Invalid value: %s specified for param: %s. Details: %v.",
                                     {p.Secure ? Stars(typed) : typed, name, *e})};
      }
    }
    // The rules need the map, so they run before it is moved into the result.
    auto rule_err = RulesEval(*out);
    return {std::move(out), rule_err};
  } catch (const std::exception& e) {
    glog::Errorf("Unhandled error occurred=%v", e.what());
    return {nullptr, std::string(e.what())};
  }
}

// ---- Getters ----------------------------------------------------------------

namespace {
// A function-local static is created on first use, so the hook can be set or read during start-up
// whatever the order of initialisation between files.
UndeclaredParamHook& UndeclaredHook() {
  static UndeclaredParamHook hook;
  return hook;
}

// The default for a read of an undeclared name: one error line for each
// operation and name.
void LogUndeclared(const std::string& op, const std::string& name) {
  // The set remembers the pairs already reported, guarded by the mutex; insertion and test are one
  // step, so two threads cannot both report the same pair. The lock is released before logging.
  static std::mutex mu;
  static std::set<std::pair<std::string, std::string>> logged;
  {
    std::lock_guard<std::mutex> l(mu);
    if (!logged.emplace(op, name).second) return;
  }
  glog::Errorf("operation %s reads parameter %s, which it does not declare; read as not given", op, name);
}

}  // namespace

// Hands back the former hook so that the caller can restore it later. An empty hook brings back
// the logging default.
UndeclaredParamHook SetUndeclaredParamHook(UndeclaredParamHook hook) {
  return std::exchange(UndeclaredHook(), std::move(hook));
}

// The one way the getters reach given values. Null means that the name is undeclared, that there
// is no map, or that the user did not give it; only the first is reported. The pointer refers into
// ParamsMap and must not outlive the entry.
const std::string* ExecutionContext::Value(const std::string& name) const {
  // An unnamed operation is a bare context made by a unit test.
  if (!Op.Name.empty() && !Op.Params.count(name)) {
    if (const auto& hook = UndeclaredHook()) {
      hook(Op.Name, name);
    } else {
      LogUndeclared(Op.Name, name);
    }
    return nullptr;
  }
  if (!ParamsMap) return nullptr;
  auto it = ParamsMap->find(name);
  return it == ParamsMap->end() ? nullptr : &it->second;
}

// An undeclared name has the default "", which the getters treat as no default.
std::string ExecutionContext::Default(const std::string& name) const {
  auto it = Op.Params.find(name);
  return it == Op.Params.end() ? "" : it->second.DefaultValue;
}

namespace {

// A given value wins over the default even when it does not parse: with the default "1" and the
// text "x" the result is nullopt plus a log line, not 1. An empty default means there is none.
template <class T, class F>
std::optional<T> Scalar(const std::string* v, const std::string& def, const std::string& name, F parse) {
  if (v) {
    auto [x, err] = parse(*v);
    if (err) {
      glog::Errorf("Error %v while parsing %s param.", err, name);
      return std::nullopt;
    }
    return x;
  }
  if (def.empty()) return std::nullopt;
  auto [x, err] = parse(def);
  if (err) {
    glog::Errorf("Error: %v while parsing param=%s with default value=%s.", err, name, def);
    return std::nullopt;
  }
  return x;
}

// Lists follow the same order as Scalar, but failure gives an empty list, which the caller cannot
// tell from a list with no items; the log line is the only trace.
template <class T, class F>
std::vector<T> IntList(const std::string* v, const std::string& def, const std::string& name, F parse) {
  if (v) {
    auto [x, err] = parse(SplitList(*v));
    if (err) {
      glog::Errorf("Error: %v while parsing %s param.", err, name);
      return {};
    }
    return x;
  }
  auto [x, err] = parse(SplitList(def));
  if (err) {
    glog::Errorf("Error: %v while parsing param=%s with default value=%s.", err, name, def);
    return {};
  }
  return x;
}

}  // namespace

std::optional<uint32_t> ExecutionContext::GetUint32Ptr(const std::string& n) const {
  return Scalar<uint32_t>(Value(n), Default(n), n, uu::ParseToUint32);
}
std::optional<uint64_t> ExecutionContext::GetUint64Ptr(const std::string& n) const {
  return Scalar<uint64_t>(Value(n), Default(n), n, uu::ParseToUint64);
}
std::optional<int32_t> ExecutionContext::GetInt32Ptr(const std::string& n) const {
  return Scalar<int32_t>(Value(n), Default(n), n, uu::ParseToInt32);
}
std::optional<int64_t> ExecutionContext::GetInt64Ptr(const std::string& n) const {
  return Scalar<int64_t>(Value(n), Default(n), n, uu::ParseToInt64);
}
// Returns before Scalar when nothing was given and passes an empty default, so a declared default
// has no effect on this getter.
std::optional<double> ExecutionContext::GetFloat64(const std::string& n) const {
  const std::string* v = Value(n);
  if (!v) return std::nullopt;
  return Scalar<double>(v, "", n, uu::ParseToFloat64);
}
std::optional<bool> ExecutionContext::GetBoolPtr(const std::string& n) const {
  return Scalar<bool>(Value(n), Default(n), n, uu::ParseToBool);
}
// Quotes are taken off a given value only; a default is returned exactly as declared.
std::optional<std::string> ExecutionContext::GetStringPtr(const std::string& n) const {
  if (const std::string* v = Value(n)) {
    auto [s, err] = uu::RemoveQuoteFromString(*v);
    if (err) {
      glog::Errorf("Error %v while parsing %s param.", err, n);
      return std::nullopt;
    }
    return s;
  }
  std::string d = Default(n);
  if (d.empty()) return std::nullopt;
  return d;
}
// Unlike GetStringPtr, this keeps quotes as the user typed them.
std::optional<std::string> ExecutionContext::GetRawStringPtr(const std::string& n) const {
  if (const std::string* v = Value(n)) return *v;
  std::string d = Default(n);
  if (d.empty()) return std::nullopt;
  return d;
}
std::vector<uint32_t> ExecutionContext::GetUint32Slice(const std::string& n) const {
  return IntList<uint32_t>(Value(n), Default(n), n, uu::ParseStringSliceToUint32Slice);
}
std::vector<int32_t> ExecutionContext::GetInt32Slice(const std::string& n) const {
  return IntList<int32_t>(Value(n), Default(n), n, uu::ParseStringSliceToInt32Slice);
}
std::vector<int64_t> ExecutionContext::GetInt64Slice(const std::string& n) const {
  return IntList<int64_t>(Value(n), Default(n), n, uu::ParseStringSliceToInt64Slice);
}
std::vector<double> ExecutionContext::GetFloat64Slice(const std::string& n) const {
  if (const std::string* v = Value(n)) return IntList<double>(v, "", n, uu::ParseStringSliceToFloat64Slice);
  std::string d = Default(n);
  // Stops here without a default, so the parser is not run on an empty list.
  if (d.empty()) return {};
  auto [x, err] = uu::ParseStringSliceToFloat64Slice(SplitList(d));
  if (err) {
    glog::V(2).Infof("Error=%v while parsing param=%s with default value=%s.", err, n, d);
    return {};
  }
  return x;
}
std::vector<std::string> ExecutionContext::GetStringSlice(const std::string& n) const {
  if (const std::string* v = Value(n)) {
    // Quotes are taken off the whole text before it is split, so they may enclose the full list.
    auto [s, err] = uu::RemoveQuoteFromString(*v);
    if (err) {
      glog::Errorf("Error %v while parsing %s param.", err, n);
      return {};
    }
    auto it = Op.Params.find(n);
    // AllowEmptyString also decides whether empty items survive: "a,,b" gives three items with it
    // and two without. The default list drops them in either case.
    bool keep_empty = it != Op.Params.end() && it->second.AllowEmptyString;
    return uu::Split(s, ",", true, !keep_empty);
  }
  return SplitList(Default(n));
}
// Treats quotes and empty items like GetStringSlice, then parses each item. An item that is no
// bool empties the whole result.
std::vector<bool> ExecutionContext::GetBoolSlice(const std::string& n) const {
  if (const std::string* v = Value(n)) {
    auto [s, err] = uu::RemoveQuoteFromString(*v);
    if (err) {
      glog::Errorf("Error %v while parsing %s param.", err, n);
      return {};
    }
    auto it = Op.Params.find(n);
    bool keep_empty = it != Op.Params.end() && it->second.AllowEmptyString;
    auto [x, perr] = uu::ParseStringSliceToBoolSlice(uu::Split(s, ",", true, !keep_empty));
    if (perr) {
      glog::V(2).Infof("Error=%v while parsing %s param.", perr, n);
      return {};
    }
    return x;
  }
  std::string d = Default(n);
  if (d.empty()) return {};
  auto [x, err] = uu::ParseStringSliceToBoolSlice(SplitList(d));
  if (err) {
    glog::V(2).Infof("Error=%v while parsing param=%s with default value=%s.", err, n, d);
    return {};
  }
  return x;
}
// Time getters use only a given value; a declared default is not consulted.
std::optional<int64_t> ExecutionContext::GetTimeMsecs(const std::string& n) const {
  const std::string* v = Value(n);
  if (!v) return std::nullopt;
  auto [ms, err] = utils::ParseTimeMsecsFromString(*v);
  if (err) {
    glog::Errorf("Error: %v while parsing %s param.", err, n);
    return std::nullopt;
  }
  return ms;
}
std::optional<utils::TimePoint> ExecutionContext::GetTime(const std::string& n) const {
  const std::string* v = Value(n);
  if (!v) return std::nullopt;
  auto [t, err] = utils::ParseTimeFromString(*v);
  if (err) {
    glog::Errorf("Error: %v while parsing %s param.", err, n);
    return std::nullopt;
  }
  return t;
}
// Takes the parameter's value as a path and reads the file at the time of the call. The error is
// set for a missing parameter, a folder, a file that cannot be opened and an empty file, so data
// without an error is never empty.
std::pair<std::string, Error> ExecutionContext::GetFileData(const std::string& n) const {
  const std::string* v = Value(n);
  if (!v)
    return {"", Error::New(GoSprintf("Error: Required parameter %s is not specified in the command.", {n}))};
  // A directory opens as a stream but reads as nothing: its reason, not "empty".
  struct stat st;
  if (::stat(v->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return {"", Error::New(GoSprintf("Error: '%v' while reading the file: %s.", {std::strerror(EISDIR), *v}))};
  std::ifstream in(*v, std::ios::binary);
  // errno is read directly after the failed open, before another call can replace it.
  if (!in) return {"", Error::New(GoSprintf("Error: '%v' while reading the file: %s.", {std::strerror(errno), *v}))};
  std::stringstream ss;
  ss << in.rdbuf();
  if (ss.str().empty()) return {"", Error::New(GoSprintf("Error: File '%s' is empty.", {*v}))};
  return {ss.str(), Error()};
}

// ---- Masking and times ------------------------------------------------------

std::string hideSecureParameters(const std::vector<std::string>& words, const std::set<std::string>& secure) {
  // Rebuilds the command as one line with single spaces between words, masking secure values:
  // key=abc becomes key=***. Words 0 and 1 name the entity and operation, so from index 2 on a
  // name is looked up for that operation. The index test also keeps words[1] from being read when
  // there are fewer words.
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    size_t eq = w.find('=');
    // No entity or operation word holds "=": one that does is a
    // misplaced parameter or flag, masked by the names alone.
    if (eq != std::string::npos &&
        (i >= 2 ? utils::IsSecureParamName(secure, words[0], words[1], w.substr(0, eq))
                : utils::IsSecureParamName(secure, "", "", w.substr(0, eq))))
      w = w.substr(0, eq + 1) + Stars(w.substr(eq + 1));
    out += (i ? " " : "") + w;
  }
  return out;
}

}  // namespace quelby::cli::context
