#include "quelby/server/assemblers/assemblers_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::assemblers {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"snmp_cluster_id_as_engine_id_text", goflag::FlagType::kBool, "false",
     "Use cluster ID as EngineIdText portion in engine_id field."},
};
}  // namespace

void RegisterAssemblersFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::assemblers
