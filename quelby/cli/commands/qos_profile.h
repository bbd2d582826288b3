// The qos-profile entity: the node agent's QoS entry (feature switch,
// profiles, attachments) read whole, edited locally and sent back whole.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void QosListProfiles(context::ExecutionContext* ec);
void QosListActiveProfiles(context::ExecutionContext* ec);
void QosEnableProfiles(context::ExecutionContext* ec);
void QosAddProfile(context::ExecutionContext* ec);
void QosActivateProfile(context::ExecutionContext* ec);
void QosRemoveProfiles(context::ExecutionContext* ec);
void QosDeactivateProfile(context::ExecutionContext* ec);
void QosRevertProfile(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
