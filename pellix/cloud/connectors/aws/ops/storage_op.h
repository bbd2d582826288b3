// The shape shared by the storage, key, import, export and image operations:
// the network operations' call handling plus sub-operations, delayed steps,
// verbose lines and the tag filter of the EBS creation calls.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_STORAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_STORAGE_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "aws/ec2/model/Instance.h"
#include "aws/ec2/model/Tag.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// The trace verbosity of the connector's trace component.
DECLARE_int32(mem_tracer_pellix_verbosity);

namespace tarvex::pellix::cloud::aws {

class StorageOp : public Ec2NetworkOp {
 public:
  ~StorageOp() override;

  // The first tag, then the caller's tags by the EBS tag rules: keys cut to
  // 128 bytes, values to 256, "aws:" keys and repeated keys dropped, at most
  // 50 tags in all.
  static Aws::Vector<Aws::EC2::Model::Tag> FilteredTags(const std::string& first_key,
                                                        const std::string& first_value,
                                                        const std::vector<records::Tag>& tags);

 protected:
  using Ec2NetworkOp::Ec2NetworkOp;

  // A copy of 'own' for a sub-operation's record (task id -1).
  static records::AWSBaseParams SubBase(const records::AWSBaseParams& own);

  // Starts 'op' and runs 'done' on this operation's runner once it has
  // finished; nothing runs once this operation is muted. 'op' lives until
  // 'done' has run.
  void RunSubOp(const std::shared_ptr<misc::BaseOp>& op, std::function<void()> done);

  // Runs 'fn' on the runner after 'delay_msecs'; nothing once muted.
  void After(int64_t delay_msecs, std::function<void()> fn);

  // Logged at INFO when verbose level 1 is on or the trace verbosity flag is
  // at least 1; traced when the flag is at least 1.
  void VerboseLine(const std::string& text);
  static bool VerboseOn();
  void Trace(const std::string& text);

  // Stores the error, logs it at ERROR and, when 'trace', traces it
  // (AwsCallStep::Fail).
  void SetError(int32_t type, std::string detail, bool trace = true);

  // Whether a wait begun at 'start_usecs' has run longer than 'limit_secs';
  // then the error is kTimeout with "Timed out waiting for " and 'what'.
  bool WaitTimedOut(int64_t start_usecs, int64_t limit_secs, const std::string& what);

  // Describes the EC2 instance 'instance_id' and runs 'found' with it on the
  // runner. A failed call (its error type written by 'type_text'), or an
  // answer without exactly one instance (kNonExistent), sets the error and
  // finishes the operation.
  void DescribeOneInstance(const std::string& instance_id,
                           std::function<std::string(int32_t type)> type_text,
                           std::function<void(const Aws::EC2::Model::Instance&)> found);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_STORAGE_OP_H_
