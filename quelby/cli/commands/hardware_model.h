// The running node's chassis model, read from the node's hardware
// description (hardware.json, written when the node's product model is
// identified). Its path is the hardware_description_file setting.
#pragma once

#include <cstdint>
#include <string>

#include "util/errors/error.h"

namespace quelby::cli::commands {

// Registers hardware_description_file; before flags are parsed.
void RegisterHardwareModelFlags();
std::string HardwareDescriptionPath();

// The chassis-model number of the description's chassis model; 0 when the
// node has no description. A description that cannot be read or decoded is
// an error.
util::errors::Result<int32_t> FindHardwareModel();

// The single-node virtual remote-office models (10, 18, 20, 22).
bool IsVirtualRoboModel(int32_t model);
// The virtual-edition models that share the caching disclaimer (19, 21,
// 54, 55).
bool IsVirtualEditionModel(int32_t model);

// The disclaimer shown before a cluster is formed on a virtual node.
extern const char* const kDownstreamCachingDisclaimer;

}  // namespace quelby::cli::commands
