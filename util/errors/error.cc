#include "util/errors/error.h"

namespace util::errors {

Error Error::New(std::string_view message) {
  auto s = std::make_shared<State>();
  s->message = std::string(message);
  return Error(std::move(s));
}

Error Error::Wrap(const Error& cause, std::string_view message) {
  if (!cause) return Error();
  auto s = std::make_shared<State>();
  s->message = std::string(message);
  s->cause = cause.state_;
  return Error(std::move(s));
}

std::string Error::Message() const {
  std::string out;
  for (const State* s = state_.get(); s != nullptr; s = s->cause.get()) {
    if (!out.empty() || s != state_.get()) out += ": ";
    out += s->message;
  }
  return out;
}

Error Error::Cause() const {
  if (!state_) return Error();
  std::shared_ptr<const State> s = state_;
  while (s->cause) s = s->cause;
  return Error(s);
}

Error Error::Unwrap() const {
  if (!state_ || !state_->cause) return Error();
  return Error(state_->cause);
}

}  // namespace util::errors
