// The template function map of the output templates.
#include <cmath>
#include <cstdio>

#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace quelby::cli::utils {
namespace {

using gotemplate::Value;

// The elements of a list value, indirected; false when it is no list.
bool Elements(const Value& in, std::vector<Value>* out) {
  Value v = in.Indirect();
  if (v.kind() == Value::Kind::kList) {
    *out = v.list();
    return true;
  }
  if (v.kind() == Value::Kind::kTyped && v.type()->kind == record::Kind::kSlice) {
    for (size_t i = 0; i < v.type()->size(v.ptr()); ++i)
      out->push_back(Value::Typed(v.type()->elem, v.type()->at(v.ptr(), i)));
    return true;
  }
  if (v.kind() == Value::Kind::kNil || v.IsNilPointer()) return true;
  return false;
}

bool Want(const std::vector<Value>& a, size_t n, std::string* err) {
  if (a.size() == n) return true;
  *err = "wrong number of args: want " + std::to_string(n) + " got " + std::to_string(a.size());
  return false;
}

std::string ActiveOpName(const std::string& op) {
  static const std::map<std::string, std::string> kNames = {
      {"kNone", ""},
      {"kRestartServices", "RESTARTING SERVICES"},
      {"kDestroy", "DESTROYING CLUSTER"},
      {"kUpgrade", "UPGRADING CLUSTER"},
      {"kClean", "CLEANING CLUSTER"},
      {"kRemoveNode", "REMOVING NODE"},
      {"kUpgradeBaseos", "UPGRADING BASEOS"},
  };
  auto it = kNames.find(op);
  return it == kNames.end() ? "" : it->second;
}

gotemplate::FuncMap Build() {
  gotemplate::FuncMap m;
  m["stringSlices"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 1, err)) return false;
    std::vector<Value> l;
    if (!Elements(a[0], &l)) {
      *err = "Unsupported type " + a[0].KindName() + ".";
      return false;
    }
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) s += (i ? ", " : "") + l[i].Indirect().Text();
    *out = Value::String(l.empty() ? "-" : s);
    return true;
  };
  auto ints = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 1, err)) return false;
    std::vector<Value> l;
    if (!Elements(a[0], &l)) {
      *err = "Unsupported type " + a[0].KindName() + ".";
      return false;
    }
    std::string s;
    for (size_t i = 0; i < l.size(); ++i) {
      Value e = l[i].Indirect();
      if (e.kind() != Value::Kind::kInt) {
        *err = "Unsupported slice type " + e.KindName() + ".";
        return false;
      }
      s += (i ? ", " : "") + std::to_string(e.i());
    }
    *out = Value::String(s);
    return true;
  };
  m["slices"] = ints;
  m["slicesInt32"] = ints;
  m["slicesInt"] = ints;
  m["activeOp"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 1, err)) return false;
    *out = Value::String(ActiveOpName(a[0].Indirect().Text()));
    return true;
  };
  m["boolVal"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 1, err)) return false;
    Value v = a[0].Indirect();
    *out = Value::Bool(v.kind() == Value::Kind::kBool && v.b());
    return true;
  };
  m["stringVal"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 1, err)) return false;
    Value v = a[0].Indirect();
    *out = Value::String(record::GoQuote(v.kind() == Value::Kind::kString ? v.s() : ""));
    return true;
  };
  m["indexOfTotal"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 2, err)) return false;
    *out = Value::String(record::GoSprintf("%d of %d", {static_cast<long long>(a[0].Indirect().i() + 1),
                                                        static_cast<long long>(a[1].Indirect().i())}));
    return true;
  };
  m["formattedFloatVal"] = [](const std::vector<Value>& a, Value* out, std::string* err) {
    if (!Want(a, 2, err)) return false;
    Value f = a[0].Indirect();
    double d = f.kind() == Value::Kind::kFloat ? f.f() : f.kind() == Value::Kind::kInt ? f.i() : 0;
    int64_t prec = a[1].Indirect().i();
    char buf[512];
    if (prec < 0) {
      // The fewest digits that read back as the same value.
      for (int p = 0; p < 40; ++p) {
        std::snprintf(buf, sizeof buf, "%.*f", p, d);
        if (std::strtod(buf, nullptr) == d) break;
      }
    } else {
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(prec), d);
    }
    *out = Value::String(buf);
    return true;
  };
  return m;
}

}  // namespace

const gotemplate::FuncMap& KPrintFuncMap() {
  static const gotemplate::FuncMap m = Build();
  return m;
}

}  // namespace quelby::cli::utils
