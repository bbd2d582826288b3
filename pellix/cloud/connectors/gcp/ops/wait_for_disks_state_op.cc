#include "pellix/cloud/connectors/gcp/ops/wait_for_disks_state_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/list_disks_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

WaitForDisksStateOp::WaitForDisksStateOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

WaitForDisksStateOp::~WaitForDisksStateOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void WaitForDisksStateOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Disk creation");
  QueryDisks();
}

void WaitForDisksStateOp::QueryDisks() {
  TracePrintf(false, "%s", "QueryDisks");
  ListDisksOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.name_prefix = params_.name_prefix;
  p.zone = params_.zone;
  p.region = params_.region;
  auto list = std::make_shared<ListDisksOp>(std::move(p));
  ListDisksOp* raw = list.get();
  StartSubOp(list, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Query disks failed";
      Finish();
      return;
    }
    CheckDisksState(raw->all_disks());
  });
}

// Judges every page of both listings; the regional listing is not filtered
// by the service, so the prefix is applied here as well.
void WaitForDisksStateOp::CheckDisksState(const std::vector<DiskInfo>& disks) {
  TracePrintf(false, "%s", "CheckDisksState");
  VLOG(2) << "Checking disk state";
  bool all = true;
  for (const DiskInfo& disk : disks) {
    if (disk.name().compare(0, params_.name_prefix.size(), params_.name_prefix) != 0) continue;
    if (disk.status() == "FAILED" && params_.target_state != "FAILED") {
      // A failed disk never reaches another state.
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Disk %s is in state FAILED", disk.name().c_str()));
      LOG(ERROR) << error_detail_;
      Finish();
      return;
    }
    if (disk.status() != params_.target_state) {
      all = false;
      break;
    }
  }
  if (all) {
    Finish();
    return;
  }
  PollAgain("disks " + params_.name_prefix + "* to go to state " + params_.target_state, [this] {
    params_.progress_reporter(StringPrintf("Waiting for disk to go to state %s. Elapsed time: %ld secs",
                                           params_.target_state.c_str(),
                                           static_cast<long>(ElapsedSecs())));
    QueryDisks();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
