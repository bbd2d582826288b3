#include "quelby/server/services/principals/principals_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::principals {

namespace {

using goflag::FlagType;

constexpr goflag::FlagDef kFlags[] = {
    {"quelby_allow_ad_user_management_for_tenants", FlagType::kBool, "true",
     "Allow management of User, Active Directory, LDAP by tenants."},
    {"allow_download_file_during_impersonation", FlagType::kBool, "false",
     "Allow SP user to download file in restore workflow during impersonation"},
    {"allow_high_classified_role_privileges", FlagType::kBool, "false",
     "Allow high classfied privileges and role to perform certain cluster operations"},
    {"quelby_user_cache_expiration_secs", FlagType::kUint64, "300",
     "Time in seconds after which the user cache expires."},
    {"quelby_support_user_name_prefix", FlagType::kString, "tarvex_ui_support", "Quelby Support user name prefix."},
};

}  // namespace

PrincipalsTables& Principals() {
  static auto* t = new PrincipalsTables();
  return *t;
}

void InitPrincipals() {
  static bool done = false;
  if (done) return;
  done = true;
  goflag::RegisterFlagTable(kFlags);
  PrincipalsTables& t = Principals();
  t.privSplitMapv4 = {
      {"CLUSTER_MODIFY", {"CLUSTER_AUDIT", "STORAGE_DOMAIN_MODIFY", "VLAN_MODIFY"}},
      {"PROTECTION_VIEW", {"PROTECTION_POLICY_VIEW"}},
      {"PROTECTION_MODIFY", {"PROTECTION_POLICY_MODIFY"}},
      {"CLUSTER_VIEW", {"STORAGE_DOMAIN_VIEW", "CLUSTER_REMOTE_VIEW", "VLAN_VIEW", "CLUSTER_EXTERNAL_TARGET_VIEW"}},
      {"CLUSTER_EXTERNAL_TARGET_MODIFY", {"CLUSTER_REMOTE_MODIFY"}},
  };
  t.privSplitMapv5 = {{"CLUSTER_VIEW", {"ALERT_VIEW"}}, {"CLUSTER_MODIFY", {"ALERT_MODIFY"}}};
  t.privSplitMapv7 = {{"CLUSTER_VIEW", {"AD_LDAP_VIEW", "SCHEDULER_VIEW"}},
                      {"CLUSTER_MODIFY", {"AD_LDAP_MODIFY", "SCHEDULER_MODIFY"}}};
  t.privSplitMapv9 = {{"PROTECTION_SOURCE_MODIFY", {"MANAGE_PROTECTION_SOURCE_ALL"}}};
}

}  // namespace quelby::server::services::principals
