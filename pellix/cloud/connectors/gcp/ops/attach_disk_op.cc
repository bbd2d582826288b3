/*
 * Attaches a disk to a VM with a POST to the instance's attachDisk address and, if the caller
 * asked to wait, rereads the VM until its disk list names the disk. Parameters are checked before
 * any request is built. Without the wait, the operation finishes in the POST's callback, whether
 * or not the VM lists the disk yet. The rereads are scheduled one at a time through the runner,
 * with status_check_count_ carrying the number of reads from one to the next.
 */
#include "pellix/cloud/connectors/gcp/ops/attach_disk_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "util/base/json_util.h"

DEFINE_bool(gcp_retry_all_errors_while_attach_disk, false,
            "Flag to retry all errors while attaching gcp disk, not just retriable errors");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

AttachDiskOp::AttachDiskOp(GcpConnectorInterface::AttachDiskParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

AttachDiskOp::~AttachDiskOp() {
  // A delayed status check may still be queued with this captured, so callbacks are muted and
  // waited for before the members go.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void AttachDiskOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  // These five values are required because the URL and body are built from them. Type and mode are
  // not checked here and are sent as given.
  if (params_.device_name.empty() || params_.disk_name.empty() || params_.instance_name.empty() ||
      params_.zone.empty() || params_.project_id.empty()) {
    SetError(ErrorProto::kInvalidRequest,
             "Invalid attach disk request with some missing required parameter. Device Name: " +
                 params_.device_name + ", Source Disk Name: " + params_.disk_name +
                 ", VM Name: " + params_.instance_name + ", Zone: " + params_.zone +
                 ", Project ID: " + params_.project_id);
    Finish();
    return;
  }
  // These names become URL path segments, so they are checked before AttachDisk builds any
  // address. The test stops at the first bad name, and no error is set here: that is left to
  // CheckPathName.
  if (!CheckPathName(params_.disk_name, "disk name") ||
      !CheckPathName(params_.instance_name, "instance name") ||
      !CheckPathName(params_.zone, "zone") || !CheckPathName(params_.project_id, "project id")) {
    Finish();
    return;
  }
  AutoRefresh("VM Disk Attach");
  AttachDisk();
}

void AttachDiskOp::AttachDisk() {
  const std::string prefix = GetURLPrefix(params_.project_id);
  Json::Value body(Json::objectValue);
  // The disk is addressed in the same project and zone as the instance, so a disk name alone
  // cannot point elsewhere.
  body["source"] = StringPrintf("%s/zones/%s/disks/%s", prefix.c_str(), params_.zone.c_str(),
                                params_.disk_name.c_str());
  body["type"] = params_.type;
  body["mode"] = params_.mode;
  body["boot"] = params_.boot;
  body["autoDelete"] = params_.auto_delete;
  // The name sent can be shorter than params_.device_name, because it is cut at "-". The later
  // wait is unaffected, as it matches on the disk's name.
  body["deviceName"] = GetBaseName(params_.device_name, "-");
  auto call = std::make_shared<Call>();
  call->step = "AttachDisk";
  call->before_send = [this] {
    VLOG(1) << "Attaching disk " << params_.disk_name << " to VM " << params_.instance_name;
  };
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances/%s/attachDisk", prefix.c_str(),
                           params_.zone.c_str(), params_.instance_name.c_str());
  call->body = JsonUtil::ToCompactString(body);
  // A function rather than a value, so the flag is read when the retry decision is made, not when
  // the call is built.
  call->retry_all = [] { return FLAGS_gcp_retry_all_errors_while_attach_disk; };
  call->failure_format = "Attaching disk %s failed with error %s";
  call->resource = params_.disk_name;
  call->failed_words = "Attaching disk: ";
  call->retry_log = "Retry attempt: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    // Retries spent on the POST are not carried over into the status reads, which have their own
    // counter.
    num_retries_ = 0;
    if (params_.wait_until_attached) {
      CheckAttachDiskStatus();
    } else {
      Finish();
    }
  });
}

void AttachDiskOp::CheckAttachDiskStatus() {
  TracePrintf(false, "%s", "CheckAttachDiskStatus");
  VLOG(1) << "Checking attach disk to VM status";
  GcpConnectorInterface::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  FetchVMInfoOp* raw = read.get();
  // The callback holds its own copy of p.result, because p is local to this method and the result
  // is needed when the read ends.
  StartSubOp(read, [this, raw, result = p.result] {
    // A failed read ends the whole operation; it is not counted as "not attached yet" and tried
    // again.
    if (EndedByFailureOf(*raw)) return;
    // Only the disk's name is compared, not its project or zone.
    if (result->vm_info) {
      for (const auto& disk : result->vm_info->disks) {
        // The source is a path, so one ending in "/disks/d1" matches the disk name "d1". Null
        // entries are skipped.
        if (disk && GetBaseName(disk->source, "/") == params_.disk_name) {
          Finish();
          return;
        }
      }
    }
    // The count is raised first and so includes the read just done: with a limit of 3, the first
    // and second reads schedule another and the third falls through to the timeout.
    if (++status_check_count_ < FLAGS_gcp_ops_max_retries) {
      TracePrintf(false, "%s", "Checking if disk has been attached.");
      // Progress is reported when the delayed task runs, just before the next read, so the elapsed
      // time includes the delay. The delay is derived from the number of reads so far.
      runner_->Add(Wrap([this] {
                     params_.progress_reporter(StringPrintf(
                         "Waiting for the disk to get attached. Elapsed time: %ld secs",
                         static_cast<long>(ElapsedSecs())));
                     CheckAttachDiskStatus();
                   }),
                   static_cast<int>(GetRetryDelayMsecs(status_check_count_)));
      return;
    }
    LOG(ERROR) << "Attaching disk: " << params_.disk_name << " failed after "
               << status_check_count_ << " retries for task " << params_.task_id;
    // The caller asked to wait until attached: a wait that ran out is not a
    // success.
    SetError(ErrorProto::kTimeout,
             StringPrintf("Attaching disk %s: instance %s did not list it after %d reads",
                          params_.disk_name.c_str(), params_.instance_name.c_str(),
                          status_check_count_));
    // Reset only now, because the log line and the error text above both print the count.
    status_check_count_ = 0;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
