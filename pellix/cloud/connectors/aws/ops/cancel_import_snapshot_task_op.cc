/*
 * Passes a snapshot import's parameters to the shared cancel operation, which puts the word
 * "snapshot" in its error text.
 */
#include "pellix/cloud/connectors/aws/ops/cancel_import_snapshot_task_op.h"

namespace tarvex::pellix::cloud::aws {

CancelImportSnapshotTaskOp::CancelImportSnapshotTaskOp(records::CancelImportSnapshotTaskParams params)
    : CancelImportTaskOp(params.base, params.region_name, params.import_snapshot_task_id,
                         params.cancel_reason, "snapshot") {}

}  // namespace tarvex::pellix::cloud::aws
