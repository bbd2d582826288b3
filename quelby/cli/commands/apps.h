// The apps, baseos-patch and chassis entities' executors.
#pragma once

#include <optional>
#include <string>

#include "quelby/cli/context/context.h"
#include "quelby/server/data/public/schema_enums.rec.h"
#include "quelby/server/utils/errors.h"

namespace quelby::cli::commands {

void GetAppsSettings(context::ExecutionContext* ec);
void UpdateAppsSettings(context::ExecutionContext* ec);

// An apps mode parameter: trimmed, "bare" and "disable" or one of the
// enumeration's names; otherwise the refusal naming the choices.
std::pair<server::data::public_::ClusterConfigProto_RindleConfig_AppsMode, server::utils::MaybeError> ParseAppsMode(
    const std::string& text);

void GetBaseosPatchLog(context::ExecutionContext* ec);
void GetBaseosPatchList(context::ExecutionContext* ec);
void DownloadBaseosPatch(context::ExecutionContext* ec);
void ApplyBaseosPatch(context::ExecutionContext* ec);
void RemoveBaseosPatch(context::ExecutionContext* ec);

void ListChassis(context::ExecutionContext* ec);
void UpdateChassis(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
