// A Go text/template engine over the record runtime: text and actions,
// field chains on records and maps, variables, pipelines, if/else if/else,
// with, range (maps in key order), comments and trim markers, the built-in
// functions (and or not len index eq ne lt le gt ge print printf println)
// and a map of named functions whose failure stops the execution.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/record/record.h"

namespace gotemplate {

// A template value: nil, a scalar, a value of the record runtime (by
// reference to memory the caller keeps alive), or a list or map of values.
class Value {
 public:
  enum class Kind { kNil, kBool, kInt, kUint, kFloat, kComplex, kString, kTyped, kList, kMap };

  Value() = default;
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Uint(uint64_t u);
  // An element of a string: Go's uint8 (a kUint that names its type so).
  static Value Byte(uint8_t b);
  static Value Float(double f);
  // A float32: printed with the shortest digits that read back as it.
  static Value Float32(float f);
  // A complex128: f() is the real part, imag() the imaginary one.
  static Value Complex(double re, double im);
  static Value String(std::string s);
  static Value List(std::vector<Value> l);
  static Value Map(std::map<std::string, Value> m);
  // A value of the record runtime; scalars become plain values.
  static Value Typed(const record::TypeInfo* t, const void* p);
  template <class T>
  static Value Of(const T& v) {
    return Typed(record::TypeOf<T>(), &v);
  }

  Kind kind() const { return kind_; }
  bool is_byte() const { return byte_; }
  bool is_float32() const { return float32_; }
  bool b() const { return b_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  double imag() const { return std::bit_cast<double>(u_); }  // kComplex keeps it in u_
  const std::string& s() const { return s_; }
  const record::TypeInfo* type() const { return t_; }
  const void* ptr() const { return p_; }
  const std::vector<Value>& list() const { return *list_; }
  const std::map<std::string, Value>& map() const { return *map_; }

  // Go's truth of the value.
  bool Truth() const;
  // fmt's %v of the value (pointers print their pointee).
  std::string Text() const;
  // Go's reflect kind word ("struct", "slice", "string", ...).
  std::string KindName() const;
  // Follows optional and record pointers; nil stays nil.
  Value Indirect() const;
  bool IsNilPointer() const;
  // Held in an interface{}: an element of a List or Map. Only error texts
  // tell (Go names the static type there); a pipeline's value is unboxed.
  bool boxed() const { return boxed_; }
  Value Boxed(bool b = true) const {
    Value v = *this;
    v.boxed_ = b;
    return v;
  }

 private:
  Kind kind_ = Kind::kNil;
  bool boxed_ = false;
  bool byte_ = false;
  bool float32_ = false;
  bool b_ = false;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  const record::TypeInfo* t_ = nullptr;
  const void* p_ = nullptr;
  std::shared_ptr<const std::vector<Value>> list_;
  std::shared_ptr<const std::map<std::string, Value>> map_;
};

// A named function: the arguments, the result, or an error text.
using Func = std::function<bool(const std::vector<Value>& args, Value* out, std::string* err)>;
using FuncMap = std::map<std::string, Func>;

struct Tree;

// A step from the data given to Execute towards a dot: a field, or an
// element of the list or map being ranged over.
struct DotStep {
  enum Kind { kField, kElement } kind = kField;
  std::string name;  // kField
};

// One field chain of a parsed template (".A.B", "$x.C", "$.D"): where it
// starts, as steps from the data, and its own field names.
struct FieldChain {
  std::vector<DotStep> base;
  // False when the start is no path from the data: a function's result, a
  // range index, a variable of unknown value or a parenthesised pipeline.
  bool known = true;
  std::vector<std::string> fields;
  std::string text;  // as written
  int line = 1;
};

class Template {
 public:
  explicit Template(std::string name) : name_(std::move(name)) {}
  ~Template();
  Template& Funcs(const FuncMap& funcs);
  // Looks functions up in *funcs (which must outlive the template) instead
  // of a copy of it; a later Funcs call copies it and adds to the copy.
  Template& SharedFuncs(const FuncMap* funcs);
  // False with Go's "template: name:line: ..." error text.
  bool Parse(const std::string& text, std::string* err);
  // Appends the output to *out; false with the execution error text.
  bool Execute(std::string* out, const Value& data, std::string* err) const;
  const std::string& name() const { return name_; }
  // Every field chain of the parsed template in text order, those of
  // control pipelines, function arguments and parentheses included; inside
  // with and range the dot is the pipeline's chain (and, for range, its
  // element).
  void WalkFieldChains(const std::function<void(const FieldChain&)>& visit) const;

 private:
  const FuncMap& Table() const { return shared_funcs_ ? *shared_funcs_ : funcs_; }
  std::string name_;
  FuncMap funcs_;
  const FuncMap* shared_funcs_ = nullptr;
  std::shared_ptr<const Tree> tree_;
  bool parsed_ = false;
};

}  // namespace gotemplate
