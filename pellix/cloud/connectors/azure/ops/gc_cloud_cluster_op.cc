#include "pellix/cloud/connectors/azure/ops/gc_cloud_cluster_op.h"

#include <glog/logging.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

GCCloudClusterOp::GCCloudClusterOp(Params params)
    : ClusterOpBase(params.base), azure_resource_groups_(std::move(params.azure_resource_groups)) {}

void GCCloudClusterOp::StartImpl() {
  std::vector<std::string> names;
  for (std::string& name : SplitAtCommas(azure_resource_groups_)) {
    // An empty name would address the whole subscription's group list.
    if (!name.empty()) names.push_back(std::move(name));
  }
  FanOut::Run(
      static_cast<int>(names.size()), FanOut::Policy::kWaitForAll,
      [this, names](int i, FanOut::ItemDone done) {
        const std::string name = names[i];
        GCCloudService(name, [this, name, done](const base::Error& error) {
          VLOG(2) << "Got the callback after GC cloud service: " << name;
          progress_reporter_(StringPrintf("GCed resource group: %s", name.c_str()));
          done(error);
        });
      },
      [this](const base::Error& error) { FinishWith(error); });
}

void GCCloudClusterOp::GCCloudService(const std::string& name, SubDone done) {
  VLOG(2) << "GCing VM for: " << resource_group_;
  const base::Error bad_name = CheckPathName(name, "resource group");
  if (!bad_name.ok()) {
    done(bad_name);
    return;
  }
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourcegroups/" + name, "2018-05-01");
  call.max_sends = 1;
  call.throttled = false;
  LOG(INFO) << "Sending GC request for cloud service: " << name;
  SendOne(std::move(call), [this, done](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      done(ErrorOf(*this));
      return;
    }
    const int status = Status(rpc);
    if (status == 200 || status == 204) {
      done(base::Error());
      return;
    }
    const std::string location = Header(rpc, "Location");
    if (location.empty()) {
      const std::string detail = "Unable to find location header in the response.";
      LOG(ERROR) << detail;
      done(base::Error(ErrorProto::kCloudInternalError, detail));
      return;
    }
    PollLocation(location, 60, done);
  });
}

}  // namespace tarvex::pellix::cloud::azure
