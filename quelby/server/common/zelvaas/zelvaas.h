// Audit vocabulary of the managed data-protection subscription variant.
#ifndef QUELBY_SERVER_COMMON_ZELVAAS_ZELVAAS_H_
#define QUELBY_SERVER_COMMON_ZELVAAS_ZELVAAS_H_

#include "quelby/server/common/audit_variant.h"

namespace quelby::server::common::zelvaas {

// Actions and ZelvaasEntityType; initialised after the common package.
const AuditVariant& Zelvaas();
void InitZelvaas();

}  // namespace quelby::server::common::zelvaas

#endif  // QUELBY_SERVER_COMMON_ZELVAAS_ZELVAAS_H_
