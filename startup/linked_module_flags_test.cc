// The settings of the management-service modules that quelby_cli links:
// each registered once, with its type, default and help text.
#include <gtest/gtest.h>

#include <string>

#include "quelby/server/adapter/adapter_flags.h"
#include "quelby/server/adapter/v2/adapter_v2_flags.h"
#include "quelby/server/adapter/zqk/adapter_zqk_flags.h"
#include "quelby/server/baseops/baseops_flags.h"
#include "quelby/server/data/elastic/data_elastic_flags.h"
#include "quelby/server/data/zqk/data_zqk_flags.h"
#include "quelby/server/services/principals/principals_flags.h"
#include "util/goflag/goflag.h"

namespace tarvex::startup {
namespace {

enum Kind { kBool, kInt, kUint, kText };

struct Row {
  const char* name;
  Kind kind;
  const char* def;  // nullptr: a deployment value, only non-empty
  const char* usage;
};

const Row kRows[] = {
      {"quelby_connection_timeout_msecs_to_cim", kUint, "5000",
       "Connection timeout in milliseconds for CIM service."},
      {"quelby_read_timeout_msescs_to_cim", kUint, "30000",
       "Default read timeout in milliseconds for CIM service."},
      {"quelby_post_timeout_msecs_to_quelby_proxy", kUint, "120000",
       "Post timeout in milliseconds from Quelby to Quelby Proxy service."},
      {"quelby_max_kelvo_search_results", kInt, "100",
       "Max number of search results to be fetched from kelvo."},
      {"quelby_skip_call_ad_server", kBool, "false",
       "Skip call to AD server to list host IPs."},
      {"quelby_num_pg_query_exec_retries", kUint, "3",
       "Number of retries before failing Postgres query."},
      {"quelby_retry_delay_ospryn_msecs", kUint, "5000",
       "Delay in milliseconds before retrying querying Ospryn service for Postgres credentials."},
      {"quelby_max_pg_query_timeout_msecs", kUint, "60000",
       "Maximum time to spend for executing a postgres query. If query is taking longer than specified interval, query will be cancelled."},
      {"quelby_lanthor_proxy_connection_timeout_msecs", kUint, "5",
       "Connection timeout in seconds for communication of lanthor via proxy server."},
      {"quelby_searchvms_result_size", kInt, "500",
       "Maximum number of objects to return for SearchVms API."},
      {"quelby_searchvms_subresult_size", kInt, "10",
       "Number of objects to return for SearchVms API."},
      {"quelby_calvex_master_from_zentor", kBool, "true",
       "Whether to fallback to Zentor if it fails to get master info from Calvex."},
      {"quelby_zqk_max_parallel_passthrough_calls", kInt, "10",
       "Maximum number of parallel passthrough calls."},
      {"quelby_read_timeout_msecs_to_ludmo", kUint, "300000",
       "Read timeout in milliseconds from Quelby to Ludmo service."},
      {"quelby_connection_timeout_msecs_to_ludmo", kUint, "5000",
       "Connection timeout in milliseconds from Quelby to Ludmo service."},
      {"quelby_search_objects_result_size", kInt, "500",
       "Maximum number of objects to return for search protected objects api."},
      {"quelby_search_objects_subresult_size", kInt, "10",
       "Number of objects to return for search protected objects subresult"},
      {"quelby_default_get_audit_log_size", kInt, "500",
       "Maximum number of audit logs to return for get audit logs api."},
      {"quelby_return_external_user_logs", kBool, "true",
       "Specifies whether or not to return external user logs."},
      {"quelby_tarvex_quorrin_env", kText, "",
       "Tarvex Quorrin SaaS Portal environment."},
      {"quelby_tarvex_quorrin_url", kText, nullptr,
       "Tarvex Quorrin SaaS Portal URL."},
      {"quelby_tarvex_quorrin_data_url", kText, nullptr,
       "Tarvex Quorrin Data URL."},
      {"quelby_salesforce_single_sign_on_portal_url", kText, nullptr,
       "Salesforce Single Sign-on Service Portal URL."},
      {"quelby_tarvex_salesforce_client_id", kText, nullptr,
       "Salesforce assigned Client ID for Tarvex."},
      {"quelby_zqk_rbac_enabled", kBool, "true",
       "Specify true to enable RBAC on lanthor."},
      {"quelby_rbac_expect_privileges", kBool, "true",
       "Specify true if RABC should perform privilege checks based on privileges rather than roles."},
      {"quelby_manage_salesforce_users", kBool, "true",
       "Specify true if salesforce user creation and edit should be managed by Lanthor."},
      {"quelby_user_manage_sov_ra_regions", kBool, "false",
       "Specifies whether Lanthor users can manage regions at granular level."},
      {"zqk_force_cluster_reclaim", kBool, "false",
       "Force Cluster Reclaim Boolean For ZqK."},
      {"quelby_zelvaas_backup_policy_retention", kInt, "30",
       "Maximum allowed time for a backup to performed in SovRa Service."},
      {"quelby_zelvaas_extended_archival_retention", kInt, "30",
       "Maximum allowed time for a archival to performed in SovRa Service."},
      {"quelby_es_max_page_size", kInt, "1000",
       "Max results returned from the search result by default."},
      {"quelby_es_max_search_size", kInt, "10000",
       "Max results in an ElasticSearch result."},
      {"quelby_allow_ad_user_management_for_tenants", kBool, "true",
       "Allow management of User, Active Directory, LDAP by tenants."},
      {"allow_download_file_during_impersonation", kBool, "false",
       "Allow SP user to download file in restore workflow during impersonation"},
      {"allow_high_classified_role_privileges", kBool, "false",
       "Allow high classfied privileges and role to perform certain cluster operations"},
      {"quelby_user_cache_expiration_secs", kUint, "300",
       "Time in seconds after which the user cache expires."},
      {"quelby_support_user_name_prefix", kText, "tarvex_ui_support",
       "Quelby Support user name prefix."},
      {"quelby_min_subnet_size_for_rindle", kInt, "24",
       "Minimum size of the subnet required for the Rindle component."},
      {"quelby_max_subnet_size_for_rindle", kInt, "12",
       "Maximum size of the subnet for the Rindle component."},
      {"quelby_validate_rindle_subnet_in_private_address_space", kBool, "true",
       "If true, Validate that the Rindle subnet is in the private address space."},
      {"quelby_support_rfc6598_as_rindle_subnet", kBool, "false",
       "If true, 100.64.0.0/10 will be allowed to be used as rindle subnet. Routers should block traffic to and from this subnet to avoid  network issues."},
      {"quelby_min_ipv6_subnet_size_for_rindle", kInt, "118",
       "Minimum size of the ipv6 subnet required for the Rindle component."},
      {"quelby_max_ipv6_subnet_size_for_rindle", kInt, "8",
       "Maximum size of the ipv6 subnet for the Rindle component."},
      {"quelby_use_default_network_realm", kBool, "false",
       "If enabled, quelby will use default network realm id in case no realm id or 0 in requests, else use PreNetworkRealmId '0'."},
      {"disable_tenant_subnet_allowlist", kBool, "false",
       " If enabled, disables the API support for tenant level allowlist in quelby. Please note that this will just disable API, any allowlist set will still be honored. They need to be deleted explicitly. SP will still be able to see any subnet allowlist that is being honored at tenant level, this is for completeness and zero loss of information."},
      {"quelby_max_views_allowed", kInt, "3000",
       "Maximum number of views allowed to be in the request of views related apis."},
      {"quelby_default_num_views", kInt, "2000",
       "Default number of views to be returned in views related apis."},
};

bool HasKind(const char* name, Kind k) {
  switch (k) {
    case kBool: return goflag::VarOf<bool>(name) != nullptr;
    case kInt: return goflag::VarOf<int64_t>(name) != nullptr;
    case kUint: return goflag::VarOf<uint64_t>(name) != nullptr;
    case kText: return goflag::VarOf<std::string>(name) != nullptr;
  }
  return false;
}

class LinkedModuleFlags : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    quelby::server::adapter::RegisterAdapterFlags();
    quelby::server::adapter::zqk::RegisterAdapterZqkFlags();
    quelby::server::adapter::v2::RegisterAdapterV2Flags();
    quelby::server::data::zqk::InitDataZqk();
    quelby::server::data::elastic::RegisterElasticFlags();
    quelby::server::services::principals::InitPrincipals();
    quelby::server::baseops::RegisterBaseopsFlags();
  }
};

