// Base of every asynchronous AWS operation: the account's connector
// context, the call step every call goes through (aws_call_step.h: runner
// hop, error mapping, retry rule, id refresh, progress reporter), the
// account's client registry (aws_client_registry.h), instance-state waits
// and the checks of plain HTTP exchanges.
//
// Threads: an operation runs on its context's runner; answers of the AWS
// clients are posted there. Cancel: once the operation is muted (at the
// latest when it is destroyed), posted answers, delayed retries and
// progress reports do nothing.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CONNECTOR_BASE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CONNECTOR_BASE_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "aws/core/client/AWSError.h"
#include "aws/core/client/ClientConfiguration.h"
#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_base.h"
#include "pellix/cloud/connectors/aws/aws_connector_context.h"
#include "pellix/cloud/connectors/aws/ops/aws_call_step.h"
#include "pellix/cloud/connectors/aws/ops/aws_client_registry.h"
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"
#include "pellix/cloud/connectors/aws/ops/curl_throttle_flags.h"

DECLARE_int64(aws_connector_instance_wait_timeout_secs);
DECLARE_int64(aws_connector_instance_pending_wait_timeout_secs);
DECLARE_int32(aws_connector_retry_interval_msecs);
DECLARE_int32(aws_connector_max_retries);
DECLARE_int32(aws_ops_max_long_retries);
DECLARE_bool(pellix_aws_connector_crash_on_reaching_instance_state_failure);
DECLARE_bool(pellix_aws_connector_keep_failed_status_instance);

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace tarvex::util::net {
class CurlHttpRpc;
}  // namespace tarvex::util::net

namespace Aws {
namespace Auth {
class AWSCredentials;
}  // namespace Auth
namespace EC2 {
enum class EC2Errors;
namespace Model {
class Snapshot;
class Tag;
enum class InstanceStateName;
}  // namespace Model
}  // namespace EC2
namespace S3 {
enum class S3Errors;
}
namespace IAM {
class IAMClient;
enum class IAMErrors;
}  // namespace IAM
namespace KMS {
class KMSClient;
enum class KMSErrors;
}  // namespace KMS
namespace EBS {
enum class EBSErrors;
}
namespace CloudFormation {
enum class CloudFormationErrors;
}
namespace SSM {
enum class SSMErrors;
}
namespace RDS {
enum class RDSErrors;
}
namespace STS {
enum class STSErrors;
}
}  // namespace Aws

namespace tarvex::pellix::cloud::aws {

class CurlRPCRetryHelper;
namespace records {
struct EBSSnapshot;
}  // namespace records

class AwsConnectorBaseOp : public misc::BaseOp {
 public:
  using ProgressReporter = std::function<void(const std::string&)>;

  struct BaseParams {
    misc::BaseOp::Context::PtrConst context;
    std::shared_ptr<ConnectorContext> connector_context;
    ProgressReporter progress_reporter;

    // The head of a connector operation's argument record.
    operator AWSConnectorBase::AWSBaseParams() const {
      return {context, connector_context, -1, progress_reporter};
    }
  };

  // The operation arguments of a connector record's head.
  static BaseParams FromAWSBaseParams(const AWSConnectorBase::AWSBaseParams& base);

  ~AwsConnectorBaseOp() override;

  // Cached per region; an empty region means the default region.
  std::shared_ptr<Aws::EC2::EC2Client> GetEC2Client(std::string region_name);
  std::shared_ptr<Aws::S3::S3Client> GetS3Client(std::string region_name);
  std::shared_ptr<Aws::RDS::RDSClient> GetRDSClient(std::string region_name);
  // Cached per region; the region must be given.
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> GetCloudFormationClient(
      const std::string& region_name);
  std::shared_ptr<Aws::SSM::SSMClient> GetSSMClient(const std::string& region_name);
  std::shared_ptr<Aws::EBS::EBSClient> GetEBSClient(const std::string& region_name);
  // A new client on every call.
  std::shared_ptr<Aws::KMS::KMSClient> GetKMSClient(const std::string& region_name);
  std::shared_ptr<Aws::IAM::IAMClient> CreateIAMClient();

  std::shared_ptr<Aws::EC2::EC2Client> CreateEC2Client(
      const Aws::Client::ClientConfiguration& config);
  std::shared_ptr<Aws::S3::S3Client> CreateS3Client(
      const Aws::Client::ClientConfiguration& config);
  std::shared_ptr<Aws::RDS::RDSClient> CreateRDSClient(
      const Aws::Client::ClientConfiguration& config);
  std::shared_ptr<Aws::IAM::IAMClient> CreateIAMClient(
      const Aws::Client::ClientConfiguration& config);

  // Client settings for a region (empty: the default region).
  Aws::Client::ClientConfiguration CreateAwsClientConfig(const std::string& region_name) const;
  // Access keys, or the current secret-region temporary keys; null if none.
  std::shared_ptr<Aws::Auth::AWSCredentials> GetKeyBasedCredentials() const;
  // Assumes the account's role (through the control-plane role when one is
  // set) with STS clients built from 'config'.
  std::shared_ptr<Aws::Auth::AWSCredentialsProvider> GetAssumeRoleCredentialsProvider(
      const Aws::Client::ClientConfiguration& config) const;
  std::string GetAwsClientDefaultRegion() const;

