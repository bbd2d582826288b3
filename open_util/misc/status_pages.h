// Installs the trace, exported-variables and metrics pages into the HTTP
// server's default-page hooks. Each runs once, when its module first needs it.
#pragma once

namespace tarvex::misc {

void InstallTracezHandler();
void InstallVarzHandler();
void InstallMetricsHandler();

}  // namespace tarvex::misc