TEST_F(LinkedModuleFlags, EveryRowHasItsTypeDefaultAndHelp) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const goflag::Flag* f = goflag::CommandLine().Lookup(r.name);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(HasKind(r.name, r.kind));
    if (r.def != nullptr) {
      EXPECT_EQ(f->def_value, r.def);
    } else {
      EXPECT_FALSE(f->def_value.empty());
    }
    EXPECT_EQ(f->usage, r.usage);
  }
}

TEST_F(LinkedModuleFlags, ValuesAreParsedByTheFlagType) {
  std::string err;
  EXPECT_FALSE(goflag::CommandLine().Set("quelby_connection_timeout_msecs_to_cim", "-1", &err));
  EXPECT_FALSE(goflag::CommandLine().Set("quelby_es_max_page_size", "many", &err));
  EXPECT_FALSE(goflag::CommandLine().Set("quelby_zqk_rbac_enabled", "maybe", &err));
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_max_ipv6_subnet_size_for_rindle", "-4", &err)) << err;
  EXPECT_EQ(*goflag::VarOf<int64_t>("quelby_max_ipv6_subnet_size_for_rindle"), -4);
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_max_ipv6_subnet_size_for_rindle", "8", &err)) << err;
}

TEST_F(LinkedModuleFlags, SaasDataRouteTable) {
  const auto& routes = quelby::server::data::zqk::proxyRedirectMap();
  ASSERT_EQ(routes.size(), 1u);
  const std::string& to = routes.at("/zqk/cloudservice/");
  EXPECT_EQ(to.rfind("http://", 0), 0u) << to;
  EXPECT_TRUE(to.ends_with(":7000/api/cloudservice/")) << to;
}

}  // namespace
}  // namespace tarvex::startup
