#include "quelby/server/adapter/adapter_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::adapter {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_connection_timeout_msecs_to_cim", goflag::FlagType::kUint64,
     "5000", "Connection timeout in milliseconds for CIM service."},
    {"quelby_read_timeout_msescs_to_cim", goflag::FlagType::kUint64, "30000",
     "Default read timeout in milliseconds for CIM service."},
    {"quelby_post_timeout_msecs_to_quelby_proxy", goflag::FlagType::kUint64,
     "120000",
     "Post timeout in milliseconds from Quelby to Quelby Proxy service."},
    {"quelby_max_kelvo_search_results", goflag::FlagType::kInt64, "100",
     "Max number of search results to be fetched from kelvo."},
    {"quelby_skip_call_ad_server", goflag::FlagType::kBool, "false",
     "Skip call to AD server to list host IPs."},
    {"quelby_num_pg_query_exec_retries", goflag::FlagType::kUint64, "3",
     "Number of retries before failing Postgres query."},
    {"quelby_retry_delay_ospryn_msecs", goflag::FlagType::kUint64, "5000",
     "Delay in milliseconds before retrying querying Ospryn service for "
     "Postgres credentials."},
    {"quelby_max_pg_query_timeout_msecs", goflag::FlagType::kUint64, "60000",
     "Maximum time to spend for executing a postgres query. If query is taking "
     "longer than specified interval, query will be cancelled."},
    {"quelby_lanthor_proxy_connection_timeout_msecs", goflag::FlagType::kUint64,
     "5",
     "Connection timeout in seconds for communication of lanthor via proxy "
     "server."},
    {"quelby_searchvms_result_size", goflag::FlagType::kInt64, "500",
     "Maximum number of objects to return for SearchVms API."},
    {"quelby_searchvms_subresult_size", goflag::FlagType::kInt64, "10",
     "Number of objects to return for SearchVms API."},
    {"quelby_calvex_master_from_zentor", goflag::FlagType::kBool, "true",
     "Whether to fallback to Zentor if it fails to get master info from "
     "Calvex."},
};
} // namespace

void RegisterAdapterFlags() { goflag::RegisterFlagTable(kFlags); }

} // namespace quelby::server::adapter
