#include "quelby/server/adapter/zqk/adapter_zqk_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::adapter::zqk {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_zqk_max_parallel_passthrough_calls", goflag::FlagType::kInt64,
     "10", "Maximum number of parallel passthrough calls."},
    {"quelby_read_timeout_msecs_to_ludmo", goflag::FlagType::kUint64, "300000",
     "Read timeout in milliseconds from Quelby to Ludmo service."},
    {"quelby_connection_timeout_msecs_to_ludmo", goflag::FlagType::kUint64,
     "5000",
     "Connection timeout in milliseconds from Quelby to Ludmo service."},
};
} // namespace

void RegisterAdapterZqkFlags() { goflag::RegisterFlagTable(kFlags); }

} // namespace quelby::server::adapter::zqk
