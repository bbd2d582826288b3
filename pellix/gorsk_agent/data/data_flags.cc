#include "pellix/gorsk_agent/data/data_flags.h"

#include "util/goflag/flag_table.h"

namespace pellix::gorsk_agent::data {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"gorsk_agent_use_new_bb_for_upgrade", goflag::FlagType::kBool, "true",
     "Indicates if new bulletin board should be used for cluster upgrades."},
};
}  // namespace

void RegisterDataFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace pellix::gorsk_agent::data
