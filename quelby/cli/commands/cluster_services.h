// The operator checks of the cluster service commands, over the node
// agent's service catalogue (built at start with every service listed).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelby::cli::commands {

// None when an operator may start and stop every named service; else the
// refusal of the first one that may not (or is no service name).
std::optional<std::string> validateAdminStoppableServices(const std::vector<std::string>& names);
// The same for a restart; with quick set, every service must also be a C++
// service. "os" may always be restarted.
std::optional<std::string> validateAdminRestartableServices(const std::vector<std::string>& names, bool quick);

}  // namespace quelby::cli::commands
