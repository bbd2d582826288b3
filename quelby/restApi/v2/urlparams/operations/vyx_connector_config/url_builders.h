// URL builders of the vyx connector config operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/vyx_connector_config/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::vyx_connector_config {

inline constexpr char kGetVyxConnectorConfigRawURLPath[] = "/vyx/connector-configs/raw";  // GET

using GetVyxConnectorConfigRawURL = URLBuilder<params::GetVyxConnectorConfigRawURL, kGetVyxConnectorConfigRawURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::vyx_connector_config
