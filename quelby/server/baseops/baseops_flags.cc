/*
 * The table below declares the module's flags as data, and RegisterBaseopsFlags hands it to the
 * flag library in one call. Each row holds a name, a type, the default as text and the help
 * string. The defaults take effect through registration, so it has to run before code looks these
 * flags up by name.
 */
#include "quelby/server/baseops/baseops_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::baseops {

namespace {
// The default is written as text whatever the type, so it must parse as the type beside it. In
// both subnet pairs the minimum is the larger number (24 against 12, 118 against 8), which fits
// prefix lengths, where a /24 holds fewer addresses than a /12; swapping them to look natural
// would reverse the limits.
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_min_subnet_size_for_rindle", goflag::FlagType::kInt64, "24",
     "Minimum size of the subnet required for the Rindle component."},
    {"quelby_max_subnet_size_for_rindle", goflag::FlagType::kInt64, "12",
     "Maximum size of the subnet for the Rindle component."},
    {"quelby_validate_rindle_subnet_in_private_address_space",
     goflag::FlagType::kBool, "true",
     "If true, Validate that the Rindle subnet is in the private address "
     "space."},
    {"quelby_support_rfc6598_as_rindle_subnet", goflag::FlagType::kBool,
     "false",
     "If true, 100.64.0.0/10 will be allowed to be used as rindle subnet. "
     "Routers should block traffic to and from this subnet to avoid  network "
     "issues."},
    {"quelby_min_ipv6_subnet_size_for_rindle", goflag::FlagType::kInt64, "118",
     "Minimum size of the ipv6 subnet required for the Rindle component."},
    {"quelby_max_ipv6_subnet_size_for_rindle", goflag::FlagType::kInt64, "8",
     "Maximum size of the ipv6 subnet for the Rindle component."},
    {"quelby_use_default_network_realm", goflag::FlagType::kBool, "false",
     "If enabled, quelby will use default network realm id in case no realm id "
     "or 0 in requests, else use PreNetworkRealmId '0'."},
    {"disable_tenant_subnet_allowlist", goflag::FlagType::kBool, "false",
     " If enabled, disables the API support for tenant level allowlist in "
     "quelby. Please note that this will just disable API, any allowlist set "
     "will still be honored. They need to be deleted explicitly. SP will still "
     "be able to see any subnet allowlist that is being honored at tenant "
     "level, this is for completeness and zero loss of information."},
    {"quelby_max_views_allowed", goflag::FlagType::kInt64, "3000",
     "Maximum number of views allowed to be in the request of views related "
     "apis."},
    {"quelby_default_num_views", goflag::FlagType::kInt64, "2000",
     "Default number of views to be returned in views related apis."},
};
} // namespace

// There is no once-guard here, unlike InitCommon in the common module: each call passes the whole
// table on.
void RegisterBaseopsFlags() { goflag::RegisterFlagTable(kFlags); }

} // namespace quelby::server::baseops
