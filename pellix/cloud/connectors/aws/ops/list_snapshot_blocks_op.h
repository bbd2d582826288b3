// Lists the blocks of a snapshot through the EBS direct API, or only those
// changed since a base snapshot, page by page up to a bound; a listing that
// stops at the bound hands back the token that continues it.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_SNAPSHOT_BLOCKS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_SNAPSHOT_BLOCKS_OP_H_

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int64(pellix_aws_list_snaphot_block_max_results);

namespace Aws::EBS {
class EBSClient;
}

namespace tarvex::pellix::cloud::aws {

class ListSnapshotBlocksOp : public StorageOp {
 public:
  // The largest page asked for.
  static constexpr int64_t kMaxPageSize = 10000;

  explicit ListSnapshotBlocksOp(records::ListSnapshotBlocksParams params);
  ~ListSnapshotBlocksOp() override;

  // Never null; holds the blocks of the pages that arrived, also after a failure.
  const std::shared_ptr<records::ListSnapshotBlocksResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void ListChangedBlocks();
  void ListSnapshotBlocks();
  int PageSize() const;
  // After a page: the next one, or the end.
  void Paged(const std::function<void()>& next);
  void Failed(const std::string& what, const Aws::Client::AWSError<Aws::EBS::EBSErrors>& error,
              bool changed);
  // What both listings do for a page: log 'what' and set the page's start
  // on 'req'; then take the answer's blocks, the first page's sizes and the
  // next token, or fail with 'fail_format'. 'page' gives a result's blocks
  // (Blocks) and a block's token (its call).
  template <typename Request>
  void StartPage(const char* what, Request* req);
  template <typename Outcome, typename Page>
  void TakePage(const Outcome& outcome, const char* fail_format, bool changed, Page page,
                const std::function<void()>& next);

  records::ListSnapshotBlocksParams params_;
  std::shared_ptr<Aws::EBS::EBSClient> ebs_client_;
  std::string next_token_;
  std::shared_ptr<records::ListSnapshotBlocksResult> result_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_SNAPSHOT_BLOCKS_OP_H_
