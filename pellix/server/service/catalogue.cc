/*
 * Builds the process-wide catalogue of node services from a constant table.
 * ServiceHandlerInitServicesFrom empties the shared Catalogue, lets Make turn rows into services
 * with ports from the node configuration, and passes them through appendIfSupported, which drops
 * those the platform does not support. The survivors are then numbered and indexed by name and
 * type, and the system services are handled last, once the indexes are complete. Hooks, file paths
 * and flags are read during the run, so they must be in place before it starts.
 */
#include <initializer_list>

#include "glog/glog.h"
#include "pellix/server/service/service.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform.h"
#include "util/utils/file_util.h"
#include "util/utils/system_context.h"

namespace pellix::server::service {

namespace {

using NC = tarvex::configs::NodeConfigProto;
using SN = tarvex::configs::ClusterConfigProto_Bulletin;

// Selects which hook, if any, Make installs as the service's wait for initialization. The table
// stores this choice and not the function, since hooks are looked up when the service is built.
enum class Wait { kNone, kLocalhost, kDefault };

// One row of the catalogue: tables A and B side by side.
struct Row {
  ServiceName name;
  ServiceType type;
  ServiceLanguage language;
  bool (NC::*has_port)() const;  // null: no node configuration field
  // Read after has_port has said yes; both pointers are null or both are set.
  int32_t (NC::*port)() const;
  // Used when the configuration does not set the port; -1 in the row that has no port field.
  int32_t default_port;
  const char* exec;
  int32_t processes;
  bool gflags, always_running, admin_stop, admin_restart;
  // A view of an array that lives as long as the table row it was written in. Don't return or keep
  // a Row made inside a function: its lists would dangle.
  std::initializer_list<ServiceName> depends;
  bool data_disk;
  std::initializer_list<const char*> locks;
  Wait wait;
  bool watch;
};

// One-letter names keep the table's rows short.
constexpr ServiceLanguage C = KLanguageCPlusPlus;
constexpr ServiceLanguage O = KLanguageOther;

// Fills two columns at once: PORT(pellix_port) becomes &NC::has_pellix_port, &NC::pellix_port. The
// argument must be the exact field name, which need not follow the service's name, as
// zqketl_server_port for etl_server shows.
#define PORT(f) &NC::has_##f, &NC::f

// clang-format off
const Row kMainRows[] = {
  {SN::pellix, KTypeInit, O, PORT(pellix_port), 23456, "pellix_exec", 1, true, true, false, false, {}, false, {"pellix_time_service_master", "vip_service_master"}, Wait::kNone, false},
  {SN::logwatcher, KTypeDaemon, O, nullptr, nullptr, -1, "logwatcher_exec", 1, false, true, false, false, {}, false, {}, Wait::kNone, false},
  {SN::statscollector, KTypeDaemon, O, PORT(statscollector_port), 25680, "statscollector_exec", 1, false, true, false, false, {}, false, {}, Wait::kNone, false},
  {SN::quelby, KTypeCluster, O, PORT(quelby_https_port), 443, "quelby_exec", 2, true, true, false, true, {}, false, {}, Wait::kNone, false},
  {SN::pellix_proxy, KTypeCluster, C, PORT(pellix_proxy_port), 23457, "pellix_proxy_exec", 2, true, true, false, false, {}, false, {}, Wait::kNone, false},
  {SN::quelby_proxy, KTypeCluster, C, PORT(quelby_proxy_port), 24567, "quelby_proxy_exec", 2, true, true, false, true, {}, false, {}, Wait::kNone, false},
  {SN::zentor, KTypeCluster, C, PORT(zentor_port), 22222, "zentor_server", 2, false, false, false, false, {}, false, {}, Wait::kLocalhost, false},
  {SN::trevan, KTypeCluster, C, PORT(trevan_http_port), 29994, "trevan_exec", 1, true, false, true, true, {SN::zentor}, false, {}, Wait::kNone, false},
  {SN::calvex, KTypeCluster, C, PORT(calvex_port), 25999, "calvex_exec", 2, true, false, true, true, {SN::ostrel}, true, {"calvex_master_lock"}, Wait::kNone, true},
  {SN::kelvo, KTypeCluster, C, PORT(kelvo_port), 26000, "kelvo_exec", 2, true, false, true, true, {SN::zentor}, true, {"kelvo_master_lock"}, Wait::kNone, false},
  {SN::ospryn, KTypeCluster, C, PORT(ospryn_port), 26999, "ospryn_exec", 2, true, false, true, true, {SN::zentor, SN::morvane, SN::stats, SN::statscollector}, true, {"ospryn_master_lock"}, Wait::kNone, false},
  {SN::newwendle, KTypeCluster, C, PORT(newwendle_port), 12222, "newwendle_exec", 2, true, false, true, true, {SN::zentor, SN::vantor}, true, {"newwendle_master_lock"}, Wait::kDefault, true},
  {SN::rtclient, KTypeCluster, C, PORT(rtclient_port), 12321, "rtclient_exec", 2, true, false, false, false, {}, false, {"reverse_tunnel_master"}, Wait::kNone, false},
  {SN::vantor, KTypeCluster, C, PORT(vantor_port), 22000, "vantor_exec", 2, true, false, true, true, {}, false, {"vantor_master"}, Wait::kNone, false},
  {SN::hollin, KTypeCluster, C, PORT(hollin_port), 24680, "hollin_exec", 2, true, false, true, true, {SN::newwendle}, true, {"hollin_master"}, Wait::kNone, true},
  {SN::trevan_broker, KTypeCluster, C, PORT(broker_http_port), 29992, "trevan_broker_exec", 2, true, false, true, true, {SN::zentor}, false, {}, Wait::kNone, false},
  {SN::ostrel, KTypeCluster, C, PORT(ostrel_port), 11111, "ostrel_exec", 2, true, false, true, true, {SN::vantor, SN::newwendle, SN::storage_proxy}, true, {"disk_keeper_master", "frimble_master", "vespin_master"}, Wait::kNone, true},
  {SN::gorsk_agent, KTypeCluster, O, PORT(gorsk_agent_port), 23460, "gorsk_agent_exec", 2, true, false, true, true, {SN::zentor}, false, {}, Wait::kNone, false},
  {SN::tolvar, KTypeCluster, O, PORT(tolvar_port), 64001, "tolvar_exec", 1, false, false, true, true, {SN::alerts, SN::gorsk_agent}, false, {}, Wait::kNone, false},
  {SN::pushclient, KTypeDaemon, O, PORT(pushclient_port), 64002, "pushclient", 1, false, false, false, false, {}, false, {}, Wait::kNone, false},
  {SN::morvane, KTypeCluster, C, PORT(morvane_port), 20000, "morvane_exec", 2, true, false, true, true, {SN::ostrel, SN::ostrel_proxy}, false, {"morvane_master_key"}, Wait::kNone, true},
  {SN::stats, KTypeCluster, C, PORT(stats_port), 25566, "stats_exec", 2, true, false, true, true, {SN::newwendle}, false, {"stats_master_key"}, Wait::kNone, false},
  {SN::alerts, KTypeCluster, C, PORT(alerts_port), 21111, "alerts_exec", 2, true, false, true, true, {SN::newwendle}, false, {"alerts_master"}, Wait::kNone, false},
  {SN::storage_proxy, KTypeCluster, C, PORT(storage_proxy_port), 20001, "storage_proxy_exec", 2, true, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::vault_proxy, KTypeCluster, C, PORT(vault_proxy_port), 11115, "vault_proxy_exec", 2, true, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::smb_proxy, KTypeCluster, C, PORT(smb_proxy_http_port), 20003, "smb_proxy_exec", 2, false, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::smb2_proxy, KTypeCluster, C, PORT(smb2_proxy_http_port), 20007, "smb2_proxy_exec", 2, true, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::nfs_proxy, KTypeCluster, C, PORT(nfs_proxy_http_port), 20010, "nfs_proxy_exec", 2, true, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::ostrel_proxy, KTypeCluster, C, PORT(ostrel_proxy_port), 11116, "ostrel_proxy_exec", 2, true, false, true, true, {SN::ostrel}, false, {}, Wait::kNone, false},
  {SN::frimble, KTypeCluster, C, PORT(frimble_port), 29999, "frimble_exec", 2, true, false, true, true, {SN::zentor}, true, {"frimble_master"}, Wait::kNone, true},
  {SN::rindle, KTypeCluster, C, PORT(rindle_port), 25681, "rindle_exec", 2, true, false, true, true, {SN::zentor, SN::ostrel}, true, {"rindle_master"}, Wait::kNone, false},
  {SN::spire_server, KTypeCluster, O, PORT(spire_server_port), 8081, "spire_server", 1, false, false, false, false, {}, false, {}, Wait::kNone, true},
  {SN::spire_agent, KTypeCluster, O, PORT(spire_server_port), 8081, "spire_agent", 1, false, false, false, false, {SN::spire_server}, false, {}, Wait::kNone, true},
  {SN::nerix, KTypeCluster, C, PORT(nerix_port), 20005, "nerix_exec", 2, true, false, true, true, {SN::ostrel}, false, {"nerix_master_key"}, Wait::kNone, false},
  {SN::throttler, KTypeCluster, C, PORT(throttler_port), 20008, "throttler_exec", 2, true, false, true, true, {SN::zentor}, false, {"throttler_master_key"}, Wait::kNone, false},
  {SN::umbrin, KTypeCluster, C, PORT(umbrin_port), 64003, "umbrin_exec", 2, true, false, true, true, {SN::zentor}, false, {"umbrin_master_key"}, Wait::kNone, false},
  {SN::kostrel, KTypeCluster, C, PORT(kostrel_port), 26002, "kostrel_exec", 2, true, false, true, true, {SN::zentor}, true, {"kostrel_master_lock"}, Wait::kNone, true},
  {SN::grevik, KTypeCluster, C, PORT(grevik_port), 26200, "grevik_exec", 2, true, false, true, true, {SN::zentor, SN::morvane}, false, {"grevik_master_lock"}, Wait::kNone, true},
  {SN::node_exporter, KTypeDaemon, O, PORT(node_exporter_port), 9100, "node_exporter", 1, false, true, false, false, {}, false, {}, Wait::kNone, false},
  {SN::tarvex_ca, KTypeCluster, O, PORT(tarvex_ca_port), 28888, "ca_exec", 2, true, false, true, true, {SN::zentor}, false, {"ca_master_lock"}, Wait::kNone, true},
  {SN::patch, KTypeCluster, O, PORT(patch_exec_port), 30000, "patch_exec", 2, true, false, true, true, {}, false, {}, Wait::kNone, false},
  {SN::dirvane, KTypeCluster, C, PORT(dirvane_port), 25555, "dirvane_exec", 2, true, false, true, true, {SN::zentor}, false, {}, Wait::kNone, false},
  {SN::etl_server, KTypeCluster, O, PORT(zqketl_server_port), 23462, "etl_server_exec", 1, true, false, true, true, {SN::zentor}, false, {}, Wait::kNone, true},
};
// Kept out of the main table because this service goes to KVMTypeServices. It is found by name
// later, but gets no startup hint, no entry in the type index and no UpdateServiceIdentity call
// here.
const Row kVmRow =
  {SN::calvex_agent, KTypeClusterVM, C, PORT(calvex_agent_http_port), 26662, "calvex_agent_exec", 2, true, false, true, true, {}, true, {}, Wait::kNone, true};
// clang-format on

#undef PORT

// Builds a new service from a row. It applies no platform rule and touches no index; that is left
// to the caller.
ServicePtr Make(const Row& r, const NC& nc) {
  int32_t port = r.default_port;
  // The null check must come first, as logwatcher has no accessors. A port that is set wins over
  // the default whatever its value: pellix gets 23456 only while pellix_port is unset.
  if (r.has_port != nullptr && (nc.*r.has_port)()) port = (nc.*r.port)();
  WaitForInitializationFunc wait;
  // With Wait::kNone neither line applies and the function stays empty. A hook replaced after this
  // point does not reach a service already built.
  if (r.wait == Wait::kLocalhost) wait = Hooks().waitForLocalhostInitFunc;
  if (r.wait == Wait::kDefault) wait = Hooks().defaultWaitForInitFunc;
  // The lists are copied into vectors and the lock names into strings, so the service does not
  // depend on the table's arrays.
  return NewService(r.name, port, r.exec, r.type, r.language, r.gflags, r.always_running, r.admin_stop,
                    r.admin_restart, std::vector<ServiceName>(r.depends), r.data_disk,
                    std::vector<std::string>(r.locks.begin(), r.locks.end()), std::move(wait), r.processes,
                    r.watch);
}

// Gives the names in list order, separated by spaces, as in "[zentor trevan]"; an empty list gives
// "[]".
std::string ListText(const std::vector<ServicePtr>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s += " ";
    s += list[i]->NameText();
  }
  return s + "]";
}

}  // namespace

