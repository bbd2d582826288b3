#include "pellix/cloud/connectors/gcp/ops/generate_ssh_keys_op.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/thread/event_driver.h"

DEFINE_string(gcp_restore_ssh_keys_filepath, "/home/tarvex/software/sprall/conf",
              "Location on the Tarvex node where keys need to be generated for given username.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GenerateSSHKeysOp::GenerateSSHKeysOp(GcpConnectorInterface::GenerateSSHKeysParams params)
    : GcpConnectorBaseOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

GenerateSSHKeysOp::~GenerateSSHKeysOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string GenerateSSHKeysOp::KeyPath() const {
  return FLAGS_gcp_restore_ssh_keys_filepath + "/" + params_.key_file_name;
}

std::vector<std::string> GenerateSSHKeysOp::Argv() const {
  // A bare name: the child operation looks it up on the search path and
  // ends with status 127 when it is not there, as a shell would.
  return {"ssh-keygen", "-t", "rsa", "-f", KeyPath(), "-C", params_.username, "-N", ""};
}

void GenerateSSHKeysOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Generating ssh keys";
  AutoRefresh("Generating ssh keys");
  GenerateSSHKeys();
}

void GenerateSSHKeysOp::GenerateSSHKeys() {
  TracePrintf(false, "%s", "GenerateSSHKeys");
  const std::string& name = params_.key_file_name;
  // A plain file name only: nothing outside the key directory is touched.
  if (name.empty() || name == "." || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos) {
    SetError(ErrorProto::kInvalidRequest, "Invalid ssh key file name: " + name);
    progress_reporter_(StringPrintf("SSH key generation failed with error code: %d, details: %s",
                                    error_, error_detail_.c_str()));
    Finish();
    return;
  }
  VLOG(1) << "Removing ssh key files already present for this user";
  const std::string path = KeyPath();
  unlink(path.c_str());
  unlink((path + ".pub").c_str());
  // ssh-keygen would ask on its input whether to overwrite what is left.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    SetError(ErrorProto::kCloudInternalError, "Cannot remove the old ssh key file: " + path);
    progress_reporter_(StringPrintf("SSH key generation failed with error code: %d, details: %s",
                                    error_, error_detail_.c_str()));
    Finish();
    return;
  }
  VLOG(1) << "Creating ssh keys for user: " << params_.username;
  const std::vector<std::string> argv = Argv();
  VLOG(1) << "Issuing the following command: " << Join(argv, " ");
  // A driver of its own for the child's pipes, released with its operation.
  auto ed = util::misc::NewSubprocessEventDriver();
  auto sub = util::misc::WrappedSubprocessOp::CreatePtr(
      context_, ed, argv,
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        VLOG(2) << "SSH keygen stdout: " << chunk->ToString();
      },
      [](std::shared_ptr<const ZeroCopyBuffer> chunk) {
        LOG(WARNING) << "SSH keygen stderr: " << chunk->ToString();
      },
      false, "", false, nullptr);
  // The exit handler holds the child's operation; it runs on this runner,
  // not inside the child's finishing step.
  sub->Start(Wrap([this, sub] { runner_->Add(Wrap([this, sub] { OnExit(*sub); })); }), true,
             nullptr);
}

void GenerateSSHKeysOp::OnExit(const util::misc::SubprocessOp& sub) {
  const auto code = sub.GetReturnCode();
  CHECK(code) << "ret_code ";
  if (code->exited() && code->exitStatus() == 0) {
    // The private key is for its owner alone, whatever the generator chose.
    if (chmod(KeyPath().c_str(), 0600) != 0) {
      SetError(ErrorProto::kCloudInternalError, "Cannot restrict the ssh key file: " + KeyPath());
    }
  } else if (code->exited()) {
    // The exit status is the error code as it stands: 1 reads as kRetry.
    error_ = code->exitStatus();
    error_detail_ = StringPrintf("Subprocess exit code: %d", code->exitStatus());
  } else {
    SetError(ErrorProto::kCloudInternalError, code->str());
  }
  if (error_ != ErrorProto::kNoError) {
    progress_reporter_(StringPrintf("SSH key generation failed with error code: %d, details: %s",
                                    error_, error_detail_.c_str()));
  } else {
    VLOG(1) << "Successfully generated keys for user: " << params_.username
            << " at location: " << KeyPath();
  }
  Finish();
}

}  // namespace tarvex::pellix::cloud::gcp
