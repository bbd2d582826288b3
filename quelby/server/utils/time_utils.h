// Time stamps as readable dates.
#ifndef QUELBY_SERVER_UTILS_TIME_UTILS_H_
#define QUELBY_SERVER_UTILS_TIME_UTILS_H_

#include <cstdint>
#include <string>
#include <utility>

#include "util/errors/error.h"

namespace quelby::server::utils {

// Milliseconds since the epoch in the local time zone, in the date form of
// RFC 850 ("Thursday, 04-Mar-21 05:06:07 UTC"); no value is an error.
std::pair<std::string, util::errors::Error> ConvertTimeStampToHumanReadableTimeFormat(const int64_t* timeStampMsecs);

}  // namespace quelby::server::utils

#endif  // QUELBY_SERVER_UTILS_TIME_UTILS_H_
