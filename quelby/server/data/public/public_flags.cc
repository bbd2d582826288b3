/*
 * Registers the package's flags, which are mostly limits and retry counts with a few switches, and
 * supplies the built-in tenant. InitPublic hands the constant table to the flag library once, and
 * SuperAdminTenant builds its object on the first call and returns that same object afterwards.
 * The two share no state and may be called in either order.
 */
#include "quelby/server/data/public/public_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::data::public_ {

namespace {
using goflag::FlagType;
// Defaults are written as text whatever the flag's type, so a kInt64 row holds "3" and a kBool row
// "true". The row's type does not check that the text fits, so change both together. The table has
// static storage and lasts as long as the program.
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_default_apps_subnet_ip", FlagType::kString, "192.168.0.0", "Default subnet ip used for apps if not set."},
    {"quelby_max_config_update_retry_count", FlagType::kInt64, "3",
     "Max number of attempts to be made to update the cluster config"},
    {"quelby_max_users_update_retry_count", FlagType::kInt64, "3",
     "Max number of attempts to be made to update the list of users"},
    {"quelby_max_zentor_update_retry_count", FlagType::kInt64, "3",
     "Max number of attempts to be made to update the key in Zentor."},
    {"quelby_max_alerts_update_retry_count", FlagType::kInt64, "3",
     "Max number of attempts to be made to update values in Alerts module."},
    {"quelby_max_local_users", FlagType::kInt64, "1000", "Max number of users allowed in Quelby"},
    {"quelby_max_local_tenants", FlagType::kInt64, "2000", "Max number of tenants allowed in Quelby"},
    {"quelby_maximum_groups", FlagType::kInt64, "1000", "Maximum number of groups allowed in Tarvex Cluster"},
    {"quelby_maximum_custom_roles", FlagType::kInt64, "150",
     "Maximum number of custom roles allowed in Tarvex Cluster"},
    {"quelby_max_tenants_update_retry_count", FlagType::kInt64, "3",
     "Max number of attempts to be made to update the list of tenants"},
    {"quelby_enable_s3_for_tenants", FlagType::kBool, "true", "When true, tenants are allowed to view their S3 key."},
    {"quelby_max_outlook_mailbox_supported_count", FlagType::kInt64, "3500",
     "Maximum number of Mailboxes upto which discovery is supported"},
    {"quelby_max_office365_users_supported_count", FlagType::kInt64, "25000",
     "Maximum number of Users upto which discovery is supported"},
    {"quelby_max_office365_groups_supported_count", FlagType::kInt64, "25000",
     "Maximum number of Groups upto which discovery is supported"},
    {"quelby_max_office365_sites_supported_count", FlagType::kInt64, "25000",
     "Maximum number of Sharepoint Sites upto which discovery is supported"},
    {"quelby_max_office365_teams_supported_count", FlagType::kInt64, "25000",
     "Maximum number of Teams upto which discovery is supported"},
    {"quelby_force_prune_office365_entity_metadata", FlagType::kBool, "false",
     "If set to true, metadata will be pruned away for Office365 entities"},
    {"quelby_force_prune_entity_aggregation_info", FlagType::kBool, "false",
     "If set to true, aggregation info will be pruned away for all entities"},
};
}  // namespace

// done is set before the table is registered, and later calls return early, so repeated calls do
// not register the same names again. It is a plain bool, so the first call belongs in
// single-threaded start-up.
void InitPublic() {
  static bool done = false;
  if (done) return;
  done = true;
  goflag::RegisterFlagTable(kFlags);
}

// C++ runs the initialiser of a local static once even if several threads arrive together, so they
// all get the same finished object. It is never deleted, which keeps the reference valid while
// other statics are destroyed at exit.
const Tenant& SuperAdminTenant() {
  static const Tenant* t = [] {
    auto* x = new Tenant;
    x->TenantParameters.TenantCreateParameters.TenantUpdateParameters.Name = "Service Provider";
    x->TenantIdData.TenantId = "";
    return x;
  }();
  return *t;
}

}  // namespace quelby::server::data::public_