  // The value of the first tag whose key is exactly "Name".
  static std::string GetEntityNameFromTags(std::vector<Aws::EC2::Model::Tag> tags);

  // The connector's record of an EC2 snapshot.
  static std::shared_ptr<records::EBSSnapshot> ExtractEBSSnapshotDetails(
      const Aws::EC2::Model::Snapshot& snapshot);

  // Checks of a finished plain HTTP exchange, run in this order; each sets
  // the operation's error and answers true when the exchange fails it.
  bool IsCheckAndSetPermissionError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  bool IsCheckAndSetEmptyResponseError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc);
  // Parses the JSON body into 'message', ignoring unknown fields.
  bool IsCheckAndSetParseResponseError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                       google::protobuf::Message* message);

  // The connector's error type of a failed call of any service.
  template <typename ErrorT>
  static base::ErrorProto::Type ConvertAWSErrorToPellixError(
      const Aws::Client::AWSError<ErrorT>& error) {
    return AwsCallStep::MapError(error);
  }

  bool ShouldRetry(int32_t type, int32_t count) const { return ShouldRetryAwsError(type, count); }
  // Counts one more retry in a row.
  bool ShouldRetry(int32_t type) { return call_.Grants(type); }
  // On the operation's own error; clears it when a retry follows.
  bool ShouldRetry() { return call_.GrantsOwnError(); }
  static int64_t GetRetryDelayMsecs(int32_t retry_num) { return AwsRetryDelayMsecs(retry_num); }
  static int64_t GetRetryDelayMsecs(int32_t percent, int64_t start_usecs);

  // Polls the instance's status until it reaches 'state' (and, for running
  // with wait_for_status_check_, until both status checks are ok); calls
  // done_cb once on the runner with the operation's error at that moment.
  using InstanceStateDoneCb = std::function<void(const base::Error&)>;
  void WaitForInstanceState(std::shared_ptr<Aws::EC2::EC2Client> ec2_client,
                            const std::string& instance_id,
                            Aws::EC2::Model::InstanceStateName state, InstanceStateDoneCb done_cb);

  int32_t num_retries() const { return call_.retries(); }
  // The operation's error and its detail: the call step's while it runs, the
  // finished operation's once it has finished or its start was refused.
  int32_t error() const {
    return finished_ || BaseOp::error() != base::ErrorProto::kNoError ? BaseOp::error()
                                                                      : call_.error();
  }
  const std::string& error_detail() const {
    return finished_ || BaseOp::error() != base::ErrorProto::kNoError ? BaseOp::error_detail()
                                                                      : call_.error_detail();
  }
  const std::shared_ptr<AwsConnectorContext>& connector_context() const {
    return connector_context_;
  }

 protected:
  AwsConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                     std::shared_ptr<ConnectorContext> connector_context,
                     ProgressReporter progress_reporter = [](const std::string&) {});
  // From the head of a connector record; an unset progress reporter
  // reports nothing.
  explicit AwsConnectorBaseOp(const AWSConnectorBase::AWSBaseParams& base);

  // A response handler for an asynchronous client call: it does nothing once
  // the operation is muted and otherwise runs 'fn' with the outcome on the
  // operation's runner.
  template <typename Outcome>
  auto OnRunner(std::function<void(const Outcome&)> fn) {
    return call_.OnRunner<Outcome>(std::move(fn));
  }
  // As OnRunner, keeping the operation alive before 'fn' sees the answer.
  template <typename Outcome>
  auto OnAnswer(std::function<void(const Outcome&)> fn) {
    return call_.OnAnswer<Outcome>(std::move(fn));
  }

  // Finishes with the call step's error and detail; every AWS operation
  // ends here (BaseOp::Finish).
  void Finish();

  // Seconds since the operation was made.
  int64_t ElapsedSecs() const;
  // The context's clock when it has one, else the wall clock.
  int64_t NowUsecs() const;

  // Records a failed call: the mapped type and a detail text naming it.
  template <typename ErrorT>
  void SetErrorFromAws(const Aws::Client::AWSError<ErrorT>& error, const std::string& what) {
    call_.SetError(ConvertAWSErrorToPellixError(error),
                   what + ": " + error.GetExceptionName() + ": " + error.GetMessage());
  }

  const std::shared_ptr<ConnectorContext> base_connector_context_;
  ProgressReporter progress_reporter_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  // Every call's retry rule, error mapping, id refresh and runner hop.
  AwsCallStep call_;
  // The account's service clients.
  AwsClientRegistry clients_;
  bool wait_for_status_check_ = true;
  bool return_early_in_pending_state_ = false;
  std::shared_ptr<CurlRPCRetryHelper> curl_rpc_retry_helper_;

 private:
  // An AWS operation's error is its call step's (call_.error(),
  // call_.SetError); Finish copies it here.
  using misc::BaseOp::error_;
  using misc::BaseOp::error_detail_;

  void WaitForInstanceStateHelper(std::shared_ptr<Aws::EC2::EC2Client> ec2_client,
                                  const std::string& instance_id,
                                  Aws::EC2::Model::InstanceStateName state,
                                  InstanceStateDoneCb done_cb, int64_t start_secs);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CONNECTOR_BASE_OP_H_
