// Settings of the telemetry agent's utilities and the firmware helper's
// location.
#ifndef PELLIX_GORSK_AGENT_UTILS_UTILS_FLAGS_H_
#define PELLIX_GORSK_AGENT_UTILS_UTILS_FLAGS_H_

#include <string>

namespace pellix::gorsk_agent::utils {

// The software bin directory of the node configuration and
// "firmware_helper_exec", fixed at start-up.
const std::string& firmwareHelperExecPath();

// Once.
void InitAgentUtils();

}  // namespace pellix::gorsk_agent::utils

#endif  // PELLIX_GORSK_AGENT_UTILS_UTILS_FLAGS_H_
