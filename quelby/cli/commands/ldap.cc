// LDAP providers: create (then read back through the list), list, update
// and delete. The bind password travels only in request bodies.
#include "quelby/cli/commands/ldap.h"

#include <optional>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/converters/converters.h"
#include "quelby/server/data/public/directory.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "ldap";

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

// The provider the parameters describe (those of its operation's table);
// none (after printing why) when the auth type is not one of the levels.
std::optional<pub::LdapProvider> parseLdapParam(ExecutionContext* ec) {
  pub::LdapProvider p;
  context::FillRecord(ec, &p);
  if (std::optional<std::string> auth = ec->GetStringPtr("auth-type")) {
    std::optional<pub::AuthType> level = converters::DisplayStringToAuthType(*auth);
    if (!level) {
      output::Error(ec, record::GoSprintf("Auth Type %q is not valid.", {*auth}));
      return std::nullopt;
    }
    p.AuthType = level;
  }
  return p;
}

}  // namespace

void CreateLdapProvider(ExecutionContext* ec) {
  std::optional<pub::LdapProvider> provider = parseLdapParam(ec);
  if (!provider) return;
  auto [created, err] = Service(ec)->CreateLdapProvider(*provider);
  if (Failed(ec, err)) return;
  pub::LdapProviderResponse made = output::ValueOf(created);
  auto [list, lerr] = Service(ec)->ListLdapProvider();
  if (Failed(ec, lerr)) return;
  // The provider as listed carries what the service filled in.
  if (made.Id)
    for (const pub::LdapProviderResponse& p : list)
      if (p.Id && *p.Id == *made.Id) return output::Show(ec, kKey, p, KLdapProviderDetailsTemplate);
  output::Show(ec, kKey, made, KLdapProviderDetailsTemplate);
}

void ListLdapProvider(ExecutionContext* ec) {
  auto [list, err] = Service(ec)->ListLdapProvider();
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, list, KLdapProviderDetailsTemplate);
}

void EditLdapProvider(ExecutionContext* ec) {
  std::optional<pub::LdapProvider> provider = parseLdapParam(ec);
  if (!provider) return;
  pub::UpdateLdapProviderParam param;
  param.LdapProvider = std::move(*provider);
  param.Id = ec->GetInt64("ldap-id");
  auto [updated, err] = Service(ec)->EditLdapProvider(param);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(updated), KLdapProviderDetailsTemplate);
}

void DeleteLdapProvider(ExecutionContext* ec) {
  const int64_t id = ec->GetInt64("ldap-id");
  if (Failed(ec, Service(ec)->DeleteLdapProvider(id))) return;
  output::Success(ec, record::GoSprintf("LDAP provider Id %d is deleted.", {static_cast<long long>(id)}));
}

}  // namespace quelby::cli::commands
