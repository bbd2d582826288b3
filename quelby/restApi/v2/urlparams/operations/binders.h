// Request parameter records of the REST v2 operations (the server half of
// their definitions). Each record's parameters are one table (key, place,
// kind, constraint) that one BindRequest walks: every parameter is tried, in
// ascending key order, and all failures come back in one composite error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/restApi/v2/urlparams/operations/request.h"
#include "util/record/validate.h"

namespace quelby::restApi::v2::urlparams::operations {

enum class Place { kHeader, kQuery, kPath, kBody };

enum class ParamKind {
  kOptText,      // optional text
  kOptTextEnum,  // optional text compared with the allowed values
  kReqText,      // required text (query): empty or missing is an error
  kPathText,     // path text, taken unchanged
  kOptInt,       // optional 64-bit integer
  kPathInt,      // required 64-bit integer in the path
  kOptBool,      // optional boolean
  kReqBool,      // required boolean (query)
  kTextList,     // comma-separated texts, no constraint
  kHostList,     // comma-separated host names
  kEnumList,     // comma-separated texts from the allowed values
  kIntList,      // comma-separated 64-bit integers
  kBody,         // the UpdateActiveDirectoryRequest body
};

struct ParamDef {
  const char* key;
  Place place;
  ParamKind kind;
  void* (*field)(void* rec);
  const std::vector<std::string>* values = nullptr;  // enumerations
};

// Binds the parameters of the table into the record.
std::optional<record::ValidationError> BindParams(const ParamDef* defs, size_t n, void* rec, const Request& req,
                                                  const Route& route);

// The allowed values of the enumerated parameters and the host-name pattern.
const std::vector<std::string>& AuditActions();
const std::vector<std::string>& AuditEntityTypes();
const std::vector<std::string>& ServiceNames();
extern const char* const kHostNamePattern;

#define QUELBY_PARAMS_RECORD                                                                   \
  const Request* HTTPRequest = nullptr;                                                          \
  std::optional<record::ValidationError> BindRequest(const Request& req, const Route& route);

// active_directory
struct GetActiveDirectoryParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::vector<std::string> DomainNames;
  std::vector<int64_t> Ids;
  std::optional<bool> IncludeTenants;
  std::optional<std::string> RegionID;
  std::vector<std::string> TenantIds;
};

struct TriggerTrustedDomainsDiscoveryParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::string DomainName;
  bool Rediscover = false;
  std::optional<std::string> RegionID;
};

struct UpdateActiveDirectoryParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::optional<models::UpdateActiveDirectoryRequest> Body;
  int64_t ID = 0;
  std::optional<std::string> RegionID;
};

// audit_log
struct GetAuditLogsParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::vector<std::string> Actions;
  std::optional<int64_t> Count;
  std::vector<std::string> Domains;
  std::optional<int64_t> EndTimeUsecs;
  std::vector<std::string> EntityTypes;
  std::optional<bool> IncludeTenants;
  std::optional<std::string> RegionID;
  std::optional<std::string> SearchString;
  std::optional<int64_t> StartIndex;
  std::optional<int64_t> StartTimeUsecs;
  std::vector<std::string> TenantIds;
  std::vector<std::string> Usernames;
};

// security
struct DeleteCsrParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::string ID;
  std::optional<std::string> RegionID;
};

struct GetCsrListParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::vector<std::string> Ids;
  std::optional<std::string> RegionID;
  std::optional<std::string> ServiceName;
};

struct ListTrustedCasParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::vector<std::string> Ids;
  std::vector<std::string> Names;
  std::optional<std::string> RegionID;
};

struct UnregisterTrustedCaParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::string ID;
  std::optional<std::string> RegionID;
};

struct ValidateTrustedCaByIDParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::string ID;
  std::optional<std::string> RegionID;
};

// vyx_connector_config
struct DeleteVyxConnectorConfigParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  int64_t ID = 0;
  std::optional<std::string> RegionID;
};

struct GetVyxConnectorConfigRawParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::optional<bool> FilterIndexConfig;
  std::optional<int64_t> ID;
  std::optional<std::string> RegionID;
};

// user
struct DeleteSessionParams {
  QUELBY_PARAMS_RECORD
  std::optional<int64_t> AccessClusterID;
  std::optional<std::string> RegionID;
  std::optional<std::string> Sid;
};

#undef QUELBY_PARAMS_RECORD

}  // namespace quelby::restApi::v2::urlparams::operations
