// Go-style text formatting (fmt.Sprint, Sprintln, Sprintf) for log lines and
// messages. Each operand is turned into a FmtArg first.
#ifndef GLOG_FMT_H_
#define GLOG_FMT_H_

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace glog {

class FmtArg {
 public:
  enum class Kind { kNil, kBool, kInt, kUint, kFloat, kString, kPointer, kOther };

  FmtArg() : kind_(Kind::kNil) {}
  FmtArg(std::nullptr_t) : kind_(Kind::kNil) {}
  FmtArg(bool b) : kind_(Kind::kBool), u_(b) {}
  FmtArg(char c) : kind_(Kind::kInt), type_("int32"), i_(c) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  FmtArg(T v) : kind_(Kind::kInt), type_(sizeof(T) == 8 ? "int64" : "int"), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FmtArg(T v) : kind_(Kind::kUint), type_(sizeof(T) == 8 ? "uint64" : "uint"), u_(v) {}
  FmtArg(float v) : kind_(Kind::kFloat), type_("float32"), f_(v) {}
  FmtArg(double v) : kind_(Kind::kFloat), type_("float64"), f_(v) {}
  FmtArg(const char* s) : kind_(s ? Kind::kString : Kind::kNil), type_("string"), s_(s ? s : "") {}
  FmtArg(std::string_view s) : kind_(Kind::kString), type_("string"), s_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::kString), type_("string"), s_(s) {}
  FmtArg(const void* p) : kind_(p ? Kind::kPointer : Kind::kNil), p_(p) {}
  template <class T>
  FmtArg(const std::optional<T>& v) : FmtArg(v ? FmtArg(*v) : FmtArg()) {}
  // Types with a String() method (errors, flags) print that text.
  template <class T>
    requires requires(const T& t) { { t.String() } -> std::convertible_to<std::string>; }
  FmtArg(const T& v) : kind_(Kind::kOther), type_("object"), s_(v.String()) {}
  template <class T>
    requires requires(const T& t) { { t.Message() } -> std::convertible_to<std::string>; } &&
             (!requires(const T& t) { t.String(); })
  FmtArg(const T& v) : kind_(v ? Kind::kOther : Kind::kNil), type_("error"), s_(v.Message()) {}
  template <class T>
    requires std::is_enum_v<T>
  FmtArg(T v) : FmtArg(static_cast<std::underlying_type_t<T>>(v)) {}

  Kind kind() const { return kind_; }
  bool IsString() const { return kind_ == Kind::kString; }
  const std::string& str() const { return s_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  const void* p() const { return p_; }
  const char* type() const { return type_; }

 private:
  Kind kind_;
  const char* type_ = "nil";
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  const void* p_ = nullptr;
};

// The %v form of one operand.
std::string FormatValue(const FmtArg& a);

std::string SprintArgs(const std::vector<FmtArg>& args);
std::string SprintlnArgs(const std::vector<FmtArg>& args);
std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args);

// Operands joined with a space between two operands when neither is a string.
template <class... A>
std::string Sprint(const A&... a) { return SprintArgs({FmtArg(a)...}); }
// Operands joined with spaces, then a newline.
template <class... A>
std::string Sprintln(const A&... a) { return SprintlnArgs({FmtArg(a)...}); }
// printf-style with Go verbs: %v %+v %s %q %d %x %X %o %b %f %e %g %t %c %p %w %%.
template <class... A>
std::string Sprintf(std::string_view format, const A&... a) { return SprintfArgs(format, {FmtArg(a)...}); }

}  // namespace glog

#endif  // GLOG_FMT_H_
