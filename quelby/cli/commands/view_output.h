// Printing of the view operations: views in their detail layout (errors and
// success messages go through the shared output helpers).
#pragma once

#include <string>

#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// A view, or each view of a list, with KViewDetailsTemplate.
void PrintView(context::ExecutionContext* ec, const restApi::v2::models::View& view);
void PrintViews(context::ExecutionContext* ec, const record::Slice<record::Ptr<restApi::v2::models::View>>& views);

}  // namespace quelby::cli::commands
