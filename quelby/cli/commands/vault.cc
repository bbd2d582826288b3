// External-target (vault) commands: create, list and update, the per-kind
// credentials; and the lookups of one target that other commands share.
#include "quelby/cli/commands/vault.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

namespace {

template <class Same>
Built<std::optional<pub::Vault>> FirstVault(const ExecutionContext* ec, const pub::VaultQueryParameters& query,
                                            const std::string& missing, Same same) {
  Built<std::optional<pub::Vault>> out;
  auto [list, err] = ec->Ctx->QuelbyService->ListVaults(query);
  if (err) {
    out.err = *err;
    return out;
  }
  if (list.empty()) {
    out.err = MakeCommandError(missing, ErrorCode::kServerError);
    return out;
  }
  if (std::optional<std::string> wrong = same(list.front())) {
    out.err = MakeCommandError(*wrong, ErrorCode::kServerError);
    return out;
  }
  out.value = list.front();
  return out;
}

}  // namespace

Built<std::optional<pub::Vault>> getVaultById(const ExecutionContext* ec, int64_t id) {
  pub::VaultQueryParameters query;
  query.Id = id;
  return FirstVault(ec, query, record::GoSprintf("Vault having ID: %d does not exist.", {id}),
                    [id](const pub::Vault& v) -> std::optional<std::string> {
                      if (v.Id && *v.Id == id) return std::nullopt;
                      return record::GoSprintf("Incorrect Vault returned from the server. Requested: %d Returned: %d",
                                               {id, v.Id.value_or(0)});
                    });
}

Built<std::optional<pub::Vault>> getVaultByName(const ExecutionContext* ec, const std::string& name) {
  pub::VaultQueryParameters query;
  query.Name = name;
  return FirstVault(ec, query, record::GoSprintf("Vault having name: %s does not exist.", {name}),
                    [&name](const pub::Vault& v) -> std::optional<std::string> {
                      if (v.Name && *v.Name == name) return std::nullopt;
                      return record::GoSprintf("Incorrect Vault returned from the server. Requested: %s Returned: %s",
                                               {name, v.Name.value_or("")});
                    });
}

}  // namespace quelby::cli::commands
