#include "quelby/restApi/v2/urlparams/operations/binders.h"

#include <cerrno>
#include <cstdlib>

#include "util/record/json.h"

namespace quelby::restApi::v2::urlparams::operations {

namespace {

const char* PlaceName(Place p) {
  switch (p) {
    case Place::kHeader: return "header";
    case Place::kQuery: return "query";
    case Place::kPath: return "path";
    case Place::kBody: return "body";
  }
  return "";
}

// Base 10, an optional sign and digits only; out-of-range fails. *v is what
// the conversion yields even on failure: 0, or the bound passed.
bool ParseInt64(const std::string& s, int64_t* v) {
  *v = 0;
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  errno = 0;
  long long n = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    *v = neg ? INT64_MIN : INT64_MAX;
    return false;
  }
  *v = n;
  return true;
}

bool ParseBool(const std::string& s) {
  static const char* const kTrue[] = {"true", "1", "yes", "ok", "y", "on", "selected", "checked", "t", "enabled"};
  std::string low = s;
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* t : kTrue)
    if (low == t) return true;
  return false;
}

std::vector<std::string> SplitList(const std::string& value) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(',', start);
    std::string piece = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t b = piece.find_first_not_of(" \t\r\n\v\f");
    if (b != std::string::npos) {
      size_t e = piece.find_last_not_of(" \t\r\n\v\f");
      items.push_back(piece.substr(b, e - b + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// The extent of the first JSON value of the text (as a stream decoder reads
// one value); empty when the text holds only white space.
std::string FirstJsonValue(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return "";
  size_t start = i;
  char c = text[i];
  if (c == '{' || c == '[') {
    int depth = 0;
    bool in_str = false;
    for (; i < text.size(); ++i) {
      char d = text[i];
      if (in_str) {
        if (d == '\\') ++i;
        else if (d == '"') in_str = false;
        continue;
      }
      if (d == '"') in_str = true;
      else if (d == '{' || d == '[') ++depth;
      else if (d == '}' || d == ']') {
        if (--depth == 0) return text.substr(start, i + 1 - start);
      }
    }
    return text.substr(start);  // truncated: the decoder reports it
  }
  if (c == '"') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\\') ++i;
      else if (text[i] == '"') return text.substr(start, i + 1 - start);
    }
    return text.substr(start);
  }
  size_t end = text.find_first_of(" \t\r\n,]}{[\"", i);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class Binder {
 public:
  Binder(const Request& req, const Route& route) : req_(req), route_(route) {}

  void Bind(const ParamDef& d, void* rec) {
    std::vector<std::string> raw;
    bool present = false;
    switch (d.place) {
      case Place::kHeader:
        raw = req_.HeaderValues(d.key);
        present = !raw.empty();
        break;
      case Place::kQuery: {
        if (!query_) query_ = ParseQuery(req_.raw_query);
        auto it = query_->find(d.key);
        if (it != query_->end()) {
          raw = it->second;
          present = true;
        }
        break;
      }
      case Place::kPath: {
        auto it = route_.path.find(d.key);
        if (it != route_.path.end()) {
          raw = {it->second};
          present = true;
        }
        break;
      }
      case Place::kBody: return Body(d, rec);
    }
    (void)present;
    const std::string value = raw.empty() ? std::string() : raw.back();
    const std::string place = PlaceName(d.place);
    void* f = d.field(rec);
    switch (d.kind) {
      case ParamKind::kOptText:
        if (!value.empty()) *static_cast<std::optional<std::string>*>(f) = value;
        return;
      case ParamKind::kOptTextEnum: {
        if (value.empty()) return;
        *static_cast<std::optional<std::string>*>(f) = value;
        for (const std::string& v : *d.values)
          if (v == value) return;
        return Add(record::EnumError(d.key, place, value, *d.values));
      }
      case ParamKind::kReqText:
        if (value.empty()) return Add(record::RequiredError(d.key, place));
        *static_cast<std::string*>(f) = value;
        return;
      case ParamKind::kPathText: *static_cast<std::string*>(f) = value; return;
      case ParamKind::kOptInt: {
        if (value.empty()) return;
        int64_t n;
        if (!ParseInt64(value, &n)) return Add(record::InvalidTypeError(d.key, place, "int64", value));
        *static_cast<std::optional<int64_t>*>(f) = n;
        return;
      }
      case ParamKind::kPathInt: {
        int64_t n;
        if (!ParseInt64(value, &n)) return Add(record::InvalidTypeError(d.key, place, "int64", value));
        *static_cast<int64_t*>(f) = n;
        return;
      }
      case ParamKind::kOptBool:
        if (!value.empty()) *static_cast<std::optional<bool>*>(f) = ParseBool(value);
        return;
      case ParamKind::kReqBool:
        if (value.empty()) return Add(record::RequiredError(d.key, place));
        *static_cast<bool*>(f) = ParseBool(value);
        return;
      case ParamKind::kTextList:
      case ParamKind::kHostList:
      case ParamKind::kEnumList:
      case ParamKind::kIntList: return List(d, place, value, f);
      case ParamKind::kBody: return;
    }
  }

  std::optional<record::ValidationError> Result() {
    if (errors_.empty()) return std::nullopt;
    return record::CompositeError(std::move(errors_));
  }

 private:
  void Add(record::ValidationError e) { errors_.push_back(std::move(e)); }

  void List(const ParamDef& d, const std::string& place, const std::string& value, void* f) {
    std::vector<std::string> items = SplitList(value);
    if (items.empty()) return;
    std::vector<int64_t> ints;
    for (size_t i = 0; i < items.size(); ++i) {
      std::string name = std::string(d.key) + "." + std::to_string(i);
      const std::string& item = items[i];
      switch (d.kind) {
        case ParamKind::kHostList:
          if (!record::MatchesPattern(kHostNamePattern, item))
            return Add(record::PatternError(name, place, kHostNamePattern));
          break;
        case ParamKind::kEnumList: {
          bool ok = false;
          for (const std::string& v : *d.values) ok = ok || v == item;
          if (!ok) return Add(record::EnumError(name, place, item, *d.values));
          break;
        }
        case ParamKind::kIntList: {
          int64_t n;
          if (!ParseInt64(item, &n)) {
            // The error carries the number the conversion gave, not the text.
            record::ValidationError e = record::InvalidTypeError(name, place, "int64", std::to_string(n));
            e.message = name + " in " + place + " must be of type int64";
            return Add(std::move(e));
          }
          ints.push_back(n);
          break;
        }
        default: break;
      }
    }
    if (d.kind == ParamKind::kIntList)
      *static_cast<std::vector<int64_t>*>(f) = std::move(ints);
    else
      *static_cast<std::vector<std::string>*>(f) = std::move(items);
  }

  void Body(const ParamDef& d, void* rec) {
    if (req_.transfer_encodings.empty() && req_.content_length <= 0) return Add(record::RequiredError("body", "body"));
    struct Closer {
      const Request& r;
      ~Closer() {
        if (r.close_body) r.close_body();
      }
    } closer{req_};
    std::string first = FirstJsonValue(req_.body);
    if (first.empty()) return Add(record::RequiredError("body", "body"));
    models::UpdateActiveDirectoryRequest body;
    std::string err;
    if (!record::FromJson(first, &body, &err)) return Add(record::ParseError("body", "body", "", err));
    if (auto e = record::Validate(body, route_.formats)) Add(std::move(*e));
    if (errors_.empty()) *static_cast<std::optional<models::UpdateActiveDirectoryRequest>*>(d.field(rec)) = std::move(body);
  }

  const Request& req_;
  const Route& route_;
  std::optional<std::map<std::string, std::vector<std::string>>> query_;
  std::vector<record::ValidationError> errors_;
};

}  // namespace

const char* const kHostNamePattern =
    "^([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9_\\-]{0,61}[a-zA-Z0-9])(\\.([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9_\\-]{0,61}"
    "[a-zA-Z0-9]))*$";

const std::vector<std::string>& AuditActions() {
  static const auto* v = new std::vector<std::string>{
      "Login", "Logout", "Create", "Modify", "Delete", "Activate", "Deactivate", "Pause", "Resume", "RunNow",
      "Clone", "Recover", "Cancel", "Register", "Unregister", "Update", "Refresh", "Upgrade", "Upload",
      "Download", "Rename", "Accept", "Mark", "Close", "Join", "DisJoin", "Overwrite", "MarkRemoval",
      "VuzuvAziz", "Assign", "Unassign", "NotificationRule", "ScheduleReport", "Install", "Uninstall", "Stop",
      "Start", "Restart", "RunDiagnostics", "Apply", "Revert", "Import", "Validate", "ClusterExpand", "Fetch",
      "Search", "PrepareFailover", "Failover", "PrepareFailback", "Failback", "Teardown", "RetryReplication",
      "ManualSync", "Protect", "RetryExecution", "Add", "Schedule", "Publish"};
  return *v;
}

const std::vector<std::string>& AuditEntityTypes() {
  static const auto* v = new std::vector<std::string>{
      "ClusterPartition", "StorageDomain", "View", "Share", "Node", "Disk", "Cluster", "Vlan", "User", "ApiKey",
      "Chassis", "SslCertificate", "ProtectionGroup", "Source", "RecoveryTask", "SmtpServer", "EncryptionKey",
      "ProtectionPolicy", "Alert", "Resolution", "AlertNotificationRule", "Vault", "RemoteCluster",
      "ActiveDirectory", "KerberosProvider", "Ldap", "AntivirusServiceGroup", "InfectedFile",
      "PreferredDomainController", "Group", "Role", "ProtectionRun", "SearchJob", "PhysicalAgent", "CloneTask",
      "CloneRefreshTask", "Network", "Interface", "NetworkInerfaceGroup", "Scheduler", "ProxyServer",
      "StaticRoute", "Ip", "Qos", "KmsConfiguration", "VuzuvAziz", "Tenant", "IdpConfiguration", "App",
      "LanthorEvent", "Object", "ClusterServices", "AccessToken", "SnmpConfig", "IoTier", "ServiceFlag",
      "SupportServer", "Csr", "Keystone", "SwiftRoles", "Tags", "Nis", "Snapshot", "HybridExtender",
      "DataTieringAnalysisGroup", "DataTieringDowntierTask", "DataTieringUptierTask", "TrustedCA",
      "AMQPTargetConfiguration", "Patch", "Hotfix", "NisNetgroup", "QuorumGroup", "QuorumApplication",
      "TrevanConnection", "TrevanConnector", "HostMapping", "FirewallSetting"};
  return *v;
}

const std::vector<std::string>& ServiceNames() {
  static const auto* v = new std::vector<std::string>{"quelby"};
  return *v;
}

std::optional<record::ValidationError> BindParams(const ParamDef* defs, size_t n, void* rec, const Request& req,
                                                  const Route& route) {
  Binder b(req, route);
  for (size_t i = 0; i < n; ++i) b.Bind(defs[i], rec);
  return b.Result();
}

#define FIELD(R, F) [](void* r) -> void* { return &static_cast<R*>(r)->F; }
#define COMMON_HEADER(R) {"accessClusterId", Place::kHeader, ParamKind::kOptInt, FIELD(R, AccessClusterID)}
#define REGION(R) {"regionId", Place::kHeader, ParamKind::kOptText, FIELD(R, RegionID)}
#define BIND(R)                                                                       \
  std::optional<record::ValidationError> R::BindRequest(const Request& req, const Route& route) { \
    HTTPRequest = &req;                                                               \
    return BindParams(k##R, std::size(k##R), this, req, route);                       \
  }

namespace {

const ParamDef kGetActiveDirectoryParams[] = {
    COMMON_HEADER(GetActiveDirectoryParams),
    {"domainNames", Place::kQuery, ParamKind::kHostList, FIELD(GetActiveDirectoryParams, DomainNames)},
    {"ids", Place::kQuery, ParamKind::kIntList, FIELD(GetActiveDirectoryParams, Ids)},
    {"includeTenants", Place::kQuery, ParamKind::kOptBool, FIELD(GetActiveDirectoryParams, IncludeTenants)},
    REGION(GetActiveDirectoryParams),
    {"tenantIds", Place::kQuery, ParamKind::kTextList, FIELD(GetActiveDirectoryParams, TenantIds)},
};
const ParamDef kTriggerTrustedDomainsDiscoveryParams[] = {
    COMMON_HEADER(TriggerTrustedDomainsDiscoveryParams),
    {"domainName", Place::kQuery, ParamKind::kReqText, FIELD(TriggerTrustedDomainsDiscoveryParams, DomainName)},
    {"rediscover", Place::kQuery, ParamKind::kReqBool, FIELD(TriggerTrustedDomainsDiscoveryParams, Rediscover)},
    REGION(TriggerTrustedDomainsDiscoveryParams),
};
const ParamDef kUpdateActiveDirectoryParams[] = {
    COMMON_HEADER(UpdateActiveDirectoryParams),
    {"body", Place::kBody, ParamKind::kBody, FIELD(UpdateActiveDirectoryParams, Body)},
    {"id", Place::kPath, ParamKind::kPathInt, FIELD(UpdateActiveDirectoryParams, ID)},
    REGION(UpdateActiveDirectoryParams),
};
const ParamDef kGetAuditLogsParams[] = {
    COMMON_HEADER(GetAuditLogsParams),
    {"actions", Place::kQuery, ParamKind::kEnumList, FIELD(GetAuditLogsParams, Actions), &AuditActions()},
    {"count", Place::kQuery, ParamKind::kOptInt, FIELD(GetAuditLogsParams, Count)},
    {"domains", Place::kQuery, ParamKind::kTextList, FIELD(GetAuditLogsParams, Domains)},
    {"endTimeUsecs", Place::kQuery, ParamKind::kOptInt, FIELD(GetAuditLogsParams, EndTimeUsecs)},
    {"entityTypes", Place::kQuery, ParamKind::kEnumList, FIELD(GetAuditLogsParams, EntityTypes), &AuditEntityTypes()},
    {"includeTenants", Place::kQuery, ParamKind::kOptBool, FIELD(GetAuditLogsParams, IncludeTenants)},
    REGION(GetAuditLogsParams),
    {"searchString", Place::kQuery, ParamKind::kOptText, FIELD(GetAuditLogsParams, SearchString)},
    {"startIndex", Place::kQuery, ParamKind::kOptInt, FIELD(GetAuditLogsParams, StartIndex)},
    {"startTimeUsecs", Place::kQuery, ParamKind::kOptInt, FIELD(GetAuditLogsParams, StartTimeUsecs)},
    {"tenantIds", Place::kQuery, ParamKind::kTextList, FIELD(GetAuditLogsParams, TenantIds)},
    {"usernames", Place::kQuery, ParamKind::kTextList, FIELD(GetAuditLogsParams, Usernames)},
};
const ParamDef kDeleteCsrParams[] = {
    COMMON_HEADER(DeleteCsrParams),
    {"id", Place::kPath, ParamKind::kPathText, FIELD(DeleteCsrParams, ID)},
    REGION(DeleteCsrParams),
};
const ParamDef kGetCsrListParams[] = {
    COMMON_HEADER(GetCsrListParams),
    {"ids", Place::kQuery, ParamKind::kTextList, FIELD(GetCsrListParams, Ids)},
    REGION(GetCsrListParams),
    {"serviceName", Place::kQuery, ParamKind::kOptTextEnum, FIELD(GetCsrListParams, ServiceName), &ServiceNames()},
};
const ParamDef kListTrustedCasParams[] = {
    COMMON_HEADER(ListTrustedCasParams),
    {"ids", Place::kQuery, ParamKind::kTextList, FIELD(ListTrustedCasParams, Ids)},
    {"names", Place::kQuery, ParamKind::kTextList, FIELD(ListTrustedCasParams, Names)},
    REGION(ListTrustedCasParams),
};
const ParamDef kUnregisterTrustedCaParams[] = {
    COMMON_HEADER(UnregisterTrustedCaParams),
    {"id", Place::kPath, ParamKind::kPathText, FIELD(UnregisterTrustedCaParams, ID)},
    REGION(UnregisterTrustedCaParams),
};
const ParamDef kValidateTrustedCaByIDParams[] = {
    COMMON_HEADER(ValidateTrustedCaByIDParams),
    {"id", Place::kPath, ParamKind::kPathText, FIELD(ValidateTrustedCaByIDParams, ID)},
    REGION(ValidateTrustedCaByIDParams),
};
const ParamDef kDeleteVyxConnectorConfigParams[] = {
    COMMON_HEADER(DeleteVyxConnectorConfigParams),
    {"id", Place::kPath, ParamKind::kPathInt, FIELD(DeleteVyxConnectorConfigParams, ID)},
    REGION(DeleteVyxConnectorConfigParams),
};
const ParamDef kGetVyxConnectorConfigRawParams[] = {
    COMMON_HEADER(GetVyxConnectorConfigRawParams),
    {"filterIndexConfig", Place::kQuery, ParamKind::kOptBool, FIELD(GetVyxConnectorConfigRawParams, FilterIndexConfig)},
    {"id", Place::kQuery, ParamKind::kOptInt, FIELD(GetVyxConnectorConfigRawParams, ID)},
    REGION(GetVyxConnectorConfigRawParams),
};
const ParamDef kDeleteSessionParams[] = {
    COMMON_HEADER(DeleteSessionParams),
    REGION(DeleteSessionParams),
    {"sid", Place::kQuery, ParamKind::kOptText, FIELD(DeleteSessionParams, Sid)},
};

}  // namespace

BIND(GetActiveDirectoryParams)
BIND(TriggerTrustedDomainsDiscoveryParams)
BIND(UpdateActiveDirectoryParams)
BIND(GetAuditLogsParams)
BIND(DeleteCsrParams)
BIND(GetCsrListParams)
BIND(ListTrustedCasParams)
BIND(UnregisterTrustedCaParams)
BIND(ValidateTrustedCaByIDParams)
BIND(DeleteVyxConnectorConfigParams)
BIND(GetVyxConnectorConfigRawParams)
BIND(DeleteSessionParams)

}  // namespace quelby::restApi::v2::urlparams::operations
