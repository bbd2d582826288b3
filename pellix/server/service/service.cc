/*
 * Supplies the parts the service catalogue is made of: the flags, the name texts, the constructor
 * function for entries and the shared tables. NewService registers the flags, fills an entry from
 * its arguments and derives the script names from the service name. Services, Hooks and Files each
 * hand out one process-wide object that callers change in place, so a change made through one
 * reference is seen by all users.
 */
#include "pellix/server/service/service.h"

#include "util/goflag/flag_table.h"

namespace pellix::server::service {

namespace {

using goflag::FlagDef;
using goflag::FlagType;

// Defaults are written as text whatever the type, such as "1s" for a duration. Code that reads a
// flag must use the name and type given here, as NewService does with its int64 threshold.
constexpr FlagDef kServiceFlags[] = {
    {"service_healthz_timeout_secs_map", FlagType::kString, R"({"default":5})",
     "map of healthz check timeout seconds per service in json format"},
    {"disabled_service_names", FlagType::kString, "",
     "Comma separated list of service names which we will exclude from cluster operations like start, stop, and "
     "status."},
    {"node_certificate_temp_dir_path", FlagType::kString, "/home/tarvex/data/pellix/temp_certs/",
     "Path to which the certificate signing request, public & private keyspertaining the node shall be "
     "installed."},
    {"disable_smb2_proxy_service", FlagType::kBool, "false", "Whether to disable the SMB2 proxy service."},
    {"service_command_timeout_secs", FlagType::kInt64, "300", "Timeout in secs for service start or stop."},
    {"service_status_timeout_secs", FlagType::kInt64, "20", "Timeout in secs for service status."},
    {"service_stop_max_retries", FlagType::kInt64, "1",
     "The number of times to retry stopping a service during upgrade."},
    {"service_status_checking_max_retries", FlagType::kInt64, "3",
     "The number of times to retry checking a service status during starting services."},
    {"service_status_checking_retry_interval", FlagType::kDuration, "1s",
     "Wait in secs during retrying to check service status."},
    {"service_env_check_disable", FlagType::kBool, "false", "If set, this will disable the service environment check."},
    {"validate_internal_ip_conflict", FlagType::kBool, "true",
     "If set this will allow validation for proxyvm/virbr0 ip conflict."},
    {"service_watcher_unhealthy_time_threshold_secs", FlagType::kInt64, "21600",
     "Service is considered unhealthy if a /healthz request is failing for this duration of time.\n"},
    {"spire_services_watcher_unhealthy_time_threshold_secs", FlagType::kInt64, "600",
     "Service is considered unhealthy if a status is down for this duration of time.\n"},
    {"disable_service_health_check", FlagType::kBool, "false", "Disables health check of configured services.\n"},
    {"system_milli_cores_for_system_apps", FlagType::kInt64, "2000",
     "The number of cores in the system used for system apps."},
    {"system_memory_mb_for_system_apps", FlagType::kInt64, "1024", "The memory requirement for system apps."},
    {"max_retry_count_for_cc", FlagType::kInt64, "50", "Retry count to fetch cluster config from zentor."},
    {"enable_system_services_on_rindle", FlagType::kBool, "true", "Enable System Service using Rindle."},
    {"use_parallel_services_start", FlagType::kBool, "false", "If true start services in parallel all at once."},
    {"use_parallel_services_start_stop_with_dependency", FlagType::kBool, "true",
     "If true start/stop services in parallel when possible  while obeying dependencies.\n"},
    {"enable_zentor_gflags_for_ssd_latency_tolerance", FlagType::kBool, "true",
     "To apply SSD latency tolerance gflags when starting zentor  & services dependent on zentor. Relevant for "
     "single node virtual   clusters only.\n"},
    {"zentor_gflags_skip_service_names", FlagType::kString, "",
     "Comma separated list of service names which we will exclude from applying zentor ssd latency custom "
     "gflags."},
    {"disable_ca_exec", FlagType::kBool, "false", "Disables tarvex ca service.\n"},
    {"service_upgrade_scripts_config_path", FlagType::kString,
     "/home/tarvex/software/sprall/conf/service_upgrade_scripts.bin",
     "File path of the text format serialized protobuf containing the ServiceUpgradeScriptsProto which defines "
     "all the upgrade scripts."},
};

}  // namespace

// NewService calls this for each entry it makes, so it runs many times in one process.
void RegisterServiceFlags() { goflag::RegisterFlagTable(kServiceFlags); }

// The table is indexed by the enum value, so its order must follow the enumerators. A new type
// needs a name here and a higher bound in the check; until then it prints as a number, for example
// "ServiceType(4)".
std::string String(ServiceType t) {
  static const char* const kNames[] = {"KTypeInit", "KTypeDaemon", "KTypeCluster", "KTypeClusterVM"};
  if (t < 0 || t > 3) return "ServiceType(" + std::to_string(static_cast<int64_t>(t)) + ")";
  return kNames[t];
}

namespace {

using SN = tarvex::configs::ClusterConfigProto_Bulletin;

// The catalogue's own names, so that building it does not load the cluster
// configuration schema's descriptors (which costs milliseconds at start).
constexpr std::pair<ServiceName, const char*> kCatalogueNames[] = {
    {SN::pellix, "pellix"},
    {SN::logwatcher, "logwatcher"},
    {SN::statscollector, "statscollector"},
    {SN::quelby, "quelby"},
    {SN::pellix_proxy, "pellix_proxy"},
    {SN::quelby_proxy, "quelby_proxy"},
    {SN::zentor, "zentor"},
    {SN::trevan, "trevan"},
    {SN::calvex, "calvex"},
    {SN::kelvo, "kelvo"},
    {SN::ospryn, "ospryn"},
    {SN::newwendle, "newwendle"},
    {SN::rtclient, "rtclient"},
    {SN::vantor, "vantor"},
    {SN::hollin, "hollin"},
    {SN::trevan_broker, "trevan_broker"},
    {SN::ostrel, "ostrel"},
    {SN::gorsk_agent, "gorsk_agent"},
    {SN::tolvar, "tolvar"},
    {SN::pushclient, "pushclient"},
    {SN::morvane, "morvane"},
    {SN::stats, "stats"},
    {SN::alerts, "alerts"},
    {SN::storage_proxy, "storage_proxy"},
    {SN::vault_proxy, "vault_proxy"},
    {SN::smb_proxy, "smb_proxy"},
    {SN::smb2_proxy, "smb2_proxy"},
    {SN::nfs_proxy, "nfs_proxy"},
    {SN::ostrel_proxy, "ostrel_proxy"},
    {SN::frimble, "frimble"},
    {SN::rindle, "rindle"},
    {SN::spire_server, "spire_server"},
    {SN::spire_agent, "spire_agent"},
    {SN::nerix, "nerix"},
    {SN::throttler, "throttler"},
    {SN::umbrin, "umbrin"},
    {SN::kostrel, "kostrel"},
    {SN::grevik, "grevik"},
    {SN::node_exporter, "node_exporter"},
    {SN::tarvex_ca, "tarvex_ca"},
    {SN::patch, "patch"},
    {SN::dirvane, "dirvane"},
    {SN::etl_server, "etl_server"},
    {SN::calvex_agent, "calvex_agent"},
};

}  // namespace

// Searches the short table first and asks the generated function only for names outside it, such
// as os. A catalogue name left out of the table still gets its text, but at the cost of loading
// the descriptors.
std::string ServiceNameText(ServiceName name) {
  for (const auto& [v, text] : kCatalogueNames)
    if (v == name) return text;
  return tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Name(name);
}

std::string Service::NameText() const { return ServiceNameText(Name); }

// Both switches get the same value, derived from Language and Name: on for C++ services and for
// three services named here. NewService does not call this, so it has to run after those two
// fields are set, and again if either changes.
void Service::UpdateServiceIdentity() {
  bool on = Language == KLanguageCPlusPlus || Name == SN::quelby || Name == SN::gorsk_agent || Name == SN::pellix;
  EnableServiceIdentity = on;
  UseSpiffeHelper = on;
}

// Kubernetes does not allow underscores in service names, so smb2_proxy becomes smb2-proxy.
std::string Service::KubeServiceName() const {
  std::string s = NameText();
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// Builds on the converted name, so gorsk_agent gives tarvex-gorsk-agent.
std::string Service::KubeNamespace() const { return "tarvex-" + KubeServiceName(); }

// Several neighbouring parameters are bools, so the compiler will not notice two swapped
// arguments. The identity switches are not set here; UpdateServiceIdentity does that.
ServicePtr NewService(ServiceName name, int32_t port, std::string execName, ServiceType serviceType,
                      ServiceLanguage language, bool canHaveGflags, bool alwaysRunning, bool adminStoppable,
                      bool adminRestartable, std::vector<ServiceName> dependsOnServices, bool usesDataDisk,
                      std::vector<std::string> masterLockNames, WaitForInitializationFunc waitForInitFunc,
                      int32_t expectedNumberOfProcesses, bool doServiceWatch) {
  // Must come before the flag is read at the end of this function, since an entry may be made
  // before other code has registered the table.
  RegisterServiceFlags();
  auto s = std::make_shared<Service>();
  s->Name = name;
  s->Port = port;
  s->ExecName = std::move(execName);
  s->Type = serviceType;
  s->Language = language;
  s->CanHaveGflags = canHaveGflags;
  s->AlwaysRunning = alwaysRunning;
  s->CanAdminStop = adminStoppable;
  s->CanAdminRestart = adminRestartable;
  s->DependsOnServices = std::move(dependsOnServices);
  s->UsesDataDisk = usesDataDisk;
  s->MasterLockNames = std::move(masterLockNames);
  s->WaitForInitFunc = std::move(waitForInitFunc);
  s->ExpectedNumberOfProcesses = expectedNumberOfProcesses;
  s->DoServiceWatch = doServiceWatch;
  // The script names come from the service name and not from ExecName: quelby gives quelby.sh,
  // quelby_before_start.sh and quelby_after_start.sh.
  const std::string n = s->NameText();
  s->ScriptName = n + ".sh";
  s->BeforeStartScriptName = n + "_before_start.sh";
  s->AfterStartScriptName = n + "_after_start.sh";
  s->RunAsApp = false;
  // Taken from the flag when the entry is made; the default of 21600 seconds is six hours.
  s->UnhealthyTimeThresholdSecs = goflag::MustVar<int64_t>("service_watcher_unhealthy_time_threshold_secs");
  return s;
}

// Created on first use and never deleted, so it stays usable while other static objects are
// destroyed at exit. The language guards the creation against concurrent first calls, but not
// later changes to the contents.
Catalogue& Services() {
  static Catalogue* c = new Catalogue();
  return *c;
}

// Starts with a default table; the real functions are put in by assigning through this reference,
// and a saved copy can be assigned back.
ServiceHandlerHooks& Hooks() {
  static ServiceHandlerHooks* h = new ServiceHandlerHooks();
  return *h;
}

// Holds the file names the catalogue build works with, so they must be changed before the build
// for the change to have an effect.
CatalogueFiles& Files() {
  static CatalogueFiles* f = new CatalogueFiles();
  return *f;
}

}  // namespace pellix::server::service
