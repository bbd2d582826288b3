// Error values of the node utility library. An empty Error means success.
#ifndef UTIL_ERRORS_ERROR_H_
#define UTIL_ERRORS_ERROR_H_

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace util::errors {

class Error {
 public:
  Error() = default;
  // A failure with the given text.
  static Error New(std::string_view message);
  // A failure whose text is message, ": " and the cause's text.
  static Error Wrap(const Error& cause, std::string_view message);
  // A failure that also carries a typed value (found again with As<T>).
  template <class T>
  static Error WithValue(std::string_view message, T value) {
    auto s = std::make_shared<State>();
    s->message = std::string(message);
    s->value = std::move(value);
    return Error(std::move(s));
  }
  // The value this error itself carries, when it is a T.
  template <class T>
  const T* As() const {
    return state_ ? std::any_cast<T>(&state_->value) : nullptr;
  }

  // True when this is a failure (like `err != nil`).
  explicit operator bool() const { return state_ != nullptr; }
  bool ok() const { return state_ == nullptr; }

  // The full text; empty on success.
  std::string Message() const;
  // The innermost error of a wrapping chain (itself when not wrapped).
  Error Cause() const;
  // The error this one wraps; empty when it wraps nothing.
  Error Unwrap() const;

 private:
  struct State {
    std::string message;  // own message (without the cause)
    std::shared_ptr<const State> cause;
    std::any value;
  };
  explicit Error(std::shared_ptr<const State> s) : state_(std::move(s)) {}
  std::shared_ptr<const State> state_;
};

// A value and an error, as a Go function returns them:
//   auto [n, err] = ParseToInt64(text);
template <class T>
using Result = std::pair<T, Error>;

inline bool operator==(const Error& a, const Error& b) { return a.Message() == b.Message() && bool(a) == bool(b); }

}  // namespace util::errors

#endif  // UTIL_ERRORS_ERROR_H_
