// Handlers of the kms entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateCryptsoftKmsConfig(context::ExecutionContext* ec);
void CreateAwsKmsConfig(context::ExecutionContext* ec);
void CreateAzureKmsConfig(context::ExecutionContext* ec);
void GetKmsConfig(context::ExecutionContext* ec);
void UpdateCryptsoftKmsConfig(context::ExecutionContext* ec);
void UpdateAwsKmsConfig(context::ExecutionContext* ec);
void DeleteKmsConfig(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
