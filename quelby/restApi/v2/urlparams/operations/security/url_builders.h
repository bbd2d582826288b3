// URL builders of the security operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/security/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::security {

inline constexpr char kListTrustedCasURLPath[] = "/trusted-cas";  // GET

using ListTrustedCasURL = URLBuilder<params::ListTrustedCasURL, kListTrustedCasURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::security
