// The vyx-connector entity: data-adapter connector packages read from the
// local file system and uploaded, replaced, shown and deleted.
#pragma once

#include "configs/vyx/vyx_config_helper.h"
#include "quelby/cli/context/context.h"
#include "quelby/restApi/v2/models/models.rec.h"

namespace quelby::cli::commands {

// The request of a package: its contents copied as text, unchanged.
restApi::v2::models::VyxConnectorConfigParams convertConfigFilesToYamlModel(
    const tarvex::configs::vyx::ConfigFiles& files);

void CreateVYXConnectorConfig(context::ExecutionContext* ec);
void UpdateVYXConnectorConfig(context::ExecutionContext* ec);
void DeleteVYXConnectorConfig(context::ExecutionContext* ec);
void GetVYXConnectorConfig(context::ExecutionContext* ec);
void CreateOrUpdateAllVYXConnectorConfigs(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
