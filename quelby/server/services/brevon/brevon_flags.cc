#include "quelby/server/services/brevon/brevon_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::brevon {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_brevon_connection_timeout_msecs", goflag::FlagType::kUint64, "70000",
     "Timeout in milliseconds connecting to Brevon Service."},
    {"quelby_brevon_read_timeout_msescs", goflag::FlagType::kUint64, "30000",
     "Timeout in milliseconds getting response from Brevon Service."},
    {"quelby_brevon_max_retry_count", goflag::FlagType::kUint64, "3",
     "Maxinum number of retries upon failed requests to Brevon Service."},
    {"quelby_brevon_retry_delay_msecs", goflag::FlagType::kUint64, "1000",
     "Delay in milliseconds before retrying requests to Brevon Service."},
    {"quelby_brevon_service_url", goflag::FlagType::kString, "http://brevon.tarvex.local:80",
     "Base service URL for Brevon Service."},
};
}  // namespace

void RegisterBrevonFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::brevon
