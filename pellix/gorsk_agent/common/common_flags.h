// Settings of the telemetry agent's common package.
#ifndef PELLIX_GORSK_AGENT_COMMON_COMMON_FLAGS_H_
#define PELLIX_GORSK_AGENT_COMMON_COMMON_FLAGS_H_

namespace pellix::gorsk_agent::common {

// Once; after the bundle types' names are known.
void RegisterCommonFlags();

}  // namespace pellix::gorsk_agent::common

#endif  // PELLIX_GORSK_AGENT_COMMON_COMMON_FLAGS_H_