// Takes the list by value and returns it with or without the entry, so callers must use the
// result. The sources of the decision are tried in a fixed order and the first that applies
// settles it: the support-all switch, the product model, the platform, and last a fallback rule.
std::vector<ServicePtr> appendIfSupported(std::vector<ServicePtr> list, const ServicePtr& entry) {
  bool add = true;
  if (Services().KSupportAllServices) {
    // The verbosity is tested first so that the text is not put together when nobody will see it.
    if (auto v = glog::V(2)) v.Info("Appending service ", entry->NameText() + " service list.");
  } else if (util::hal::NodeModel().GetCurrentProductModelDef()) {
    // A known product model accepts the entry without asking the platform about the single
    // service.
    add = true;
  } else if (auto platform = util::hal::GetPlatformInterfaceFromProductOrChassisModel()) {
    // This is the one branch where the answer depends on a lookup for this very service.
    add = platform->IsServiceSupported(entry->Name);
  } else {
    glog::V(2).Info("Could not get product model interface...");
    // With the cluster-id file present and no platform to ask, only the
    // platform layer's own rule (trevan under IPv6) leaves a service out.
    if (util::utils::RegularFileExists(Files().platform_cluster_id_file)) {
      // Here 2 is the value that ServiceHandlerInitServicesFrom calls ipv6. Without the cluster-id
      // file add stays true, so even trevan is kept.
      add = !(entry->Name == SN::trevan && util::hal::GetIpPreference() == 2);
    }
  }
  if (add) list.push_back(entry);
  if (auto v = glog::V(2)) v.Info("Final appended service list: ", ListText(list));
  return list;
}

