// The refusals of the configuration builder (cluster_config.cc only): a
// failed check writes the text the logging library would write for it
// ("Check failed: " and the condition, for comparisons both values, then
// the explanation) and makes the step return false.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace tarvex::configs {

class Refusal {
 public:
  // 'check' false: a plain fatal message without the "Check failed: " form.
  Refusal(std::string* out, std::string_view text, bool check = true) : out_(out) {
    if (check) os_ << "Check failed: ";
    os_ << text;
    if (check) os_ << " ";
  }
  ~Refusal() {
    if (out_->empty()) *out_ = os_.str();
  }
  Refusal(const Refusal&) = delete;
  Refusal& operator=(const Refusal&) = delete;

  template <class T>
  Refusal& operator<<(const T& v) {
    os_ << v;
    return *this;
  }
  // Lets a step write `return Refusal(...) << ...;`.
  operator bool() const { return false; }

 private:
  std::string* out_;
  std::ostringstream os_;
};

struct RefusalText {
  template <class A, class B>
  static std::string Compare(std::string_view text, const A& a, const B& b) {
    std::ostringstream os;
    os << text << " (" << a << " vs. " << b << ")";
    return os.str();
  }
};

}  // namespace tarvex::configs

#define CC_CHECK(cond, text) \
  if (cond) {                \
  } else                     \
    return ::tarvex::configs::Refusal(refusal, text)

#define CC_CHECK_OP(a, op, b, text)                                                  \
  if (const auto cc_values = std::make_pair((a), (b));                               \
      cc_values.first op cc_values.second) {                                         \
  } else                                                                             \
    return ::tarvex::configs::Refusal(                                               \
        refusal, ::tarvex::configs::RefusalText::Compare(text, cc_values.first, cc_values.second))
