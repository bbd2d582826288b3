// URL builders of the node group operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/node_group/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::node_group {

inline constexpr char kGetNodeGroupsURLPath[] = "/node-groups";  // GET

using GetNodeGroupsURL = URLBuilder<params::GetNodeGroupsURL, kGetNodeGroupsURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::node_group
