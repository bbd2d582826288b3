// Audit vocabulary of the disaster-recovery variant.
#ifndef QUELBY_SERVER_COMMON_DRAAS_DRAAS_H_
#define QUELBY_SERVER_COMMON_DRAAS_DRAAS_H_

#include "quelby/server/common/audit_variant.h"

namespace quelby::server::common::draas {

// Actions and DraasEntityType.
const AuditVariant& Draas();
void InitDraas();

}  // namespace quelby::server::common::draas

#endif  // QUELBY_SERVER_COMMON_DRAAS_DRAAS_H_
