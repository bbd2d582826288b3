// The swift entity: registering a tenant's Swift service on a Keystone
// server through the management service.
#pragma once

#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// tenant-id with "/" appended unless it is empty or ends with one.
std::string GetTenantId(const context::ExecutionContext* ec);
// user-domain, username and password, each when given; null when none is.
record::Ptr<restApi::v2::models::KeystoneAdminParams> GetKeystoneAdmin(const context::ExecutionContext* ec);
// scope-type with the parameters of a "Domain" or "Project" scope; null
// without scope-type.
record::Ptr<restApi::v2::models::KeystoneScopeParams> GetKeystoneScope(const context::ExecutionContext* ec);
// Both of the above; null when both are.
record::Ptr<restApi::v2::models::KeystoneCredentials> GetKeystoneCredentials(const context::ExecutionContext* ec);

void RegisterSwift(context::ExecutionContext* ec);
void UnregisterSwift(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
