/*
 * Declares two timeout settings as a constant table, one in seconds and one in milliseconds, and
 * hands the table to the flag registry when RegisterAdapterFlags is called.
 */
#include "pellix/server/adapter/adapter_flags.h"

#include "util/goflag/flag_table.h"

namespace pellix::server::adapter {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"curl_get_timeout", goflag::FlagType::kInt64, "3", "Curl get max time(secs) to get info."},
    {"http_long_response_timeout_msecs", goflag::FlagType::kUint64, "60000",
     "Response timeout in milliseconds for long HTTP requests issued from pellix."},
};
}  // namespace

void RegisterAdapterFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace pellix::server::adapter
