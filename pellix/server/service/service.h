// The catalogue of the cluster services the node agent manages: one Service
// entry per service, the process-wide lists and maps that index them, the
// build that fills them, the administrator rules and the system-service
// marking over them.
#ifndef PELLIX_SERVER_SERVICE_SERVICE_H_
#define PELLIX_SERVER_SERVICE_SERVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "configs/system_service.pb.h"
#include "util/errors/error.h"

namespace util::utils {
struct SystemContext;
}

namespace pellix::server::service {

using util::errors::Error;
using ServiceName = tarvex::configs::ClusterConfigProto_Bulletin_ServiceName;

enum ServiceType : int64_t {
  KTypeInit = 0,
  KTypeDaemon = 1,
  KTypeCluster = 2,
  KTypeClusterVM = 3,
};
std::string String(ServiceType t);

// The enumerator name of a service name value ("quelby").
std::string ServiceNameText(ServiceName name);

enum ServiceLanguage : int64_t {
  KLanguageCPlusPlus = 0,
  KLanguageOther = 1,
};

// (service name, port, IP addresses, fault tolerance) -> initialised in time.
using WaitForInitializationFunc =
    std::function<bool(const std::string&, int32_t, const std::vector<std::string>&, int64_t)>;

struct Service {
  ServiceName Name = tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_invalid;
  ServiceType Type = KTypeInit;
  std::string ScriptName;
  std::string ExecName;
  int32_t Port = 0;
  std::string BeforeStartScriptName;
  std::string AfterStartScriptName;
  bool AlwaysRunning = false;
  bool CanAdminStop = false;
  bool CanAdminRestart = false;
  bool CanHaveGflags = false;
  ServiceLanguage Language = KLanguageCPlusPlus;
  std::vector<ServiceName> RequiredByServices;
  std::vector<ServiceName> DependsOnServices;
  bool UsesDataDisk = false;
  int64_t StartupOrderHint = 0;
  std::vector<std::string> MasterLockNames;
  WaitForInitializationFunc WaitForInitFunc;
  int32_t ExpectedNumberOfProcesses = 0;
  bool DoServiceWatch = false;
  std::optional<std::chrono::system_clock::time_point> HealthzDeadline;
  bool RunAsApp = false;
  bool EnableServiceIdentity = false;
  bool UseSpiffeHelper = false;
  int64_t UnhealthyTimeThresholdSecs = 0;
  std::vector<int32_t> AdditionalPorts;

  // The enumerator name of Name ("quelby").
  std::string NameText() const;
  void UpdateServiceIdentity();
  std::string KubeServiceName() const;
  std::string KubeNamespace() const;

  // Health, flag and status checks (service_checks.cc) and the proxy VM's
  // status (proxy_vm.cc).
  Error CheckHealthz(const std::string& ip) const;
  std::pair<bool, Error> IsBooleanGflagSetToTrue(const std::string& flagname, const std::string& ip) const;
  void ExtendHealthzDeadline();
  bool HasHealthzDeadlineElapsed() const;
  std::pair<std::vector<int64_t>, Error> Status() const;
  std::pair<std::vector<int64_t>, Error> VMServiceStatus() const;
};
using ServicePtr = std::shared_ptr<Service>;

ServicePtr NewService(ServiceName name, int32_t port, std::string execName, ServiceType serviceType,
                      ServiceLanguage language, bool canHaveGflags, bool alwaysRunning, bool adminStoppable,
                      bool adminRestartable, std::vector<ServiceName> dependsOnServices, bool usesDataDisk,
                      std::vector<std::string> masterLockNames, WaitForInitializationFunc waitForInitFunc,
                      int32_t expectedNumberOfProcesses, bool doServiceWatch);

// The catalogue state; one instance per process, empty until the build.
struct Catalogue {
  std::vector<ServicePtr> KAllServices;
  std::vector<ServicePtr> KVMTypeServices;
  std::map<ServiceName, ServicePtr> KServiceName2ServiceMap;
  std::map<ServiceType, std::vector<ServicePtr>> KServiceType2ServiceListMap;
  std::set<std::string> KVMServiceListMap;
  std::string KScriptsDir;
  bool KSupportAllServices = false;
};
Catalogue& Services();

// What the build takes from the proxy-VM and health-check code. Each is
// optional: an unset one is skipped (no upgrade, an empty VM list, no wait
// function in the entries).
struct ServiceHandlerHooks {
  std::function<Error(const util::utils::SystemContext&)> ServiceHandlerChackAndUpgradeProxyVM;
  std::function<std::set<std::string>(const std::string& execListPath)> getVMServiceList;
  WaitForInitializationFunc waitForLocalhostInitFunc;
  WaitForInitializationFunc defaultWaitForInitFunc;
};
ServiceHandlerHooks& Hooks();

// Node files the build reads; settings so tests use a temp root.
struct CatalogueFiles {
  std::string scripts_dir = "/home/tarvex/software/sprall/bin";
  std::string vm_exec_list = "/home_tarvex_data/proxy_vm/exec_list.conf";
  // Used when the node configuration names no cluster-id file.
  std::string cluster_id_file = "/home/tarvex/data/cluster_id.json";
  // The cluster-id file of platform rule 4 (always this path).
  std::string platform_cluster_id_file = "/home/tarvex/data/cluster_id.json";
  std::string system_service_json = "/home/tarvex/data/pellix/system_service.json";
  std::string system_service_vec = "/home/tarvex/data/pellix/system_service_vec_proto";
};
CatalogueFiles& Files();

// Builds the catalogue from the process's node configuration.
void ServiceHandlerInitServices();
// Builds it from the given node configuration (the same steps).
void ServiceHandlerInitServicesFrom(const tarvex::configs::NodeConfigProto& nodeConfig);
std::vector<ServicePtr> appendIfSupported(std::vector<ServicePtr> list, const ServicePtr& entry);

// Administrator rules.
Error ValidateServiceName(const std::string& nameStr);
std::pair<ServiceName, Error> BestEffortConvertStringToServiceName(const std::string& serviceNameStr);
ServicePtr findServiceOrPanic(ServiceName serviceName);
bool CanAdminStopService(const std::string& serviceNameStr);
bool CanAdminRestartService(const std::string& serviceNameStr);
bool IsCPlusPlusService(const std::string& serviceNameStr);

// System services on the apps infrastructure.
bool CanSystemServicesBeEnabledOnRindle();
void FillSystemServicesList();
Error FillSystemServicesVec();
void UpdateAllSystemServiceFields();
void UpdateSystemServiceFieldForService(ServiceName serviceName, bool runAsApp);
void updateRindleAsDependency(Service& entry, bool runAsApp);
const tarvex::configs::SystemServiceProtoVec& systemServicesList();
std::vector<ServiceName>& systemServicesVec();

// The service-management flags; once (later calls do nothing).
void RegisterServiceFlags();

}  // namespace pellix::server::service

#endif  // PELLIX_SERVER_SERVICE_SERVICE_H_
