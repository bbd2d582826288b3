/*
 * Registers a table of command-line flags and fills a map from URL path prefixes to backend
 * addresses. InitDataZqk does both and has to run before proxyRedirectMap returns anything but an
 * empty map.
 */
#include "quelby/server/data/zqk/data_zqk_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::data::zqk {

namespace {

using goflag::FlagType;

// Defaults are given as text whatever the flag type, so a boolean is "true" and an int64 is "30";
// the text has to suit the type beside it.
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_tarvex_quorrin_env", FlagType::kString, "", "Tarvex Quorrin SaaS Portal environment."},
    {"quelby_tarvex_quorrin_url", FlagType::kString, "https://quorrin.tarvex.com/", "Tarvex Quorrin SaaS Portal URL."},
    {"quelby_tarvex_quorrin_data_url", FlagType::kString, "data.quorrin.tarvex.com:443", "Tarvex Quorrin Data URL."},
    {"quelby_salesforce_single_sign_on_portal_url", FlagType::kString, "https://support.tarvex.com/",
     "Salesforce Single Sign-on Service Portal URL."},
    // The client identifier is public (it names the application, it is no
    // secret); 85 characters as Salesforce assigns them.
    {"quelby_tarvex_salesforce_client_id", FlagType::kString,
     "3MVG9tarvexQuorrinPortalClientIdentifierForSingleSignOnAssignedBySalesforce0000000001",
     "Salesforce assigned Client ID for Tarvex."},
    {"quelby_zqk_rbac_enabled", FlagType::kBool, "true", "Specify true to enable RBAC on lanthor."},
    {"quelby_rbac_expect_privileges", FlagType::kBool, "true",
     "Specify true if RABC should perform privilege checks based on privileges rather than roles."},
    {"quelby_manage_salesforce_users", FlagType::kBool, "true",
     "Specify true if salesforce user creation and edit should be managed by Lanthor."},
    {"quelby_user_manage_sov_ra_regions", FlagType::kBool, "false",
     "Specifies whether Lanthor users can manage regions at granular level."},
    {"zqk_force_cluster_reclaim", FlagType::kBool, "false", "Force Cluster Reclaim Boolean For ZqK."},
    {"quelby_zelvaas_backup_policy_retention", FlagType::kInt64, "30",
     "Maximum allowed time for a backup to performed in SovRa Service."},
    {"quelby_zelvaas_extended_archival_retention", FlagType::kInt64, "30",
     "Maximum allowed time for a archival to performed in SovRa Service."},
};

// Created on first use and never freed, so references to the map stay valid until the process
// ends.
std::map<std::string, std::string>& Routes() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}

}  // namespace

// Callers get the shared map, not a copy; a reference taken before InitDataZqk shows the route
// afterwards.
const std::map<std::string, std::string>& proxyRedirectMap() { return Routes(); }

void InitDataZqk() {
  static bool done = false;
  // Repeated calls do nothing, which keeps the flag table from being registered twice.
  if (done) return;
  done = true;
  goflag::RegisterFlagTable(kFlags);
  // The assignment replaces the whole content, so a further route belongs in this list.
  Routes() = {{"/zqk/cloudservice/", "http://cloud-edition-info.tarvex.local:7000/api/cloudservice/"}};
}

}  // namespace quelby::server::data::zqk
