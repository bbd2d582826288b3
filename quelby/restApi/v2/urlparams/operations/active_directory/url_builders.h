// URL builders of the active directory operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/active_directory/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::active_directory {

inline constexpr char kGetActiveDirectoryURLPath[] = "/active-directories";  // GET

using GetActiveDirectoryURL = URLBuilder<params::GetActiveDirectoryURL, kGetActiveDirectoryURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::active_directory
