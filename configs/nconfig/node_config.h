// Settings of the node configuration reader.
#ifndef CONFIGS_NCONFIG_NODE_CONFIG_H_
#define CONFIGS_NCONFIG_NODE_CONFIG_H_

#include <string>

namespace tarvex::configs::nconfig {

// Registers testing_read_node_config_from_path on first use.
const std::string& TestingReadNodeConfigFromPath();
void RegisterNconfigFlags();

}  // namespace tarvex::configs::nconfig

#endif  // CONFIGS_NCONFIG_NODE_CONFIG_H_