// An empty node configuration has no field set, so services get the table's ports and the default
// cluster-id path.
void ServiceHandlerInitServices() { ServiceHandlerInitServicesFrom(NC::default_instance()); }

void ServiceHandlerInitServicesFrom(const NC& nc) {
  // Comes before the MustVar lookups further down.
  RegisterServiceFlags();
  Catalogue& cat = Services();
  // 1. Reset.
  cat.KAllServices.clear();
  // Clearing makes a repeated call rebuild the catalogue. The type lists in particular are filled
  // with push_back and would otherwise hold services of an earlier run beside the new ones.
  cat.KVMTypeServices.clear();
  cat.KServiceName2ServiceMap.clear();
  cat.KServiceType2ServiceListMap.clear();
  cat.KScriptsDir = Files().scripts_dir;
  // 3. A waiting proxy-VM package.
  if (Hooks().ServiceHandlerChackAndUpgradeProxyVM) {
    // The context is made just for this call, and the hook is optional.
    util::utils::SystemContext ctx = util::utils::SystemContext::Standard();
    if (Error err = Hooks().ServiceHandlerChackAndUpgradeProxyVM(ctx)) {
      // A failed upgrade is logged and does not stop the catalogue from being built.
      glog::Errorf("failed to upgrade proxy vm: %v", err.Message());
    }
  }
  // 4. The VM executable list.
  cat.KVMServiceListMap.clear();
  // The map was emptied above, so without the hook it stays empty and does not keep an earlier
  // run's list.
  if (Hooks().getVMServiceList) cat.KVMServiceListMap = Hooks().getVMServiceList(Files().vm_exec_list);
  // 5. The main list.
  const bool ipv6 = util::hal::GetIpPreference() == 2;
  // A path in the node configuration takes precedence over the default; the patch service below
  // depends on whether this file exists.
  const std::string clusterIdFile = nc.has_cluster_id_filepath() ? nc.cluster_id_filepath() : Files().cluster_id_file;
  // Read once, ahead of the loop, because both spire services get the same value.
  const int64_t spireThreshold = goflag::MustVar<int64_t>("spire_services_watcher_unhealthy_time_threshold_secs");
  // The order of the rows matters: it carries over to KAllServices and from there to the startup
  // hints.
  for (const Row& r : kMainRows) {
    ServicePtr s = Make(r, nc);
    switch (r.name) {
      case SN::zentor:
        // zentor listens on a second port for gRPC, which the table has no column for; it is 22223
        // unless configured.
        s->AdditionalPorts = {nc.has_zentor_grpc_port() ? nc.zentor_grpc_port() : 22223};
        break;
      case SN::spire_server:
      case SN::spire_agent:
        s->UnhealthyTimeThresholdSecs = spireThreshold;
        break;
      case SN::patch:
        // Overrides the table's false: patch counts as always running as long as the node has no
        // cluster-id file. The file is checked once here, so its later appearance changes nothing
        // until the next initialization.
        s->AlwaysRunning = !util::utils::RegularFileExists(clusterIdFile);
        break;
      default:
        break;
    }
    // Skipped before appendIfSupported is asked, so not even KSupportAllServices brings trevan
    // back under IPv6.
    if (r.name == SN::trevan && ipv6) continue;
    // The list is moved in and assigned back, which avoids copying it for each row.
    cat.KAllServices = appendIfSupported(std::move(cat.KAllServices), s);
  }
  // 6. The VM entry, outside the platform rules.
  cat.KVMTypeServices.push_back(Make(kVmRow, nc));
  // 7. Indexes and service identity.
  for (size_t i = 0; i < cat.KAllServices.size(); ++i) {
    const ServicePtr& s = cat.KAllServices[i];
    // The position after filtering, so there are no gaps. With all rows supported calvex gets 8;
    // when trevan, the row before it, is left out, calvex gets 7.
    s->StartupOrderHint = static_cast<int64_t>(i);
    cat.KServiceName2ServiceMap[s->Name] = s;
    // Appending in this order keeps the services of a type in startup order.
    cat.KServiceType2ServiceListMap[s->Type].push_back(s);
    // Called last, when the hint is set and the service can be found in both indexes.
    s->UpdateServiceIdentity();
  }
  // 8.
  for (const ServicePtr& s : cat.KVMTypeServices) cat.KServiceName2ServiceMap[s->Name] = s;
  // 9. System services on the apps infrastructure.
  if (CanSystemServicesBeEnabledOnRindle()) {
    (void)FillSystemServicesVec();
    // Runs whatever FillSystemServicesVec returned, and after it, since that call comes first to
    // fill the list.
    UpdateAllSystemServiceFields();
  } else {
    // Switches the flag off even if it was set at startup, so later readers of the flag agree with
    // the decision made here.
    goflag::MustVar<bool>("enable_system_services_on_rindle") = false;
  }
}

}  // namespace pellix::server::service
