/*
 * Passes an image import's parameters to the shared cancel operation, with "image" as the word for
 * its error text.
 */
#include "pellix/cloud/connectors/aws/ops/cancel_import_image_task_op.h"

namespace tarvex::pellix::cloud::aws {

CancelImportImageTaskOp::CancelImportImageTaskOp(records::CancelImportImageTaskParams params)
    : CancelImportTaskOp(params.base, params.region_name, params.import_image_task_id,
                         params.cancel_reason, "image") {}

}  // namespace tarvex::pellix::cloud::aws
