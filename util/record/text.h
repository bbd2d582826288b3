// Go's fmt text forms over the record tables: %v and %+v of records, lists,
// maps, enums and scalars, %q quoting, and a small Sprintf for messages.
// strconv's quoting (GoQuote) comes from json_text.h, with this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/record/json_text.h"
#include "util/record/record.h"

namespace record {

// One argument of GoSprintf: a text, an integer, a float, a bool or a value
// described by its TypeInfo (for %v / %+v).
struct FmtArg {
  enum Type { kText, kInt, kUint, kFloat, kComplex, kBool, kValue, kNil, kList, kMap } type;
  std::string s;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;     // kFloat; kComplex: the real part
  double imag = 0;  // kComplex
  bool b = false;
  const TypeInfo* t = nullptr;
  const void* v = nullptr;
  // kInt/kUint/kFloat: Go's name of a sized type ("uint8", "float32", which
  // prints with float32 digits); null for int/uint/float64.
  const char* type_name = nullptr;

  FmtArg(std::string_view x) : type(kText), s(x) {}
  FmtArg(const std::string& x) : type(kText), s(x) {}
  FmtArg(const char* x) : type(kText), s(x) {}
  FmtArg(int x) : type(kInt), i(x) {}
  FmtArg(long x) : type(kInt), i(x) {}
  FmtArg(long long x) : type(kInt), i(x) {}
  FmtArg(unsigned x) : type(kUint), u(x) {}
  FmtArg(unsigned long x) : type(kUint), u(x) {}
  FmtArg(unsigned long long x) : type(kUint), u(x) {}
  FmtArg(double x) : type(kFloat), f(x) {}
  FmtArg(bool x) : type(kBool), b(x) {}
  FmtArg(const TypeInfo* ti, const void* vv) : type(kValue), t(ti), v(vv) {}
  FmtArg(std::nullptr_t) : type(kNil) {}  // an untyped nil
  // A complex128.
  static FmtArg Complex(double re, double im) {
    FmtArg a(re);
    a.type = kComplex;
    a.imag = im;
    return a;
  }
  // A []interface {} of the elements, or a map[string]interface {} of
  // (key, value) pairs in key order: fmt applies the verb to each one.
  static FmtArg List(std::vector<FmtArg> elems) { return Composite(kList, std::move(elems)); }
  static FmtArg Map(std::vector<FmtArg> keys_and_values) { return Composite(kMap, std::move(keys_and_values)); }
  std::shared_ptr<const std::vector<FmtArg>> elems;  // kList; kMap: key, value, key, value, ...

 private:
  static FmtArg Composite(Type t, std::vector<FmtArg> e) {
    FmtArg a(nullptr);
    a.type = t;
    a.elems = std::make_shared<const std::vector<FmtArg>>(std::move(e));
    return a;
  }

 public:
};

template <class T>
FmtArg V(const T& v) {
  return FmtArg(TypeOf<T>(), &v);
}

// Go's fmt.Sprintf over these arguments: every verb Go has for them (%v %+v
// %#v %T %d %s %q %x %X %o %O %b %c %U %e %E %f %F %g %G %t %%), the flags
// + - # 0 and space, widths and precisions (counted in runes), argument
// indexes "%[n]d", and Go's error forms (%!d(string=x), %!d(MISSING),
// %!(EXTRA ...), %!(NOVERB), %!(BADWIDTH), %!(BADPREC), %!d(BADINDEX)).
// Record values print their %v / %+v form for %v and %s.
std::string GoSprintf(std::string_view format, const std::vector<FmtArg>& args);

// Go's %v (plus=false) or %+v (plus=true) of a value. Secret fields print as
// "****" unless mask_secrets is false. Pointers print as "&" and the pointee
// at the top and as the pointee further down (no addresses).
std::string FormatValue(const TypeInfo& t, const void* v, bool plus, bool mask_secrets = true);

template <class T>
std::string FormatV(const T& v, bool plus = false) {
  return FormatValue(*TypeOf<T>(), &v, plus);
}

// strconv.FormatFloat(f, 'g', -1, bits): the %v form of a float.
std::string FormatFloatG(double f, int bits);

}  // namespace record
