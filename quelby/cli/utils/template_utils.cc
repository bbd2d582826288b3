// The template function map of the output templates and its display tables.
#include "quelby/cli/utils/template_utils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "configs/cluster_config.pb.h"
#include "pellix/server/common/op_error.h"
#include "quelby/cli/converters/converters.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "quelby/server/data/proxy_servers.h"
#include "quelby/server/data/public/cluster_enums.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/user_enums.rec.h"
#include "quelby/server/data/public/vault_enums.rec.h"
#include "quelby/server/data/public/view_enums.rec.h"
#include "quelby/server/data/snmp.rec.h"
#include "quelby/server/utils/errors.h"
#include "quelby/server/utils/time_utils.h"
#include "util/hal/product_model.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"
#include "util/utils/version_util.h"

namespace quelby::cli::utils {
namespace {

using gotemplate::Value;
namespace pub = server::data::public_;
namespace data = server::data;

// ---- Display tables ---------------------------------------------------------

const std::map<int64_t, std::string> kBondingModeNames = {
    {0, "Active backup (mode 1: active-backup)"},
    {1, "Dynamic Link aggregation (mode 4: 802.3ad)"},
    {2, "Adaptive load balancing (mode 6: balance-alb)"},
};

// The state that needs no notice maps to an empty text, the same result Lookup gives for an
// unknown name.
const std::map<std::string, std::string> kRemovalStateNames = {
    {"kDontRemove", ""},
    {"kMarkedForRemoval", "MARKED FOR REMOVAL"},
    {"kOkToRemove", "OK TO REMOVE"},
};

// Two reasons share the text GRACEFUL REMOVAL, so a list that holds both shows it twice.
const std::map<std::string, std::string> kRemovalReasonNames = {
    {"kUnknown", "ACTIVE"},
    {"kAutoHealthCheck", "HEALTH FAIL"},
    {"kUserGracefulRemoval", "GRACEFUL REMOVAL"},
    {"kUserAvoidAccess", "USER AVOID ACCESS"},
    {"kUserGracefulNodeRemoval", "GRACEFUL REMOVAL"},
    {"kUserRemoveDownNode", "USER REMOVAL OF DOWN NODE"},
};

// The keys must match the names that the "compression" entry picks by policy number.
const std::map<std::string, std::string> kCompressionPolicyNames = {
    {"kCompressionNone", "NO COMPRESSION"},
    {"kCompressionLow", "LOW COMPRESSION"},
    {"kCompressionHigh", "HIGH COMPRESSION"},
};

// Number 1 has no entry, so it shows as an empty text. ComponentName below reads the same table.
const std::map<int64_t, std::string> kComponentNames = {
    {0, "hollin"}, {2, "wendle"}, {3, "zorrel"}, {4, "calvex"},
    {5, "kelvo"},  {6, "ospryn"}, {7, "rindle"}, {8, "gorsk agent"},
};

// Keyed by enumerator name, because "activeOp" accepts the operation as text as well as by value.
const std::map<std::string, std::string> kActiveOperationState = {
    {"kNone", ""},
    {"kRestartServices", "RESTARTING SERVICES"},
    {"kDestroy", "DESTROYING CLUSTER"},
    {"kUpgrade", "UPGRADING CLUSTER"},
    {"kClean", "CLEANING CLUSTER"},
    {"kRemoveNode", "REMOVING NODE"},
    {"kUpgradeBaseos", "UPGRADING BASEOS"},
};

// Used in two ways: by number, and by name with a "k" put in front ("kHigh"). Changing a text here
// therefore also changes which names are recognised.
const std::map<int64_t, std::string> kQoSPriorityNames = {{0, "Critical"}, {1, "High"}, {2, "Medium"}, {3, "Low"}};
// Number 0 is absent and shows as "Unknown", like other numbers outside the table.
const std::map<int64_t, std::string> kAppsModeNames = {{1, "Disabled"}, {2, "BareMetal"}, {3, "VMOnly"}};
// Tiers by name, for lists; ConvertStorageTierTypeToDisplayString gives the same texts by number,
// so change both together.
const std::map<std::string, std::string> kStorageTierNames = {
    {"kCloud", "CLOUD"}, {"kPcieSsd", "PCIeSSD"}, {"kSataHdd", "HDD"}, {"kSataSsd", "SSD"}};
// Indexed by day number, 0 for Sunday up to 6 for Saturday; GetDaysOfWeekVal checks the range
// first.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A missing key gives an empty text rather than an error; entries that must reject unknown values
// check before they call this.
template <class K>
std::string Lookup(const std::map<K, std::string>& m, const K& k) {
  auto it = m.find(k);
  return it == m.end() ? "" : it->second;
}

// ---- Arguments --------------------------------------------------------------

// Thrown by the argument readers; the map entry turns it into its error.
struct ArgError {
  std::string msg;
};

// Covers both forms of nil: a value without a type and a typed pointer that is null.
bool Nil(const Value& v) { return v.kind() == Value::Kind::kNil || v.IsNilPointer(); }

// Does not return, so the readers can end with it. They pass the value as it came in, not the one
// behind the reference, so the message names the type the template supplied.
[[noreturn]] void WrongType(const Value& v, const char* want) {
  throw ArgError{std::string("wrong type for value; expected ") + want + "; got " + v.KindName()};
}

// An integer, an enumeration's number or a reference to either.
int64_t Int(const Value& in) {
  // Follows a reference first, so a number and a pointer to a number read alike.
  Value v = in.Indirect();
  switch (v.kind()) {
    case Value::Kind::kInt: return v.i();
    // Unsigned numbers above the signed range wrap to negative ones: 2^64 - 1 reads as -1.
    case Value::Kind::kUint: return static_cast<int64_t>(v.u());
    case Value::Kind::kTyped:
      if (v.type()->kind == record::Kind::kEnum) return record::LoadEnum(*v.type()->enm, v.ptr());
      break;
    default: break;
  }
  WrongType(in, "int");
}

// The same of an optional reference: none when nil.
std::optional<int64_t> OptInt(const Value& v) {
  // Only nil gives none; a value of the wrong type still throws.
  if (Nil(v)) return std::nullopt;
  return Int(v);
}

// Also takes whole numbers; beyond 2^53 the conversion to double may round them.
double Float(const Value& in) {
  Value v = in.Indirect();
  if (v.kind() == Value::Kind::kFloat) return v.f();
  if (v.kind() == Value::Kind::kInt) return static_cast<double>(v.i());
  if (v.kind() == Value::Kind::kUint) return static_cast<double>(v.u());
  WrongType(in, "float64");
}

bool Bool(const Value& in) {
  Value v = in.Indirect();
  if (v.kind() == Value::Kind::kBool) return v.b();
  WrongType(in, "bool");
}

// Text only: numbers are not turned into text here, they throw.
std::string Str(const Value& in) {
  Value v = in.Indirect();
  if (v.kind() == Value::Kind::kString) return v.s();
  WrongType(in, "string");
}

std::optional<std::string> OptStr(const Value& v) {
  if (Nil(v)) return std::nullopt;
  return Str(v);
}

// The elements of a list (a nil list has none).
std::vector<Value> Elements(const Value& in, const record::TypeInfo** elem = nullptr) {
  Value v = in.Indirect();
  // elem stays null for a list of dynamic values, which has no common element type; callers use
  // that to tell the two forms apart.
  if (elem) *elem = nullptr;
  std::vector<Value> out;
  if (v.kind() == Value::Kind::kList) return v.list();
  if (v.kind() == Value::Kind::kTyped && v.type()->kind == record::Kind::kSlice) {
    if (elem) *elem = v.type()->elem;
    for (size_t i = 0; i < v.type()->size(v.ptr()); ++i)
      out.push_back(Value::Typed(v.type()->elem, v.type()->at(v.ptr(), i)));
    return out;
  }
  // Nil counts as an empty list; other values that are not lists throw.
  if (v.kind() == Value::Kind::kNil) return out;
  throw ArgError{"Unsupported type " + in.KindName() + "."};
}

// The record of type T a value holds (by value or reference), or null.
template <class T>
const T* As(const Value& in) {
  Value v = in.Indirect();
  if (v.kind() != Value::Kind::kTyped || v.type()->kind != record::Kind::kRecord) return nullptr;
  // Record types are told apart by the address of their type information. This check is what makes
  // the cast below valid.
  if (v.type()->record != &T::Info()) return nullptr;
  return static_cast<const T*>(v.ptr());
}

// A member of a record value by its Go name; nil when absent.
Value Member(const Value& in, const char* name) {
  // Anything other than a record gives nil as well, so a reader that accepts nil treats it like a
  // missing member.
  Value v = in.Indirect();
  if (v.kind() != Value::Kind::kTyped || v.type()->kind != record::Kind::kRecord) return Value();
  // A linear search by go_name; the spelling must match exactly, capitals included.
  for (const auto& f : v.type()->record->fields)
    if (std::string_view(f.go_name) == name) return Value::Typed(f.type(), f.get(const_cast<void*>(v.ptr())));
  return Value();
}

// A nil *string result (printed as "<nil>").
Value NilString() {
  // Static, so a Value that refers to the empty optional stays usable after the return.
  static const std::optional<std::string> none;
  return Value::Of(none);
}
// The number counterpart of NilString: a typed nil, which templates can tell from 0.
Value NilInt64() {
  static const std::optional<int64_t> none;
  return Value::Of(none);
}

template <class E>
std::string EnumName(E v) {
  // The argument E{} serves only to select the enumeration's table by its type. A number without a
  // name gives an empty text.
  const std::string* n = EnumInfoFor(E{}).NameOf(static_cast<int64_t>(v));
  return n ? *n : "";
}

// The JSON form of an SNMP enumeration without its quotes: the name, the
// digits of a number outside the table, "null" for none.
template <class E>
std::string SnmpName(const Value& v) {
  if (Nil(v)) return "null";
  return record::EnumString(static_cast<E>(Int(v)));
}

// ---- The functions ------------------------------------------------------------

std::string JoinSliceOfIntsOnCommaSep(const Value& in) {
  Value v = in.Indirect();
  // Checked before Elements, which would accept nil as an empty list; here nil is an error.
  if (v.kind() != Value::Kind::kList && !(v.kind() == Value::Kind::kTyped && v.type()->kind == record::Kind::kSlice))
    throw ArgError{"Unsupported type " + in.KindName() + "."};
  const record::TypeInfo* elem = nullptr;
  std::vector<Value> l = Elements(v, &elem);
  // Checking the element type up front rejects a slice of the wrong type even when it is empty.
  // Only signed integers of 16 bits and more pass.
  if (elem) {
    switch (elem->kind) {
      case record::Kind::kInt16:
      case record::Kind::kInt32:
      case record::Kind::kInt64:
      case record::Kind::kInt: break;
      default: throw ArgError{"Unsupported slice type " + std::string(record::KindName(*elem)) + "."};
    }
  }
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) {
    // Needed for dynamic lists, whose elements may differ in kind from one another.
    if (l[i].kind() != Value::Kind::kInt) throw ArgError{"Unsupported slice type " + l[i].KindName() + "."};
    s += (i ? ", " : "") + std::to_string(l[i].i());
  }
  return s;
}

// Translates a comma-separated list of reason names. Unknown names are dropped, and the separator
// depends on what has been written so far, so "x,kAutoHealthCheck" gives "HEALTH FAIL" without a
// leading comma.
std::string RemovalReasonInternalToExternalString(const std::string& names) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t comma = names.find(',', start);
    // The last piece has no comma after it and runs to the end; an empty input is one empty piece,
    // which matches nothing.
    std::string piece = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto it = kRemovalReasonNames.find(piece);
    if (it != kRemovalReasonNames.end()) out += (out.empty() ? "" : ", ") + it->second;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string ConvertStorageTierTypeToDisplayString(int64_t tier) {
  switch (tier) {
    case 0: return "PCIeSSD";
    case 1: return "SSD";
    case 2: return "HDD";
    case 3: return "CLOUD";
  }
  // Reached for numbers outside 0 to 3; the template call then fails instead of printing a blank.
  throw ArgError{record::GoSprintf("Invalid storageTier type: %d", {tier})};
}

std::string GetDaysOfWeekVal(const Value& days) {
  std::vector<Value> l = Elements(days);
  // No days listed, or a nil list, stands for the whole week.
  if (l.empty()) return "[Sun, Mon, Tue, Wed, Thu, Fri, Sat]";
  std::string s = "[";
  for (const Value& d : l) {
    int64_t n = Int(d);
    // A separator follows each day, and the loop below strips the last one: days 1 and 3 become
    // "[Mon, Wed, " and end as "[Mon, Wed]".
    s += std::string(n >= 0 && n <= 6 ? kDayNames[n] : "Unknown") + ", ";
  }
  while (!s.empty() && (s.back() == ',' || s.back() == ' ')) s.pop_back();
  return s + "]";
}

std::string GetPercentage(std::optional<int64_t> a, std::optional<int64_t> b) {
  // A missing operand or a zero divisor gives a dash, so the division below never sees 0.
  if (!a || !b || *b == 0) return "-";
  // The operands become doubles before dividing, or the integer quotient would lose its fraction:
  // 1 of 3 gives "33.33%".
  return record::GoSprintf("%.2f%%", {static_cast<double>(*a) / static_cast<double>(*b) * 100});
}

std::string FormatFloat(double d, int64_t prec) {
  char buf[1100];
  if (prec < 0) {
    // A negative precision asks for the shortest digits that read back as the same number, so 0.1
    // stays "0.1". to_chars writes no terminating NUL, hence the length from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  // The cap also keeps the precision within int for the cast below.
  if (prec > 1000) prec = 1000;
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(prec), d);
  return buf;
}

// "1" and "2" give "1 --> 2". Without a target the source stands alone; without a source the text
// begins with the arrow.
std::string Transition(const std::optional<std::string>& from, const std::optional<std::string>& to) {
  std::string s = from.value_or("");
  if (to) s += " --> " + *to;
  return s;
}

// Keeps a missing number missing, so Transition can tell it from 0.
std::optional<std::string> IntText(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

Value TextOrFail(std::pair<std::string, util::errors::Error> r) {
  // The error takes precedence over the text and reaches the template as its message.
  if (r.second) throw ArgError{r.second.Message()};
  return Value::String(std::move(r.first));
}

// A named function of fixed arity; the body reads its arguments through the
// readers above, which throw ArgError on a mismatch.
struct Entry {
  // The name templates call the function by, and its key in the map.
  const char* name;
  // Build compares this with the number of arguments before it calls fn, so the bodies index their
  // arguments without a check. It must cover the highest index a body uses.
  size_t arity;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  Value (*fn)(const std::vector<Value>& a);
};

// Adapts an argument to functions that take a pointer to a number. The result tells whether *store
// was filled; for nil it is left unwritten, so callers pass the address on only when the result
// holds a value.
std::optional<int64_t> Ptr64(const Value& v, int64_t* store) {
  auto o = OptInt(v);
  if (o) *store = *o;
  return o;
}

// One row for each template function. Bodies read arguments with Int, Str and the like when nil is
// an error, and with OptInt or OptStr when nil has a meaning of its own. Names must be unique:
// Build assigns by name, so a later row would replace an earlier one.
const Entry kEntries[] = {
    // Plain values.
    {"boolVal", 1, [](const std::vector<Value>& a) { return Value::Bool(!Nil(a[0]) && Bool(a[0])); }},
    {"int32Val", 1, [](const std::vector<Value>& a) { return Value::Int(static_cast<int32_t>(OptInt(a[0]).value_or(0))); }},
    {"int64Val", 1,
     [](const std::vector<Value>& a) {
       // Tested before Int, which would report a wrong type instead of the missing input.
       if (Nil(a[0])) throw ArgError{"Input cannot be nil."};
       return Value::Int(Int(a[0]));
     }},
    {"intValFromFloat", 1, [](const std::vector<Value>& a) { return Value::Int(static_cast<int64_t>(std::trunc(Float(a[0])))); }},
    {"stringVal", 1, [](const std::vector<Value>& a) { return Value::String(record::GoQuote(OptStr(a[0]).value_or(""))); }},
    {"convertUint64ToInt64", 1,
     [](const std::vector<Value>& a) {
       // Nil stays nil and does not turn into 0.
       auto v = OptInt(a[0]);
       return v ? Value::Int(*v) : NilInt64();
     }},
    {"msecsToUsecs", 1,
     [](const std::vector<Value>& a) {
       // Left uninitialised on purpose of the pattern below: its address is passed on only after
       // Ptr64 has filled it.
       int64_t ms;
       auto us = server::utils::ConvertMsecsToUsecs(Ptr64(a[0], &ms) ? &ms : nullptr);
       return us ? Value::Int(*us) : NilInt64();
     }},
    {"enableDisableBoolVal", 2,
     [](const std::vector<Value>& a) {
       // The second argument is the default for a nil first one; otherwise it is not read at all.
       bool on = Nil(a[0]) ? Bool(a[1]) : Bool(a[0]);
       return Value::String(on ? "Enabled" : "Disabled");
     }},
    {"encryptionEnabled", 1, [](const std::vector<Value>& a) { return Value::Bool(Int(a[0]) == 2); }},
    {"isEntityInRemovalState", 1, [](const std::vector<Value>& a) { return Value::Bool(OptInt(a[0]).value_or(0) != 0); }},
    {"indexOfTotal", 2,
     [](const std::vector<Value>& a) {
       // The index counts from 0 and is shown from 1: 0 and 5 give "1 of 5".
       return Value::String(record::GoSprintf("%d of %d", {static_cast<long long>(Int(a[0]) + 1), static_cast<long long>(Int(a[1]))}));
     }},
    {"formattedFloatVal", 2, [](const std::vector<Value>& a) { return Value::String(FormatFloat(Float(a[0]), Int(a[1]))); }},

    // Lists.
    {"stringSlices", 1,
     [](const std::vector<Value>& a) {
       std::vector<Value> l = Elements(a[0]);
       std::string s;
       for (size_t i = 0; i < l.size(); ++i) s += (i ? ", " : "") + Str(l[i]);
       // An empty list shows a dash here, while "stringPtrSlices" leaves it blank.
       return Value::String(l.empty() ? "-" : s);
     }},
    {"stringPtrSlices", 1,
     [](const std::vector<Value>& a) {
       std::vector<Value> l = Elements(a[0]);
       std::string s;
       // A nil element is spelled out; in "stringSlices" it would be an error, as Str does not
       // accept nil.
       for (size_t i = 0; i < l.size(); ++i) s += (i ? ", " : "") + OptStr(l[i]).value_or("<nil>");
       return Value::String(s);
     }},
    {"storageTierSlices", 1,
     [](const std::vector<Value>& a) {
       std::vector<Value> l = Elements(a[0]);
       std::string s;
       for (size_t i = 0; i < l.size(); ++i) {
         std::string name;
         // A nil element leaves the name empty but keeps its place between the commas; an unknown
         // tier is shown with its raw name.
         if (auto t = OptStr(l[i])) {
           auto it = kStorageTierNames.find(*t);
           name = it != kStorageTierNames.end() ? it->second : "Unknown Tier Type: " + *t;
         }
         s += (i ? ", " : "") + name;
       }
       return Value::String(s);
     }},
    {"slices", 1, [](const std::vector<Value>& a) { return Value::String(JoinSliceOfIntsOnCommaSep(a[0])); }},
    {"slicesInt32", 1, [](const std::vector<Value>& a) { return Value::String(JoinSliceOfIntsOnCommaSep(a[0])); }},
    {"slicesInt", 1, [](const std::vector<Value>& a) { return Value::String(JoinSliceOfIntsOnCommaSep(a[0])); }},

    // Enumerations and display tables.
    {"bondingMode", 1, [](const std::vector<Value>& a) { return Value::String(Lookup(kBondingModeNames, Int(a[0]))); }},
    {"removalStateString", 1, [](const std::vector<Value>& a) { return Value::String(Lookup(kRemovalStateNames, Str(a[0]))); }},
    {"removalState", 1,
     [](const std::vector<Value>& a) {
       if (Nil(a[0])) throw ArgError{"Input cannot be nil."};
       int64_t n = Int(a[0]);
       const std::string* name = EnumInfoFor(pub::EntityRemovalState{}).NameOf(n);
       // A number outside the enumeration is an error here, whereas "removalStateString" gives an
       // empty text for an unknown name.
       if (!name) throw ArgError{record::GoSprintf("Undefined enum %d", {n})};
       return Value::String(Lookup(kRemovalStateNames, *name));
     }},
    {"removalReasonString", 1,
     [](const std::vector<Value>& a) { return Value::String(RemovalReasonInternalToExternalString(Str(a[0]))); }},
    {"removalReason", 1,
     [](const std::vector<Value>& a) {
       // Builds the comma-separated form that RemovalReasonInternalToExternalString splits again.
       // A number without a name becomes an empty piece, which is dropped there.
       std::string names;
       std::vector<Value> l = Elements(a[0]);
       for (size_t i = 0; i < l.size(); ++i)
         names += (i ? "," : "") + EnumName(static_cast<pub::EntityRemovalReason>(Int(l[i])));
       return Value::String(RemovalReasonInternalToExternalString(names));
     }},
    {"compression", 1,
     [](const std::vector<Value>& a) {
       int64_t p = Int(a[0]);
       static const char* const kNames[] = {"kCompressionNone", "kCompressionLow", "kCompressionHigh"};
       // The policy number is the index into kNames, so the range has to be checked before the
       // lookup.
       if (p < 0 || p > 2) throw ArgError{record::GoSprintf("Invalid compression policy: %d", {p})};
       return Value::String(Lookup(kCompressionPolicyNames, std::string(kNames[p])));
     }},
    {"componentName", 1, [](const std::vector<Value>& a) { return Value::String(Lookup(kComponentNames, Int(a[0]))); }},
    {"activeOp", 1,
     [](const std::vector<Value>& a) {
       // The operation's enumerator name, given as text or as the value.
       Value v = a[0].Indirect();
       // Text is used as it is; other kinds go through their own text form. A name outside the
       // table gives an empty result.
       std::string name = v.kind() == Value::Kind::kString ? v.s() : v.Text();
       return Value::String(Lookup(kActiveOperationState, name));
     }},
    {"humanReadableQoSPriority", 1,
     [](const std::vector<Value>& a) {
       // A priority of a message field comes as its enumeration name.
       Value v = a[0].Indirect();
       // The comparison puts a "k" in front of each display name, so "kHigh" gives "High". A name
       // that matches none gives a nil string, not an empty one.
       if (v.kind() == Value::Kind::kString) {
         for (const auto& [n, name] : kQoSPriorityNames)
           if (Str(v) == "k" + name) return Value::String(name);
         return NilString();
       }
       auto p = OptInt(a[0]);
       // Nil and numbers outside the table both give a nil string; the check comes first because
       // at() throws on a missing key.
       if (!p || !kQoSPriorityNames.count(*p)) return NilString();
       return Value::String(kQoSPriorityNames.at(*p));
     }},
    {"humanReadableAppsMode", 1,
     [](const std::vector<Value>& a) {
       // Nil is not accepted here: Int throws before the table is searched.
       auto it = kAppsModeNames.find(Int(a[0]));
       return Value::String(it == kAppsModeNames.end() ? "Unknown" : it->second);
     }},
    {"storageTier", 1, [](const std::vector<Value>& a) { return Value::String(ConvertStorageTierTypeToDisplayString(Int(a[0]))); }},
    {"humanReadableFileLockState", 1,
     [](const std::vector<Value>& a) {
       // Nil and a number without a name both show as an empty text.
       auto s = OptInt(a[0]);
       return Value::String(s ? EnumName(static_cast<pub::FileLockState>(*s)) : "");
     }},
    {"checkSnmpVersion", 1, [](const std::vector<Value>& a) { return Value::String(SnmpName<data::SnmpVersion>(a[0])); }},
    {"checkSnmpSecurityLevel", 1,
     [](const std::vector<Value>& a) { return Value::String(SnmpName<data::SnmpV3SecurityLevel>(a[0])); }},
    {"checkSnmpAuthProtocol", 1,
     [](const std::vector<Value>& a) { return Value::String(SnmpName<data::SnmpV3AuthProtocol>(a[0])); }},
    {"checkSnmpPrivProtocol", 1,
     [](const std::vector<Value>& a) { return Value::String(SnmpName<data::SnmpV3PrivProtocol>(a[0])); }},
    {"errCodeStringVal", 1,
     [](const std::vector<Value>& a) {
       std::string err;
       std::string name = pellix::server::common::ToString(static_cast<pellix::server::common::OpErrorCode>(Int(a[0])), &err);
       // The error text alone decides: when it is set, the name is ignored.
       return Value::String(err.empty() ? name : "Unknown error");
     }},
    {"humanReadableProxyType", 1,
     [](const std::vector<Value>& a) {
       std::string name = EnumName(static_cast<data::ProxyServerType>(Int(a[0])));
       // Drops the first character of the enumerator name. The empty case is kept apart because
       // substr(1) on an empty string throws an exception that Build does not catch.
       return Value::String(name.empty() ? "" : name.substr(1));
     }},
    {"humanReadableProxySchemes", 1,
     [](const std::vector<Value>& a) {
       std::vector<std::string> names;
       std::string err;
       data::ConvertProxyServerSchemesToStrings(static_cast<data::ProxyServerSchemes>(Int(a[0])), &names, &err);
       std::string s;
       for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + names[i];
       return Value::String(s);
     }},
    {"humanReadableNetmask", 2,
     [](const std::vector<Value>& a) {
       auto [mask, err] = util::utils::GetNetMaskFromIPAndMaskBits(Str(a[0]), static_cast<uint32_t>(Int(a[1])));
       if (err) throw ArgError{err.Message()};
       return Value::String(mask);
     }},
    {"readableStorageUnitsFromInt64", 1,
     [](const std::vector<Value>& a) {
       // Int rejects nil here; "readableStorageUnits" passes nil on as a null pointer instead.
       int64_t b = Int(a[0]);
       return Value::String(util::utils::ConvertBytesToHumanReadableUnits(&b));
     }},

    // Functions of the data model, the utilities and the converters.
    {"enumKStripper", 1, [](const std::vector<Value>& a) { return Value::String(server::utils::EnumStringtoString(Str(a[0]))); }},
    {"bandwidthVal", 1,
     [](const std::vector<Value>& a) {
       // Filled only when the argument is not nil; otherwise the converter receives a null
       // pointer.
       int64_t b;
       return Value::String(util::utils::ConvertBytesPerSecondToBandwidthString(Ptr64(a[0], &b) ? &b : nullptr));
     }},
    {"readableStorageUnits", 1,
     [](const std::vector<Value>& a) {
       int64_t b;
       return Value::String(util::utils::ConvertBytesToHumanReadableUnits(Ptr64(a[0], &b) ? &b : nullptr));
     }},
    {"readableProductModel", 1,
     [](const std::vector<Value>& a) {
       // A model of a message field comes as its enumeration name.
       Value v = a[0].Indirect();
       // A name that cannot be parsed leaves the model at 0, which is then looked up like any
       // other number.
       int32_t model = 0;
       if (v.kind() == Value::Kind::kString) {
         tarvex::configs::ClusterConfigProto_ProductModel parsed{};
         if (tarvex::configs::ClusterConfigProto_ProductModel_Parse(v.s(), &parsed)) model = parsed;
       } else {
         model = static_cast<int32_t>(Int(a[0]));
       }
       return Value::String(util::hal::GetProductModelName(model));
     }},
    {"filterMode", 1,
     [](const std::vector<Value>& a) {
       return Value::String(pub::FilterModeToDisplayString(static_cast<pub::FileExtensionFilterMode>(Int(a[0]))));
     }},
    {"shareType", 1,
     [](const std::vector<Value>& a) {
       // Nil is passed on as an empty optional, so the display function decides what a missing
       // type looks like.
       auto v = OptInt(a[0]);
       return Value::String(pub::ShareTypeToDisplayString(v ? std::optional(static_cast<pub::ShareType>(*v)) : std::nullopt));
     }},
    {"vaultType", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       // The function reports failure through this text; a non-empty one becomes the template
       // error and the returned string is discarded.
       std::string err;
       std::string s = pub::VaultTypeToDisplayString(v ? std::optional(static_cast<pub::VaultType>(*v)) : std::nullopt, &err);
       if (!err.empty()) throw ArgError{err};
       return Value::String(s);
     }},
    {"vaultUsageType", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       std::string err;
       std::string s =
           pub::VaultUsageTypeToDisplayString(v ? std::optional(static_cast<pub::VaultUsageType>(*v)) : std::nullopt, &err);
       if (!err.empty()) throw ArgError{err};
       return Value::String(s);
     }},
    {"externalTargetType", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       std::string err;
       std::string s = pub::ExternalTargetTypeToDisplayString(
           v ? std::optional(static_cast<pub::ExternalTargetType>(*v)) : std::nullopt, &err);
       if (!err.empty()) throw ArgError{err};
       return Value::String(s);
     }},
    {"humanReadableLockoutReason", 1,
     [](const std::vector<Value>& a) { return Value::String(pub::LockoutReasonToString(static_cast<pub::LockoutReason>(Int(a[0])))); }},
    {"alertCategory", 1,
     [](const std::vector<Value>& a) { return Value::String(pub::AlertCategoryToString(static_cast<pub::AlertCategory>(Int(a[0])))); }},
    {"alertSeverity", 1,
     [](const std::vector<Value>& a) { return Value::String(pub::AlertSeverityToString(static_cast<pub::AlertSeverity>(Int(a[0])))); }},
    {"alertState", 1,
     [](const std::vector<Value>& a) { return Value::String(pub::AlertStateToString(static_cast<pub::AlertState>(Int(a[0])))); }},
    {"serviceName", 1,
     [](const std::vector<Value>& a) {
       return Value::String(server::assemblers::converters::GetClusterServiceString(static_cast<pub::ClusterServiceName>(Int(a[0]))));
     }},
    {"fileOpenAccessList", 1,
     [](const std::vector<Value>& a) {
       const auto* open = As<pub::SmbActiveOpen>(a[0]);
       // Nil fails here as well, since the body needs a record to refer to.
       if (!open) WrongType(a[0], "public.SmbActiveOpen");
       return Value::String(server::assemblers::converters::ConvertFileOpenAccessInfoList(*open));
     }},
    {"fileOpenSharingModes", 1,
     [](const std::vector<Value>& a) {
       const auto* open = As<pub::SmbActiveOpen>(a[0]);
       // Nil is let through as a null pointer; only a value of another type is an error.
       if (!open && !Nil(a[0])) WrongType(a[0], "*public.SmbActiveOpen");
       return Value::String(server::assemblers::converters::ConvertFileOpenSharingModes(open));
     }},
    {"authType", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       return TextOrFail(converters::AuthTypeToDisplayString(v ? std::optional(static_cast<converters::AuthType>(*v)) : std::nullopt));
     }},
    {"securityMode", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       return TextOrFail(
           converters::SecurityModeToDisplayString(v ? std::optional(static_cast<converters::SecurityMode>(*v)) : std::nullopt));
     }},
    {"ProtocolAccessLevel", 1,
     [](const std::vector<Value>& a) {
       auto v = OptInt(a[0]);
       return TextOrFail(converters::ProtocolAccessLevelToDisplayString(
           v ? std::optional(static_cast<converters::ProtocolAccessLevel>(*v)) : std::nullopt));
     }},
    {"humanReadableTimeSecs", 1,
     [](const std::vector<Value>& a) {
       int64_t s;
       return TextOrFail(server::utils::ConvertSecsToReadableFormat(Ptr64(a[0], &s) ? &s : nullptr));
     }},
    {"humanReadableTimeStampSecs", 1,
     [](const std::vector<Value>& a) {
       int64_t s;
       return TextOrFail(server::utils::ConvertSecsTimeStampToTimeFormat(Ptr64(a[0], &s) ? &s : nullptr));
     }},
    {"humanReadableTimeStamp", 1,
     [](const std::vector<Value>& a) {
       int64_t s;
       return TextOrFail(server::utils::ConvertTimeStampToHumanReadableTimeFormat(Ptr64(a[0], &s) ? &s : nullptr));
     }},
    {"humanReadableUsecsTimeStamp", 1,
     [](const std::vector<Value>& a) {
       int64_t s;
       return TextOrFail(server::utils::ConvertUsecsTimeStampToTimeFormat(Ptr64(a[0], &s) ? &s : nullptr));
     }},

    // Times, durations and numbers.
    {"humanReadableTime", 1,
     [](const std::vector<Value>& a) {
       // A point in time is held as milliseconds since the epoch.
       if (Nil(a[0])) throw ArgError{"Input time object cannot be nil."};
       int64_t ms = Int(a[0]);
       return TextOrFail(server::utils::ConvertTimeStampToHumanReadableTimeFormat(&ms));
     }},
    {"humanReadableMsecsDuration", 1,
     [](const std::vector<Value>& a) {
       auto ms = OptInt(a[0]);
       if (!ms) return Value::String("");
       // Multiplying as unsigned makes a huge duration wrap around instead of overflowing a signed
       // number, which is undefined. 1500 ms become 1,500,000,000 ns.
       int64_t ns = static_cast<int64_t>(static_cast<uint64_t>(*ms) * 1000000u);
       return Value::String(server::utils::ConvertDurationNanosecsToString(ns, true).value_or(""));
     }},
    {"days", 1, [](const std::vector<Value>& a) { return Value::Int(OptInt(a[0]).value_or(0) / 86400); }},
    {"daysOfWeek", 1, [](const std::vector<Value>& a) { return Value::String(GetDaysOfWeekVal(a[0])); }},
    {"timeOfDay", 1,
     [](const std::vector<Value>& a) {
       // A missing or nil member counts as 0. Hour 9 and minute 5 give "09:05".
       int64_t h = OptInt(Member(a[0], "Hour")).value_or(0), m = OptInt(Member(a[0], "Minute")).value_or(0);
       return Value::String(record::GoSprintf("%02d:%02d", {h, m}));
     }},
    {"percentage", 2, [](const std::vector<Value>& a) { return Value::String(GetPercentage(OptInt(a[0]), OptInt(a[1]))); }},
    {"appendPercent", 1,
     [](const std::vector<Value>& a) { return Value::String(std::to_string(OptInt(a[0]).value_or(0)) + "%"); }},
    {"prettyDuration", 1,
     [](const std::vector<Value>& a) {
       int64_t s;
       return Value::String(GetPrettyDuration(Ptr64(a[0], &s) ? &s : nullptr));
     }},
    {"nfsMountPath", 2,
     [](const std::vector<Value>& a) {
       auto path = OptStr(a[0]), name = OptStr(a[1]);
       // Without a blank in the name no quotes are needed, and the argument goes back untouched,
       // so a nil path stays nil.
       if (!path || !name || name->find(' ') == std::string::npos) return a[0];
       std::string p = *path;
       size_t at = p.find(*name);
       // Quotes the first occurrence of the name only: "host:/my view" with "my view" becomes
       // "host:/'my view'". A path that does not contain the name stays as it is.
       if (at != std::string::npos) p.replace(at, name->size(), "'" + *name + "'");
       return Value::String(p);
     }},
    {"formatRelNote", 4,
     [](const std::vector<Value>& a) {
       std::optional<std::string> id;
       if (!Nil(a[0])) {
         Value v = a[0].Indirect();
         // The identifier may come as text or as a number; both end up as text.
         id = v.kind() == Value::Kind::kString ? v.s() : std::to_string(Int(v));
       }
       auto note = OptStr(a[1]);
       // The pointers refer to the local optionals, which live until the call has returned.
       return Value::String(FormatReleaseNote(id ? &*id : nullptr, note ? &*note : nullptr, Int(a[2]), Int(a[3])));
     }},
    {"patchLevel", 2,
     [](const std::vector<Value>& a) { return Value::String(Transition(IntText(OptInt(a[0])), IntText(OptInt(a[1])))); }},
    {"patchVersion", 2, [](const std::vector<Value>& a) { return Value::String(Transition(OptStr(a[0]), OptStr(a[1]))); }},
};

