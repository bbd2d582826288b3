#include <algorithm>
#include <set>

#include "glog/glog.h"
#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "util/utils/file_util.h"
#include "util/proto/json.h"

namespace pellix::server::service {

namespace {

using SN = tarvex::configs::ClusterConfigProto_Bulletin;

tarvex::configs::SystemServiceProtoVec& List() {
  static auto* l = new tarvex::configs::SystemServiceProtoVec();
  return *l;
}

// The switch file as JSON, by the schema's JSON keys, without field checks.
Error ReadJson(const std::string& path, google::protobuf::Message* m) {
  auto [data, err] = util::utils::ReadFile(path);
  if (err) return Error::New("Could not read file " + path + "\n");
  if (Error e = util::proto::UnmarshalJson(data, m)) {
    return Error::New("Error while unmarshalling package contents " + e.Message() + "\n");
  }
  return {};
}

}  // namespace

const tarvex::configs::SystemServiceProtoVec& systemServicesList() { return List(); }

std::vector<ServiceName>& systemServicesVec() {
  static auto* v = new std::vector<ServiceName>();
  return *v;
}

void FillSystemServicesList() {
  List() = tarvex::configs::SystemServiceProtoVec();
  const std::string& path = Files().system_service_json;
  if (util::utils::FileExists(path)) {
    if (Error err = ReadJson(path, &List())) {
      glog::Error("Unable to read system services from json file. Err: ", err.Message());
    }
  } else {
    glog::V(2).Info("System Services Json not found");
  }
}

bool CanSystemServicesBeEnabledOnRindle() {
  FillSystemServicesList();
  if (pellix::server::utils::FLAG_DisableIpv4Forward()) return false;
  return List().system_service_enabled();
}

Error FillSystemServicesVec() {
  const std::string& path = Files().system_service_vec;
  if (!util::utils::FileExists(path)) return Error::New("system_services_vec_proto not found at " + path);
  tarvex::configs::SystemServiceProtoVec vec;
  if (Error err = util::utils::ReadProtoFromTextFile(&vec, path)) {
    return Error::New("Unable to read system services vec file. Error: " + err.Message());
  }
  for (const auto& s : vec.system_services()) {
    auto [name, err] = BestEffortConvertStringToServiceName(s.service_name());
    if (!err) systemServicesVec().push_back(name);
  }
  return {};
}

void UpdateAllSystemServiceFields() {
  std::set<ServiceName> names(systemServicesVec().begin(), systemServicesVec().end());
  for (const ServicePtr& s : Services().KAllServices) {
    if (names.count(s->Name)) UpdateSystemServiceFieldForService(s->Name, true);
  }
}

void UpdateSystemServiceFieldForService(ServiceName serviceName, bool runAsApp) {
  ServicePtr s = findServiceOrPanic(serviceName);
  s->RunAsApp = runAsApp;
  s->ScriptName = s->NameText() + (runAsApp ? "_system_service.sh" : ".sh");
  updateRindleAsDependency(*s, runAsApp);
  Services().KServiceName2ServiceMap[s->Name] = s;
}

void updateRindleAsDependency(Service& entry, bool runAsApp) {
  auto& deps = entry.DependsOnServices;
  auto it = std::find(deps.begin(), deps.end(), SN::rindle);
  if (runAsApp) {
    if (it == deps.end()) deps.push_back(SN::rindle);
  } else {
    deps.erase(std::remove(deps.begin(), deps.end(), SN::rindle), deps.end());
  }
}

}  // namespace pellix::server::service
