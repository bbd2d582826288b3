// Decoding of node-agent request records from the body of an HTTP request
// the node agent received.
#pragma once

#include <string_view>
#include <type_traits>

#include "util/errors/error.h"
#include "util/record/record.h"

namespace pellix::server::common {

// Decodes the first JSON value of body into the record by the bodies'
// decoding rules (keys without regard to case, unknown keys ignored, absent
// keys and null scalars leave fields as they are). Whatever follows that value
// is not examined. An empty body fails with "EOF", one that ends inside the
// value with "unexpected EOF"; syntax errors and type mismatches read as the
// JSON decoder words them. A body holding only null succeeds and changes
// nothing.
util::errors::Error UnmarshalHttpBody(std::string_view body, const record::TypeInfo& type, void* rec);

// The request records that decode themselves from an HTTP request.
template <class T>
struct UnmarshalsHttp : std::false_type {};

#define PELLIX_COMMON_HTTP_REQUESTS(X)                                                                   \
  X(BondCreateReq) X(BondUpdateReq) X(BondDeleteReq) X(NodeBringupNetworkReq) X(CloudClusterCreateReq)  \
  X(CloudClusterAddNodesReq) X(ServiceIdentityEnableReq) X(ServiceIdentityDisabledPortsReq)            \
  X(ClusterUpgradeChecksListReq) X(ClusterUpgradeChecksReq) X(ClusterUpgradeChecksResultsReq)           \
  X(ClusterBringupReq) X(ClusterExpandReq) X(ClusterDestroyReq) X(ClusterStartReq) X(ClusterStopReq)   \
  X(ClusterRestartReq) X(ClusterUpgradeReq) X(NodeUpgradeReq) X(UploadPackageReq)                       \
  X(ClusterDeletePackagesReq) X(NodeDeletePackagesReq) X(NodeCreateCsrReq) X(ClusterToggleProtorpcEncReq) \
  X(ClusterConfigUpdateReq) X(NodeImportSignedCsrReq) X(ClusterUpdateHardwareEncryptionReq)            \
  X(CustomPackageReq) X(UpdatePackageReq) X(YumRepoAddReq) X(YumRepoEnableReq) X(YumRepoRemoveReq)      \
  X(CustomBaseOSEnableReq) X(YumRepoSetOptionReq) X(ClusterCreateSnapshotReq)                           \
  X(ClusterRestoreSnapshotReq) X(FirewallUpdateReq) X(HostnameUpdateReq) X(ClusterUploadHostsFileReq)   \
  X(UpdateIpmiUserReq) X(ClusterUpdateIpmiUsersReq) X(UpdateIpmiLanInfoReq)                             \
  X(ClusterUpdateIpmiLanInfoReq) X(ResetIpmiBmcReq) X(SetIpmiNodePowerReq) X(QosUpdateReq)              \
  X(UpdateSecureShell) X(UpdateSplitKeyHostAccess) X(SplitKeyTokenReq)

#define PELLIX_COMMON_DECLARE_HTTP_REQUEST(R) \
  struct R;                                   \
  template <>                                 \
  struct UnmarshalsHttp<R> : std::true_type {};
PELLIX_COMMON_HTTP_REQUESTS(PELLIX_COMMON_DECLARE_HTTP_REQUEST)
#undef PELLIX_COMMON_DECLARE_HTTP_REQUEST

// The record fills itself from an HTTP request body (see UnmarshalHttpBody).
// Only the request records above have it.
template <class T>
util::errors::Error UnmarshalHttp(std::string_view body, T* rec) {
  static_assert(UnmarshalsHttp<T>::value, "this record does not decode itself from an HTTP request");
  return UnmarshalHttpBody(body, *record::TypeOf<T>(), rec);
}

// Any request type with a body member (an HTTP server's request).
template <class Request, class T, class = decltype(std::declval<const Request&>().body)>
util::errors::Error UnmarshalHttp(const Request& request, T* rec) {
  return UnmarshalHttp(std::string_view(request.body), rec);
}

}  // namespace pellix::server::common
