// URL builders of the audit log operations: builder, method and operation path.
#pragma once

#include "quelby/restApi/v2/urlparams/operations/audit_log/urls.rec.h"
#include "quelby/restApi/v2/urlparams/operations/url_builder.h"

namespace quelby::restApi::v2::urlparams::operations::audit_log {

inline constexpr char kGetAuditLogsURLPath[] = "/audit-logs";  // GET

using GetAuditLogsURL = URLBuilder<params::GetAuditLogsURL, kGetAuditLogsURLPath>;

}  // namespace quelby::restApi::v2::urlparams::operations::audit_log
