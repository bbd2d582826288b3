#include "quelby/server/services/msft/msft_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::msft {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_msft_azure_global_admin_guid", goflag::FlagType::kString, "62e90394-69f5-4237-9190-012177145e10",
     "Specifies the RoleTemplate ID for Azure Global Admin."},
    {"quelby_msft_azure_auto_detect_region", goflag::FlagType::kBool, "false",
     "Specifies whether to auto detect the Azure tenant region."},
};
}  // namespace

void RegisterMsftFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::msft
