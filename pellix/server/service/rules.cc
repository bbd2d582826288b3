/*
 * Decides whether a text names a service and what an administrator may do with that service. Texts
 * go through the generated enum parser, and the rule functions then look the result up in the
 * shared catalogue map, which has to be built first. A valid name may have no entry; the rules
 * then answer false, except for restarting "os".
 */
#include <cctype>

#include "glog/glog.h"
#include "pellix/server/service/service.h"

namespace pellix::server::service {

namespace {

// Matches the exact, case-sensitive name; out is meaningful only when this returns true.
bool ParseName(const std::string& text, ServiceName* out) {
  return tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Parse(text, out);
}

// The entry of a name text; null (and a log line) when it has none.
ServicePtr EntryOf(const std::string& serviceNameStr) {
  auto [name, err] = BestEffortConvertStringToServiceName(serviceNameStr);
  (void)err;
  auto& m = Services().KServiceName2ServiceMap;
  auto it = m.find(name);
  if (it == m.end()) {
    glog::Warning("Invalid service ", serviceNameStr + " specified.");
    return nullptr;
  }
  return it->second;
}

}  // namespace

Error ValidateServiceName(const std::string& nameStr) {
  ServiceName v;
  if (ParseName(nameStr, &v)) return {};
  return Error::New("Invalid service name " + nameStr + " specified.\n");
}

std::pair<ServiceName, Error> BestEffortConvertStringToServiceName(const std::string& serviceNameStr) {
  std::string lowered = serviceNameStr;
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ServiceName v;
  if (ParseName(lowered, &v)) return {v, {}};
  return {tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_invalid,
          Error::New("Invalid service name " + lowered + "\n")};
}

ServicePtr findServiceOrPanic(ServiceName serviceName) {
  auto& m = Services().KServiceName2ServiceMap;
  auto it = m.find(serviceName);
  if (it == m.end()) {
    // Fatal ends the program, so the end iterator is not dereferenced below.
    glog::Fatal("Invalid service ",
                tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Name(serviceName) + " specified.");
  }
  return it->second;
}

bool CanAdminStopService(const std::string& serviceNameStr) {
  ServicePtr s = EntryOf(serviceNameStr);
  // Init and daemon services are refused whatever their own flag says.
  if (!s || s->Type == KTypeInit || s->Type == KTypeDaemon) return false;
  return s->CanAdminStop;
}

bool CanAdminRestartService(const std::string& serviceNameStr) {
  // Answered before the lookup because "os" has no catalogue entry.
  if (serviceNameStr == "os") return true;
  ServicePtr s = EntryOf(serviceNameStr);
  if (!s || s->Type == KTypeInit || s->Type == KTypeDaemon) return false;
  return s->CanAdminRestart;
}

bool IsCPlusPlusService(const std::string& serviceNameStr) {
  ServicePtr s = EntryOf(serviceNameStr);
  return s && s->Language == KLanguageCPlusPlus;
}

}  // namespace pellix::server::service
