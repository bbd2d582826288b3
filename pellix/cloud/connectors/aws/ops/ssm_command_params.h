// Argument and result records of the run-command operations.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

struct SSMSendCommandResult {
  std::string command_id;
};

struct SSMSendCommandParams {
  AwsConnectorBaseOp::BaseParams base;
  std::string region;
  std::vector<std::string> instance_ids;
  std::string document_name;
  // When set with exactly one instance, an earlier command of the same
  // document carrying this comment is reported instead of sending again.
  std::string comment;
  std::unordered_map<std::string, std::vector<std::string>> parameters;
  std::shared_ptr<SSMSendCommandResult> result;
};

struct SSMGetCommandOutcomeResult {
  std::string command_status;
  std::string command_stdout;
  std::string command_stderr;
};

struct SSMGetCommandOutcomeParams {
  AwsConnectorBaseOp::BaseParams base;
  std::string command_id;
  std::string instance_id;
  std::string region;
  std::shared_ptr<SSMGetCommandOutcomeResult> result;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_
