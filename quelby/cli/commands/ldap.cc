// LDAP providers: create (then read back through the list), list, update
// and delete. The bind password travels only in request bodies.
#include "quelby/cli/commands/ldap.h"

#include <optional>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/converters/converters.h"
#include "quelby/server/data/public/directory.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

template <class T>
void PrintLdap(ExecutionContext* ec, const T& value) {
  utils::HandleOutput(value, "ldap", KLdapProviderDetailsTemplate, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// The provider the parameters describe; none (after printing why) when the
// auth type is not one of the levels. The attribute and object-class
// parameters are read only where the operation has them (create).
std::optional<pub::LdapProvider> parseLdapParam(ExecutionContext* ec, bool withAttributes) {
  pub::LdapProvider p;
  p.Name = ec->GetStringPtr("ldap-name");
  p.DomainName = ec->GetStringPtr("domain-name");
  for (const std::string& s : ec->GetStringSlice("preferred-ldap-servers")) p.PreferredLdapServerList.push_back(s);
  p.Port = ec->GetInt32Ptr("port");
  if (std::optional<std::string> auth = ec->GetStringPtr("auth-type")) {
    std::optional<pub::AuthType> level = converters::DisplayStringToAuthType(*auth);
    if (!level) {
      output::Error(ec, record::GoSprintf("Auth Type %q is not valid.", {*auth}));
      return std::nullopt;
    }
    p.AuthType = level;
  }
  p.UserDistinguishedName = ec->GetStringPtr("user-distinguished-name");
  p.UserPassword = ec->GetStringPtr("user-password");
  p.BaseDistinguishedName = ec->GetStringPtr("base-distinguished-name");
  p.UseSsl = ec->GetBoolPtr("use-ssl");
  p.AdDomainName = ec->GetStringPtr("active-directory-domain-name");
  if (!withAttributes) return p;
  p.AttributeCommonName = ec->GetStringPtr("attribute-common-name");
  p.AttributeGid = ec->GetStringPtr("attribute-gid");
  p.AttributeUid = ec->GetStringPtr("attribute-uid");
  p.AttributeMemberOf = ec->GetStringPtr("attribute-member-of");
  p.AttributeUserName = ec->GetStringPtr("attribute-user-name");
  p.ObjectClassGroup = ec->GetStringPtr("object-class-group");
  p.ObjectClassUser = ec->GetStringPtr("object-class-user");
  return p;
}

}  // namespace

void CreateLdapProvider(ExecutionContext* ec) {
  std::optional<pub::LdapProvider> provider = parseLdapParam(ec, /*withAttributes=*/true);
  if (!provider) return;
  auto [created, err] = Service(ec)->CreateLdapProvider(*provider);
  if (Failed(ec, err)) return;
  pub::LdapProviderResponse made = output::ValueOf(created);
  auto [list, lerr] = Service(ec)->ListLdapProvider();
  if (Failed(ec, lerr)) return;
  // The provider as listed carries what the service filled in.
  if (made.Id)
    for (const pub::LdapProviderResponse& p : list)
      if (p.Id && *p.Id == *made.Id) return PrintLdap(ec, p);
  PrintLdap(ec, made);
}

void ListLdapProvider(ExecutionContext* ec) {
  auto [list, err] = Service(ec)->ListLdapProvider();
  if (Failed(ec, err)) return;
  PrintLdap(ec, list);
}

void EditLdapProvider(ExecutionContext* ec) {
  std::optional<pub::LdapProvider> provider = parseLdapParam(ec, /*withAttributes=*/false);
  if (!provider) return;
  pub::UpdateLdapProviderParam param;
  param.LdapProvider = std::move(*provider);
  param.Id = ec->GetInt64("ldap-id");
  auto [updated, err] = Service(ec)->EditLdapProvider(param);
  if (Failed(ec, err)) return;
  PrintLdap(ec, output::ValueOf(updated));
}

void DeleteLdapProvider(ExecutionContext* ec) {
  const int64_t id = ec->GetInt64("ldap-id");
  if (Failed(ec, Service(ec)->DeleteLdapProvider(id))) return;
  output::Success(ec, record::GoSprintf("LDAP provider Id %d is deleted.", {static_cast<long long>(id)}));
}

}  // namespace quelby::cli::commands
