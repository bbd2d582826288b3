#include "quelby/server/adapter/v2/adapter_v2_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::adapter::v2 {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_search_objects_result_size", goflag::FlagType::kInt64, "500",
     "Maximum number of objects to return for search protected objects api."},
    {"quelby_search_objects_subresult_size", goflag::FlagType::kInt64, "10",
     "Number of objects to return for search protected objects subresult"},
    {"quelby_default_get_audit_log_size", goflag::FlagType::kInt64, "500",
     "Maximum number of audit logs to return for get audit logs api."},
    {"quelby_return_external_user_logs", goflag::FlagType::kBool, "true",
     "Specifies whether or not to return external user logs."},
};
} // namespace

void RegisterAdapterV2Flags() { goflag::RegisterFlagTable(kFlags); }

} // namespace quelby::server::adapter::v2
