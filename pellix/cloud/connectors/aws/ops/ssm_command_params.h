// Argument and result records of the run-command operations.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

using SSMSendCommandParams = records::SSMSendCommandParams;
using SSMSendCommandResult = records::SSMSendCommandResult;
using SSMGetCommandOutcomeParams = records::SSMGetCommandOutcomeParams;
using SSMGetCommandOutcomeResult = records::SSMGetCommandOutcomeResult;

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_COMMAND_PARAMS_H_
