#include "quelby/server/services/support/support_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::support {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_support_connection_timeout_msecs", goflag::FlagType::kUint64, "5000",
     "Timeout in milliseconds connecting to Support Mervice."},
    {"quelby_support_read_timeout_msescs", goflag::FlagType::kUint64, "30000",
     "Timeout in milliseconds getting response from Support Service."},
    {"quelby_support_longer_read_timeout_msecs", goflag::FlagType::kUint64, "120000",
     "Longer timeout in milliseconds getting response from Support Service."},
    {"quelby_support_max_retry_count", goflag::FlagType::kUint64, "3",
     "Maxinum number of retries upon failed requests to Support Service."},
    {"quelby_support_retry_delay_msecs", goflag::FlagType::kUint64, "1000",
     "Delay in milliseconds before retrying requests to Support Service."},
    {"quelby_support_service_url", goflag::FlagType::kString, "http://support.tarvex.local:1337",
     "Base service URL for Support Service."},
};
}  // namespace

void RegisterSupportFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::support
