// URL builders of the view operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/view/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::view {

inline constexpr char kGetViewsURLPath[] = "/file-services/views";  // GET

using GetViewsURL = URLBuilder<params::GetViewsURL, kGetViewsURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::view
