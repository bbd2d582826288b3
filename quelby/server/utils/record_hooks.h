// Sends the record runtime's detail lines to the leveled logger and its
// programming errors to the fatal path (exit code 255).
#pragma once

namespace quelby::server::utils {

void InstallRecordHooks();

}  // namespace quelby::server::utils
