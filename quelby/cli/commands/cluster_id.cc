#include "quelby/cli/commands/cluster_id.h"

#include "quelby/cli/adapter/quelby_service.h"

namespace quelby::cli::commands {

std::pair<int64_t, server::utils::MaybeError> getClusterId(const context::ExecutionContext* ec) {
  if (auto given = ec->GetInt64Ptr("cluster-id")) return {*given, std::nullopt};
  auto [cluster, err] = ec->Ctx->QuelbyService->GetClusterInfo();
  if (err) return {-1, err};
  if (!cluster || !cluster->Id)
    return {-1, server::utils::MakeCommandError("Cluster ID is nil", server::utils::ErrorCode::kServerError)};
  return {*cluster->Id, std::nullopt};
}

}  // namespace quelby::cli::commands
