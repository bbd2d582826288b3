#include "util/netutils/iptables/errors.h"

namespace util::netutils::iptables {

using util::errors::Error;

const Error& ErrUnexpectedInput() {
  static const auto* e = new Error(Error::WithValue("unexpected input", UnexpectedInputTag{}));
  return *e;
}

const Error& ErrUnexpectedOutput() {
  static const auto* e = new Error(Error::WithValue("unexpected output", UnexpectedOutputTag{}));
  return *e;
}

const Error& ErrUnexpectedResult() {
  static const auto* e = new Error(Error::WithValue("unexpected result", UnexpectedResultTag{}));
  return *e;
}

}  // namespace util::netutils::iptables
