// The OVSDB row identifier and the OVSDB layer's error values.
#ifndef UTIL_UTILS_LIBOVS_DB_DB_H_
#define UTIL_UTILS_LIBOVS_DB_DB_H_

#include <string>

#include "util/errors/error.h"

namespace util::utils::libovs::db {

// A row UUID in its text form.
using UUID = std::string;

// Tags that tell the package's error values from equal texts elsewhere.
struct NotImplementedTag {};
struct UnexpectedColumnFormatTag {};

const util::errors::Error& ErrNotImplemented();
const util::errors::Error& ErrUnexpectedColumnFormat();

}  // namespace util::utils::libovs::db

#endif  // UTIL_UTILS_LIBOVS_DB_DB_H_
