/*
 * Runs the configured gcloud command as a child process to activate a service-account key, and
 * turns the way the child ends into the op's error state. StartImpl builds the argument list and
 * launches the child, whose two output streams go to the log. When the child ends, a handler
 * posted to the op's runner calls OnExit, which sets the error, reports a failure through the
 * progress reporter and finishes the op.
 */
#include "pellix/cloud/connectors/gcp/ops/gcp_authorize_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/thread/event_driver.h"
#include "util/misc/subprocess_op.h"

DEFINE_string(pellix_cloud_gcp_gcloud_auth_cmd, "gcloud auth activate-service-account",
              "Command to authorize GCP console clients");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GcpAuthorizeOp::GcpAuthorizeOp(Params params)
    : GcpConnectorBaseOp(std::move(params.op_context), std::move(params.connector_context),
                         std::move(params.progress_reporter)),
      key_file_path_(std::move(params.key_file_path)) {}

// Callbacks are muted here as well as in the base destructor, because key_file_path_ is already
// gone when the base destructor runs.
GcpAuthorizeOp::~GcpAuthorizeOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::vector<std::string> GcpAuthorizeOp::Argv() const {
  // Runs of blanks give no empty words. With the default setting the result has five elements:
  // gcloud, auth, activate-service-account, --key-file and the path, which is added after the
  // split so that blanks in it survive.
  std::vector<std::string> argv = Split(FLAGS_pellix_cloud_gcp_gcloud_auth_cmd, " \t", true, true);
  argv.push_back("--key-file");
  argv.push_back(key_file_path_);
  return argv;
}

void GcpAuthorizeOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Started authorizing using the key file";
  // A driver of its own for this run, released with the child's operation.
  auto ed = util::misc::NewSubprocessEventDriver();
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(
      context_, ed, Argv(),
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "GCP authorize op stdout: " << chunk->ToString();
      },
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(INFO) << "GCP authorize op stderr: " << chunk->ToString();
      },
      false, "", false, nullptr);
  // The exit handler holds the child's operation; it runs on this runner,
  // not inside the child's finishing step.
  sub->Start(Wrap([this, sub] {
               runner_->Add(Wrap([this, sub] { OnExit(*sub); }));
             }),
             true, nullptr);
}

void GcpAuthorizeOp::OnExit(const util::misc::SubprocessOp& sub) {
  const auto code = sub.GetReturnCode();
  // The return code may be absent, so it is tested before each use.
  if (code && code->exited() && code->exitStatus() == 0) {
    SetError(ErrorProto::kNoError, "");
  } else if (code && code->exited()) {
    // Every non-zero status is a failure of the creation step.
    SetError(ErrorProto::kCloudClusterCreateError,
             StringPrintf("Subprocess failed, exit code: %d", code->exitStatus()));
  } else {
    // Reached when the child ended without an exit status, for example by a signal, or when there
    // is no return code at all.
    SetError(ErrorProto::kCloudClusterCreateError, code ? code->str() : std::string("not started"));
  }
  if (error_ != ErrorProto::kNoError) {
    progress_reporter_(StringPrintf("GCP authorize op failed with error code: %d, details: %s",
                                    error_, error_detail_.c_str()));
  }
  // Comes last, after the error is set and reported.
  Finish();
}

}  // namespace tarvex::pellix::cloud::gcp
