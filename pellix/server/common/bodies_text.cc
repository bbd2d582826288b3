// Text forms of the node-agent bodies that print or log themselves.
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "util/record/text.h"

namespace pellix::server::common {

namespace {

// Stands for the one-time password of a destroy request.
constexpr char kMaskedTotp[] = "****";

}  // namespace

// Values fill the verbs by position, so a field added to the format needs its value at the same
// place in the list. The node list is passed through record::V to suit %v.
std::string CloudClusterCreateRespText(const CloudClusterCreateResp& v) {
  return record::GoSprintf("<ClusterId: %d, IncarnationId: %d, SoftwareVersion: %s, NodeStatus: %v>",
                           {v.ClusterId, v.IncarnationId, v.ClusterSwVersion, record::V(v.CloudNodeJoinClusterRespList)});
}

// Same layout as the create response plus the cluster's name. The list printed as NodeStatus is
// NodeBringupRespList here.
std::string ClusterBringupRespText(const ClusterBringupResp& v) {
  return record::GoSprintf("<ClusterId: %d, IncarnationId: %d, Name: %s SoftwareVersion: %s, NodeStatus: %v>",
                           {v.ClusterId, v.IncarnationId, v.ClusterName, v.ClusterSwVersion,
                            record::V(v.NodeBringupRespList)});
}

std::string VirtualRoboClusterCreateRespText(const VirtualRoboClusterCreateResp& v) {
  return record::GoSprintf("<ClusterId: %d, IncarnationId: %d>", {v.ClusterId, v.IncarnationId});
}

// The TOTP slot gets the fixed mask whatever the request holds, even when no password was given,
// so the text shows neither the password nor its absence. Keep v's own password out of this list,
// because the text may be logged.
std::string ClusterDestroyReqText(const ClusterDestroyReq& v) {
  return record::GoSprintf("<ClusterId: %d, Force: %t, TOTP: %s, EnableDataReuse: %t >",
                           {v.ClusterId, v.Force, kMaskedTotp, v.EnableDataReuse});
}

std::string ClusterDestroyRespText(const ClusterDestroyResp& v) {
  return record::GoSprintf("<NodeStatus: %v>", {record::V(v.NodeStatus)});
}

// The message is the whole text, without the angle brackets of the cluster bodies; an empty
// message gives an empty string.
std::string NodeBringupNetworkRespText(const NodeBringupNetworkResp& v) { return v.Message; }

std::string YumRepoAddRespText(const YumRepoAddResp& v) { return v.Message; }
std::string YumRepoEnableRespText(const YumRepoEnableResp& v) { return v.Message; }
std::string YumRepoRemoveRespText(const YumRepoRemoveResp& v) { return v.Message; }
std::string YumRepoSetOptionRespText(const YumRepoSetOptionResp& v) { return v.Message; }

}  // namespace pellix::server::common
