#include "quelby/server/services/postgres/postgres_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::postgres {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_reportingdb_statement_timeout_secs", goflag::FlagType::kInt64, "300",
     "Specifies the timeout in seconds after which all the queries made to reportingdb will be terminated by the server. Default is 5minutes."},
};
}  // namespace

void RegisterPostgresFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::postgres