// Wraps each table row in the calling form of the template engine: false with a text in *err on
// failure, true with the result in *out otherwise.
gotemplate::FuncMap Build() {
  gotemplate::FuncMap m;
  for (const Entry& e : kEntries) {
    // The entry lives in the static table; a reference keeps the function
    // small enough to be stored without an allocation.
    m[e.name] = [&e](const std::vector<Value>& a, Value* out, std::string* err) {
      // Must come before the call, because the bodies index their arguments unchecked.
      if (a.size() != e.arity) {
        *err = "wrong number of args for " + std::string(e.name) + ": want " + std::to_string(e.arity) + " got " +
               std::to_string(a.size());
        return false;
      }
      // Only ArgError becomes a template error; other exceptions pass through to the caller.
      try {
        *out = e.fn(a);
        return true;
      } catch (const ArgError& x) {
        *err = x.msg;
        return false;
      }
    };
  }
  return m;
}

}  // namespace

// A number outside the table gives an empty text.
std::string ComponentName(int64_t component) { return Lookup(kComponentNames, component); }

// Lays out a note beside its label and wraps it to the line width. Lengths are counted in bytes. A
// missing identifier or note, or a label column under 12, gives an empty text.
std::string FormatReleaseNote(const std::string* id, const std::string* note, int64_t labelWidth, int64_t lineWidth) {
  if (!id || !note || labelWidth < 12) return "";
  // Two blanks in front and ": " behind take four of the columns, hence labelWidth - 4. With 12
  // columns, 8 are left, which "ENG-1234" fills exactly; a longer identifier makes the label wider
  // than asked.
  std::string label = "  " + record::GoSprintf("%-*s", {static_cast<long long>(labelWidth - 4), "ENG-" + *id}) + ": ";
  // What the label leaves for text, such as 80 - 12 = 68. It can be zero or negative, in which
  // case lines are not wrapped.
  int64_t room = lineWidth - labelWidth;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = note->find('\n', start);
    // The note's own lines are wrapped one by one; an empty one adds no output because the loop
    // below does not run for it.
    std::string rest = note->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!rest.empty()) {
      std::string piece;
      if (room > 0 && rest.size() > static_cast<size_t>(room)) {
        size_t cut = std::string::npos;
        // Searches backwards for the last blank among the first room characters. With room 5, "ab
        // cdef" breaks at index 2 into "ab" and "cdef".
        for (size_t i = static_cast<size_t>(room); i-- > 0;)
          if (isSpace(rest[i])) {
            cut = i;
            break;
          }
        // A blank at index 0 would give an empty piece, so that case is cut at full width, like a
        // word that is too long.
        if (cut != std::string::npos && cut > 0) {
          piece = rest.substr(0, cut);
          // The blank at the break is dropped, so the next line does not start with it.
          rest = rest.substr(cut + 1);
        } else {
          // A hard cut takes room characters, at least one, so the loop always gets shorter text
          // to work on.
          piece = rest.substr(0, static_cast<size_t>(room));
          rest = rest.substr(static_cast<size_t>(room));
        }
      } else {
        // Also when the line leaves no room: the rest on one line.
        piece = rest;
        rest.clear();
      }
      lines.push_back(label + piece);
      // Only the first line carries the label; later ones get blanks of the same length so the
      // text stays aligned.
      label = std::string(label.size(), ' ');
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string out;
  // Line feeds go between lines only, so the result has none at its end.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Splits seconds into days, hours, minutes and seconds and leaves out larger units that are zero.
// 93784 gives "1 day 2 hours 3 minutes and 4 seconds".
std::string GetPrettyDuration(const int64_t* secs) {
  if (!secs) return "0 seconds";
  int64_t s = *secs;
  std::string out;
  int64_t days = s / 86400;
  if (days == 1) out += "1 day ";
  else if (days > 1) out += std::to_string(days) + " days ";
  // Whole hours less those already counted as days: 93784 / 3600 is 26, less 24 leaves 2.
  int64_t hours = s / 3600 - days * 24;
  if (hours == 1) out += "1 hour ";
  else if (hours > 1) out += std::to_string(hours) + " hours ";
  // Whole minutes less those in whole hours: 1563 - 26 * 60 leaves 3.
  int64_t minutes = s / 60 - (s / 3600) * 60;
  if (minutes == 1) out += "1 minute ";
  else if (minutes > 1) out += std::to_string(minutes) + " minutes ";
  // The word joins the seconds to a larger unit, so it is left out when there is none.
  if (!out.empty()) out += "and ";
  int64_t seconds = s % 60;
  // Seconds are shown even when zero, and 0 takes the singular form like 1: 3600 gives "1 hour and
  // 0 second".
  out += std::to_string(seconds) + (seconds < 2 ? " second" : " seconds");
  return out;
}

// The map is built on the first call, with the language guarding against two threads building it
// at once, and the same read-only map is returned from then on.
const gotemplate::FuncMap& KPrintFuncMap() {
  static const gotemplate::FuncMap m = Build();
  return m;
}

}  // namespace quelby::cli::utils
