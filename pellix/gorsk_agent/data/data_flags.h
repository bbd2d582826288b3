// Settings of the telemetry agent's data package.
#ifndef PELLIX_GORSK_AGENT_DATA_DATA_FLAGS_H_
#define PELLIX_GORSK_AGENT_DATA_DATA_FLAGS_H_

namespace pellix::gorsk_agent::data {

void RegisterDataFlags();

}  // namespace pellix::gorsk_agent::data

#endif  // PELLIX_GORSK_AGENT_DATA_DATA_FLAGS_H_
