/*
 * Provides the steps that storage operations are assembled from. Work that finishes later, whether
 * a sub-operation, a delay or an EC2 call, comes back through a wrapped callback, so the next step
 * runs on this operation's runner. Errors are kept in call_, and storing one does not end the
 * operation: after WaitTimedOut returns true the caller still has to call Finish, while
 * DescribeOneInstance finishes by itself on failure.
 */
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

#include <glog/logging.h>

#include <unordered_set>
#include <utility>

#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

StorageOp::~StorageOp() = default;

Aws::Vector<Model::Tag> StorageOp::FilteredTags(const std::string& first_key,
                                                const std::string& first_value,
                                                const std::vector<records::Tag>& tags) {
  Aws::Vector<Model::Tag> out;
  // The first tag bypasses the filter, so its key and value are neither cut nor dropped.
  Model::Tag first;
  first.SetKey(first_key);
  first.SetValue(first_value);
  out.push_back(std::move(first));
  // Seeding the set with first_key makes a caller's tag of that name count as a repeat. With first
  // tag Name=a and caller tag Name=b, only Name=a remains.
  std::unordered_set<std::string> keys{first_key};
  for (const records::Tag& tag : FilterAwsTags(tags, &keys)) {
    out.push_back(ToSdkTag<Model::Tag>(tag));
  }
  return out;
}

records::AWSBaseParams StorageOp::SubBase(const records::AWSBaseParams& own) {
  records::AWSBaseParams base = own;
  base.caller_tag = -1;
  return base;
}

void StorageOp::RunSubOp(const std::shared_ptr<misc::BaseOp>& op, std::function<void()> done) {
  // Both the callback and the closure it queues are wrapped, since this operation may be muted
  // between the two.
  op->Start(Wrap([this, op, done = std::move(done)] {
              runner_->ExecuteOrAdd(Wrap([op, done] { done(); }));
            }),
            true);
}

void StorageOp::After(int64_t delay_msecs, std::function<void()> fn) {
  call_.After(delay_msecs, std::move(fn));
}

bool StorageOp::VerboseOn() { return VLOG_IS_ON(1) || FLAGS_mem_tracer_pellix_verbosity >= 1; }

void StorageOp::VerboseLine(const std::string& text) {
  if (VerboseOn()) LOG(INFO) << text;
  if (FLAGS_mem_tracer_pellix_verbosity >= 1) Trace(text);
}

void StorageOp::Trace(const std::string& text) {
  // Without a tracer the text is dropped.
  if (mem_tracer()) mem_tracer()->Print(0, text);
}

void StorageOp::SetError(int32_t type, std::string detail, bool trace) {
  call_.Fail(type, std::move(detail), trace);
}

bool StorageOp::WaitTimedOut(int64_t start_usecs, int64_t limit_secs, const std::string& what) {
  // The limit itself is still in time: with limit_secs 60, 60000000 microseconds return false and
  // 60000001 time out.
  if (NowUsecs() - start_usecs <= limit_secs * 1000000) return false;
  SetError(base::ErrorProto::kTimeout, "Timed out waiting for " + what);
  return true;
}

void StorageOp::DescribeOneInstance(const std::string& instance_id,
                                    std::function<std::string(int32_t type)> type_text,
                                    std::function<void(const Model::Instance&)> found) {
  Model::DescribeInstancesRequest req;
  req.AddInstanceIds(instance_id);
  using Outcome = Model::DescribeInstancesOutcome;
  ec2_client_->DescribeInstancesAsync(
      req,
      OnRunner<Outcome>([this, instance_id, type_text = std::move(type_text),
                         found = std::move(found)](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type,
                   StringPrintf("Failed to get EC2 instance: %s. Error: %s msg: %s",
                                instance_id.c_str(), type_text(type).c_str(),
                                outcome.GetError().GetMessage().c_str()),
                   false);
          Finish();
          return;
        }
        const auto& reservations = outcome.GetResult().GetReservations();
        // Both sizes are checked before indexing; two matches are reported as not found, just like
        // none.
        if (reservations.size() != 1 || reservations[0].GetInstances().size() != 1) {
          SetError(base::ErrorProto::kNonExistent,
                   StringPrintf("EC2 instance: %s is not found", instance_id.c_str()), false);
          Finish();
          return;
        }
        // The instance is a reference into the outcome, so 'found' must copy what a later step
        // needs. From here on, finishing is up to 'found'.
        found(reservations[0].GetInstances()[0]);
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
