// Audit vocabulary of the central SaaS management variant.
#ifndef QUELBY_SERVER_COMMON_ZQK_ZQK_H_
#define QUELBY_SERVER_COMMON_ZQK_ZQK_H_

#include "quelby/server/common/audit_variant.h"

namespace quelby::server::common::zqk {

// Actions and LanthorEntityType; initialised after the common package.
const AuditVariant& Zqk();
void InitZqk();

}  // namespace quelby::server::common::zqk

#endif  // QUELBY_SERVER_COMMON_ZQK_ZQK_H_
