// The swift entity: registering a tenant's Swift service on a Keystone
// server through the management service.
#pragma once

#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// tenant-id with "/" appended unless it is empty or ends with one.
std::string GetTenantId(const context::ExecutionContext* ec);
// The admin credentials (user-domain, username and password, each when
// given) and the scope (scope-type with the parameters of a "Domain" or
// "Project" scope); null when neither is given.
record::Ptr<restApi::v2::models::KeystoneCredentials> GetKeystoneCredentials(const context::ExecutionContext* ec);

void RegisterSwift(context::ExecutionContext* ec);
void UnregisterSwift(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
