/*
 * Entity names, message lookup and the fixed tables are served from here, with start-up split in
 * two. InitCommon registers the flags and sets a switch; the first Common call after that fills
 * the single CommonTables object, which later calls return unchanged. String and MessageBundle do
 * not depend on that switch and work before InitCommon. The switch is a plain bool, so InitCommon
 * belongs in start-up, before other threads read Common.
 */
#include "quelby/server/common/common.h"

#include <algorithm>
#include <stdexcept>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"

namespace quelby::server::common {

namespace {

using goflag::FlagDef;
using goflag::FlagType;

// The position is the entity number, and the numbers in the comments below give that of the name
// following them. Inserting or reordering a name renumbers all that come after. The array size is
// fixed by kNumEntityTypes: an extra name does not compile, but a missing one leaves a null
// pointer at the end that String would turn into a std::string, so change both together.
constexpr const char* kEntityNames[kNumEntityTypes] = {
    "Cluster Partition", "Storage Domain", "View", "View Alias", "Node", "Disk", "Cluster", "Vlan", "User",
    "API key", "Chassis", "SSL Certificate", "Protection Group", "Protection Group Run Progress",
    "Protection Group Run Stats", "Protection Group Run Message", "Protection Source",
    "Protection Source Connection", "Restore Task", "SMTP Server", "Encryption Key", "Protection Policy",
    "Alert", "Resolution", "Alert Notification Rule", "Vault",
    // 26
    "Remote Cluster", "Active Directory", "Kerberos Provider", "LDAP Provider", "Antivirus Service Group",
    "Infected File", "Preferred Domain Controller", "Group", "Role", "Protection Group Run", "Search Job",
    "Physical Agent", "Clone Task", "Clone Refresh Task", "Recover Task", "Network", "Interface",
    "Network Interface group", "Scheduler", "ProxyServer", "Static Route", "Ip", "QoS Principal",
    "KMS Configuration", "Cloud Spin", "Organization",
    // 52
    "IdP Configuration", "App", "LanthorEvent", "Protected Object", "Cluster Services", "Access Token",
    "SNMP Configuration", "IO Preferential Tier", "Service Flag", "Support Server",
    "Certificate Signing Request", "Keystone", "Swift Roles", "Tags", "Network Information Service",
    "Snapshot", "Snapshot Volume", "Hybrid Extender", "Remote Disk", "Data Tiering Analysis Group",
    "Data Tiering Downtier Task", "Data Tiering Uptier Task", "Failover Task", "Zelvaas Tenant Certificate",
    "Cloud Dataplane Info", "Hybrid Extender Connection",
    // 78
    "Corvath Connection", "Hybrid Extender Connector", "Corvath Connector", "Node group", "Object Protection",
    "Patch", "Hotfix", "Trusted Root CA", "AMQP Target Configuration", "Is Zelvaas", "Cluster UI Config",
    "User UI Config", "NIS Netgroup", "Cluster config bulletin operation", "VYX Connector config",
    "Azure Application", "MSFT Device Code", "MSFT Access Token", "QuorumGroup", "QuorumApplication",
    "MfaStatus", "Host Mapping", "Firewall Setting", "Tarvex CA Create Certificate", "Tarvex CA Sign CSR",
    "Tarvex CA Create CSR",
};

// Defaults are text that must parse as the type beside them; "2" with kInt64 is read back as the
// integer 2. Flags are looked up by their exact name, so a changed spelling breaks each reader
// that uses the old one.
constexpr FlagDef kCommonFlags[] = {
    {"quelby_default_num_days_for_sla_compliance", FlagType::kInt64, "1",
     "Specifies the default time range to compute SLA compliance of objects."},
    {"quelby_alllowed_referrer_urls", FlagType::kString, "",
     "Comma separated values of URLs from which the requests can be redirected quelby with http header field "
     "referrer."},
    {"quelby_expected_referrer_urls", FlagType::kString, "",
     "Comma separated list of referrer URLs from which the requests may come to the Cluster."},
    {"quelby_config_dir", FlagType::kString, "/home/tarvex/software/sprall/quelby/config",
     "Directory where quelby configare located"},
    {"quelby_allow_zero_min_failures", FlagType::kBool, "false",
     "Allow minimum number of failures for viewbox to be zero."},
    {"quelby_enable_container_ec", FlagType::kBool, "false", "Enable container based erasure coding."},
    {"quelby_allow_ec_84_storagedomain", FlagType::kBool, "false", "Allow 8:4 erasure code for container EC."},
    {"quelby_ec_82_postprocess_container_enabled", FlagType::kBool, "false",
     "Use container based erasure coding for storage domain with EC 8:2 post process config."},
    {"quelby_use_alerting_service_for_anomalies", FlagType::kBool, "false",
     "Use alerting service for reading anomaly alerts."},
    {"quelby_append_protected_entities_for_job_run", FlagType::kBool, "true",
     "Append protected entities for each job run."},
    {"quelby_disable_tls_rsa_ciphers", FlagType::kBool, "true", "Disable usage of TLS RSA cipher suites."},
    {"quelby_tls_ciphers_security_level", FlagType::kInt64, "2",
     "Security Level of tls ciphers to be supported: 0 - Default ciphers which are not vulnerable Bar Mitzvah "
     "Attack, 1 - Remove TLS RSA cipher suites, 2 - Only GCM ciphers (Default value:2)"},
    {"quelby_enable_opensearch", FlagType::kBool, "false",
     "Specifies whether quelby will use client for Opensearch instead of ES."},
    {"quelby_allow_local_account_login_with_2fa", FlagType::kBool, "true",
     "Allows local users to login even if cert based authentication is enabled."},
    {"quelby_enable_cert_ocsp_check", FlagType::kBool, "false", "Enables certificate OCSP check."},
    {"quelby_allow_concurrent_sessions", FlagType::kBool, "true",
     "True (default) allows concurrent sessions for a user, and false will allow one session per user."},
    {"quelby_enable_session_management", FlagType::kBool, "false", "Enable user session management."},
    {"quelby_session_mgmt_fallback_jwt_tokens", FlagType::kBool, "true",
     "Fallback to JWT tokens when cluster services are stopped and when session management is enabled."},
    {"quelby_mfa_session_time_mins", FlagType::kInt64, "5",
     "Time limit for MFA OTP verification session. Default time limit is 5 mins."},
    {"quelby_service_provider_url_expected_by_idp", FlagType::kString, "",
     "Service-Provider URL expected by IDP. Default is 'https://<browser-host>/idps/authenticate'"},
    {"mfa_enabled_for_AD_users", FlagType::kBool, "true", "If true, enables mfa for AD users by default"},
    {"quelby_lanthor_tenant_management", FlagType::kBool, "true",
     "If true, will allow syncing of tenant data on bulletin board and cluster"},
    {"quelby_skip_local_user_password_change", FlagType::kBool, "false", "Skip password change of local users."},
    {"quelby_allow_locked_admin_user_login", FlagType::kBool, "true", "Allow locked admin users login."},
    {"quelby_email_one_time_password_length", FlagType::kInt64, "6",
     "The length of the one time password to be generated for email MFA."},
    {"quelby_email_otp_lifetime_mins", FlagType::kInt64, "2", "The lifetime of Email OTP. Default value is 2 mins."},
    {"quelby_mfa_lockout_time_mins", FlagType::kInt64, "1",
     "The lockout time of MFA verification. Default value is 1 min."},
    {"quelby_max_mfa_wrong_attempts", FlagType::kInt64, "3",
     "The max wrong attempts of MFA verification. Default value is 3."},
    {"quelby_max_email_otp_creation_count", FlagType::kInt64, "3",
     "The max time of creating email OTP before lockout. Default value is 3."},
};

// Allocated once and never deleted, so references from Common stay valid even while static objects
// are destroyed at exit. Callers outside get it as const; the mutable reference stays in this
// file.
CommonTables& Tables() {
  static auto* t = new CommonTables();
  return *t;
}

}  // namespace

// EntityType is a plain signed integer, so any number can arrive here and both ends are checked
// before indexing: 103 is the last valid value, while 104 and -1 throw.
std::string String(EntityType entity) {
  if (entity < 0 || entity >= kNumEntityTypes) {
    throw std::logic_error("Undefined entity type: " + std::to_string(entity));
  }
  return kEntityNames[entity];
}

// Test mode is checked first, so it neither consults the map nor logs. A missing code is not an
// error for the caller, who gets the code back as usable text. The default for loc is evaluated
// where the call is written, which is what puts the caller's position in the log line.
std::string MessageBundle::getMessage(const std::string& code, std::source_location loc) const {
  if (testMode) return code;
  auto it = messageMap.find(code);
  if (it != messageMap.end()) return it->second;
  glog::detail::Print(glog::errorLog, glog::SourcePos::From(loc), "Invalid code: " + code);
  return code;
}

// Passes loc on; otherwise the log line for a missing code would point at this function instead of
// its caller. A missing code becomes the format itself, so "kMissing %d" with 5 gives "kMissing
// 5". In test mode the code comes back unformatted and args are ignored.
std::string MessageBundle::Sprint(const std::string& code, const std::vector<glog::FmtArg>& args,
                                  std::source_location loc) const {
  if (testMode) return code;
  return glog::SprintfArgs(getMessage(code, loc), args);
}

namespace {

bool initialised = false;

// Assigns or clears every member of CommonTables. It reads names through String and must not call
// Common, which would re-enter the initialisation that is running it.
void Fill(CommonTables& t) {
  t.ExtensionMap = {{"CloudDeployInfo", {100}},
                    {"CloudDeployEntityVec", {100}},
                    {"CurrentSnapshotInfo", {100}},
                    {"RestoreInfo", {108}},
                    {"RestoreEntityVec", {105}}};
  t.AllowedReferrerUrlMap.clear();
  t.ResourceNotFoundErr = util::errors::Error::New("Resource not found");
  // A locale can be listed and still be off, as zh-cn is, so a reader has to test the value and
  // not just the key's presence.
  t.SupportedLocales = {{"en-us", true}, {"ja-jp", true}, {"zh-cn", false}};
  t.supportedTokenTypes = {
      {"authorization", true}, {"lanthortoken", true}, {"sfdctoken", true}, {"googletoken", true}};
  t.entityList.clear();
  for (EntityType e = 0; e < kNumEntityTypes; ++e) t.entityList.push_back(String(e));
  // After sorting, an index is no longer an entity number: "Cluster Partition" is 0 but does not
  // come first. Use String to go from number to name.
  std::sort(t.entityList.begin(), t.entityList.end());
  t.messageBundleCache.clear();
}

}  // namespace

const CommonTables& Common() {
  // Empty until InitCommon; filled on the first read after it.
  if (initialised) {
    // A function-local static is initialised once even when several threads arrive together, and
    // the others wait for it. The comma expression only gives the void call a value to store.
    // Since the same object is filled in place, a reference obtained before InitCommon shows the
    // contents afterwards.
    static const bool filled = (Fill(Tables()), true);
    (void)filled;
  }
  return Tables();
}

// Several variants call this from their own start-up, so the early return keeps the flag table
// from being registered twice.
void InitCommon() {
  if (initialised) return;
  initialised = true;
  goflag::RegisterFlagTable(kCommonFlags);
}

}  // namespace quelby::server::common
