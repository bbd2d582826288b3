// Settings of the v1 data model package.
#pragma once

#include "quelby/server/data/public/tenants.rec.h"

namespace quelby::server::data::public_ {

// Registers the package's flags on the process-wide set (once).
void InitPublic();

// The built-in tenant: named "Service Provider", with an empty tenant id and
// nothing else set. Made on first use; read-only, any thread may read it.
const Tenant& SuperAdminTenant();

}  // namespace quelby::server::data::public_
