/*
 * Decides whether the identity behind the connector may create a cluster, by collecting its IAM
 * policy documents and having them judged against a permissions file. StartImpl picks the role or
 * the user collector by whether a role ARN is set, and either collector reports back
 * asynchronously through the runner into Evaluate. Evaluate is the common end of both paths: it
 * records the collection error or the verdict on call_ and then finishes the op.
 */
#include "pellix/cloud/connectors/aws/ops/validate_cluster_create_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <memory>

#include "aws/iam/IAMClient.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_role_policy_info_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_policy_info_op.h"

DEFINE_string(iam_permissions_file_path,
              "/home/tarvex/software/sprall/conf/platform/cloud/aws/iam_user_credentials.json",
              "Path to the file containing the IAM user permissions needed to create the "
              "cluster.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

// Bases are initialised before members, so the base reads params while it is still whole and the
// move into params_ comes last.
ValidateClusterCreateOp::ValidateClusterCreateOp(Params params)
    : AwsConnectorBaseOp(params.context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ValidateClusterCreateOp::~ValidateClusterCreateOp() = default;

void ValidateClusterCreateOp::StartImpl() {
  if (connector_context_->iam_role_arn().empty()) {
    ValidateIAMUserPermissions();
  } else {
    ValidateIAMRolePermissions();
  }
}

void ValidateClusterCreateOp::ValidateIAMUserPermissions() {
  FetchIAMUserPolicyInfoOp::Params fetch_params;
  // Fills the shared base part alone; the IAM client is a field of the derived Params and has to
  // be set separately.
  static_cast<AwsConnectorBaseOp::BaseParams&>(fetch_params) = params_;
  fetch_params.iam_client = CreateIAMClient(CreateAwsClientConfig(""));
  CHECK(fetch_params.iam_client) << "Failed to create IAM client.";
  auto fetch = std::make_shared<FetchIAMUserPolicyInfoOp>(std::move(fetch_params));
  // The callback holds fetch, so the collector outlives this method and its documents can still be
  // read when Evaluate runs.
  fetch->Start(
      [this, fetch] {
        runner_->Add(Wrap([this, fetch] {
          Evaluate(IamIdentityKind::kUser, fetch->error(), fetch->error_detail(),
                   fetch->policy_documents(), fetch->has_administrator_access());
        }));
      },
      true, nullptr);
}

void ValidateClusterCreateOp::ValidateIAMRolePermissions() {
  auto fetch = std::make_shared<FetchIAMRolePolicyInfoOp>(params_);
  fetch->Start(
      [this, fetch] {
        runner_->Add(Wrap([this, fetch] {
          // The role path passes false for administrator access, as it takes no such flag from its
          // collector.
          Evaluate(IamIdentityKind::kRole, fetch->error(), fetch->error_detail(),
                   fetch->policy_documents(), false);
        }));
      },
      true, nullptr);
}

void ValidateClusterCreateOp::Evaluate(IamIdentityKind kind, int32_t collection_error,
                                       const std::string& collection_detail,
                                       const std::vector<std::string>& policy_documents,
                                       bool has_administrator_access) {
  if (collection_error != ErrorProto::kNoError) {
    LOG(ERROR) << (kind == IamIdentityKind::kUser
                       ? "Failed to fetch the IAM user policy information "
                       : "Failed to fetch the IAM role policy information ")
               << " with error: " << collection_error;
    call_.SetError(collection_error, collection_detail);
    Finish();
    return;
  }
  const IamPermissionVerdict verdict =
      CheckIamPermissions(kind, policy_documents, has_administrator_access,
                          FLAGS_iam_permissions_file_path, params_.progress_reporter);
  // Runs for a passing verdict as well, whose type then becomes the result of the op.
  call_.SetError(verdict.type, verdict.error_log);
  Finish();
}

}  // namespace tarvex::pellix::cloud::aws
