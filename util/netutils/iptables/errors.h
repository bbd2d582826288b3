// The error values of the iptables layer.
#ifndef UTIL_NETUTILS_IPTABLES_ERRORS_H_
#define UTIL_NETUTILS_IPTABLES_ERRORS_H_

#include "util/errors/error.h"

namespace util::netutils::iptables {

// Tags that tell the package's error values from equal texts elsewhere.
struct UnexpectedInputTag {};
struct UnexpectedOutputTag {};
struct UnexpectedResultTag {};

const util::errors::Error& ErrUnexpectedInput();
const util::errors::Error& ErrUnexpectedOutput();
const util::errors::Error& ErrUnexpectedResult();

}  // namespace util::netutils::iptables

#endif  // UTIL_NETUTILS_IPTABLES_ERRORS_H_
