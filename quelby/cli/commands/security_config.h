// Handlers of the security-config entity and the DOD security mode.
#pragma once

#include <cstdint>
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/context/context.h"
#include "quelby/server/data/public/service_flags.rec.h"

namespace quelby::cli::commands {

void ListSecurityConfig(context::ExecutionContext* ec);
void UpdateSecurityConfig(context::ExecutionContext* ec);
void UpdateSecurityMode(context::ExecutionContext* ec);

// One service flag of the DOD mode each: the request's service and flag set
// for the mode, sent; the call's failure or none.
using DodFlagChange = adapter::MaybeError (*)(context::ExecutionContext* ec,
                                              server::data::public_::UpdateGflagParameters* params, bool mode,
                                              int64_t timestamp);
adapter::MaybeError changeQuelbySecurityModeDodGflags(context::ExecutionContext* ec,
                                                      server::data::public_::UpdateGflagParameters* params, bool mode,
                                                      int64_t timestamp);
adapter::MaybeError changePellixSecurityModeDodGflags(context::ExecutionContext* ec,
                                                      server::data::public_::UpdateGflagParameters* params, bool mode,
                                                      int64_t timestamp);
adapter::MaybeError changeOstrelSecurityModeDodGflags(context::ExecutionContext* ec,
                                                      server::data::public_::UpdateGflagParameters* params, bool mode,
                                                      int64_t timestamp);
adapter::MaybeError changeRindleSecurityModeDodGflags(context::ExecutionContext* ec,
                                                      server::data::public_::UpdateGflagParameters* params, bool mode,
                                                      int64_t timestamp);

// Whether the DOD mode may be turned off: on a "qa" build, or when a regular
// file stands at the marker path.
bool DodOffAllowed(const std::string& buildType, const std::string& markerPath);
// The marker file's path (the security_mode_dod_off_marker setting).
std::string DodOffMarkerPath();
// Registers the setting (once).
void RegisterSecurityConfigFlags();

}  // namespace quelby::cli::commands
