// Handlers of the active-directory entity for Unix id mapping and trusted
// domains. Three of them rewrite the domain's whole v2 record.
#include <functional>

#include "quelby/cli/commands/active_directory.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"
#include "quelby/server/data/public/directory.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
namespace v2 = ::quelby::restApi::v2::models;
namespace ops = ::quelby::restApi::v2::urlparams::operations;
using context::ExecutionContext;
using namespace output;

constexpr char kKey[] = "active-directory";
constexpr char kAllowedUpdated[] = "Active directory whitelisted trusted domains successfully updated.";

record::Ptr<v2::FallbackUserIDMappingParams> getFallbackUserIdMapping(ExecutionContext* ec) {
  std::optional<std::string> type = ec->GetStringPtr("fallback-mapping-type");
  if (!type) return nullptr;
  v2::FallbackUserIDMappingParams f;
  if (*type == "kRid") {
    f.Type = "Rid";
  } else if (*type == "kFixed") {
    f.Type = "Fixed";
    f.FixedTypeParams.emplace();
  }
  context::FillRecord(ec, &f);
  return record::MakePtr(std::move(f));
}

// The mapping the parameters name; none without a mapping type.
record::Ptr<v2::IDMappingParams> getUserIdMapping(ExecutionContext* ec) {
  std::optional<std::string> type = ec->GetStringPtr("mapping-type");
  if (!type) return nullptr;
  v2::IDMappingParams mapping;
  v2::UserIDMappingParams& m = mapping.UserIDMappingParams.emplace();
  if (*type == "kRid") {
    m.Type = "Rid";
  } else if (*type == "kRfc2307") {
    m.Type = "Rfc2307";
    m.Rfc2307TypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  } else if (*type == "kSfu30") {
    m.Type = "Sfu30";
    m.Sfu30TypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  } else if (*type == "kCentrify") {
    m.Type = "Centrify";
    m.CentrifyTypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  } else if (*type == "kFixed") {
    m.Type = "Fixed";
    m.FixedTypeParams.emplace();
  } else if (*type == "kCustomAttributes") {
    m.Type = "CustomAttributes";
    m.CustomAttributesTypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  } else if (*type == "kLdapProvider") {
    m.Type = "LdapProvider";
    m.LdapProviderTypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  } else if (*type == "kNis") {
    m.Type = "NisProvider";
    m.NisProviderTypeParams.emplace().FallbackOption = getFallbackUserIdMapping(ec);
  }
  context::FillRecord(ec, &mapping);
  return record::MakePtr(std::move(mapping));
}

v2::TrustedDomainParams& TrustedDomains(v2::UpdateActiveDirectoryRequest* body) {
  record::Ptr<v2::TrustedDomainParams>& p = body->CommonActiveDirectoryParams.TrustedDomainParams;
  if (!p) p.emplace();
  return *p;
}

// Reads the domain's v2 record, lets change fill the new mapping and alter
// the copy, and writes the copy back; prints the mapping the service keeps
// or the success message.
void RewriteDomain(ExecutionContext* ec, const std::string& success,
                   const std::function<void(const v2::ActiveDirectory&, v2::UpdateActiveDirectoryRequest*)>& change) {
  const std::string name = ec->GetString("domain-name");
  ops::GetActiveDirectoryParams q;
  q.DomainNames = {name};
  auto [list, err] = Service(ec)->V2ListActiveDirectories(q);
  if (Failed(ec, err)) return;
  if (!list || list->ActiveDirectories_.empty() || !list->ActiveDirectories_.front()) {
    Error(ec, record::GoSprintf("Active Directory %q not found", {name}));
    return;
  }
  const v2::ActiveDirectory& domain = *list->ActiveDirectories_.front();
  // Without its id the record cannot be addressed; nothing is written.
  if (!domain.CommonActiveDirectoryParams.ID) {
    Error(ec, record::GoSprintf("Active Directory %q has no id", {name}));
    return;
  }
  ops::UpdateActiveDirectoryParams params;
  params.ID = *domain.CommonActiveDirectoryParams.ID;
  v2::UpdateActiveDirectoryRequest& body = params.Body.emplace();
  body.CommonActiveDirectoryParams = domain.CommonActiveDirectoryParams;
  body.TransitiveAdTrustLevelLimit = domain.TransitiveAdTrustLevelLimit;
  change(domain, &body);
  auto [updated, updateErr] = Service(ec)->V2UpdateActiveDirectory(params);
  if (Failed(ec, updateErr)) return;
  if (updated && updated->IDMappingParams) {
    output::Show(ec, kKey, *updated->IDMappingParams, KV2IdMappingParams);
    return;
  }
  Success(ec, success);
}

void ShowDomain(ExecutionContext* ec, const pub::ActiveDirectoryEntry& e) {
  output::Show(ec, kKey, e, KActiveDirectoryDetailsTemplate);
}

}  // namespace

void UpdateIdMappingInfo(ExecutionContext* ec) {
  RewriteDomain(ec, "Active directory domain user id mapping successfully updated.",
                [ec](const v2::ActiveDirectory&, v2::UpdateActiveDirectoryRequest* body) {
                  if (!ec->GetBool("remove-user-id-mapping-info")) body->IDMappingParams = getUserIdMapping(ec);
                });
}

void UpdateWhitelistedTrustedDomains(ExecutionContext* ec) {
  RewriteDomain(ec, kAllowedUpdated, [ec](const v2::ActiveDirectory& d, v2::UpdateActiveDirectoryRequest* body) {
    body->IDMappingParams = d.IDMappingParams;
    record::Slice<std::string>& allowed = TrustedDomains(body).WhitelistedDomains;
    const std::vector<std::string> given = ec->GetStringSlice("allowed-trusted-domains");
    allowed.assign(given.begin(), given.end());
    allowed.MakeNonNil();
  });
}

void EnableWhitelistedTrustedDomains(ExecutionContext* ec) {
  RewriteDomain(ec, kAllowedUpdated, [ec](const v2::ActiveDirectory& d, v2::UpdateActiveDirectoryRequest* body) {
    body->IDMappingParams = d.IDMappingParams;
    context::FillRecord(ec, body);
  });
}

void UpdateIgnoredTrustedDomainsForAD(ExecutionContext* ec) {
  std::optional<bool> clear = ec->GetBoolPtr("clear-ignored-trusted-domains");
  if (clear && !*clear) {
    Error(ec, record::GoSprintf("Cannot remove the current mapping between this Active Directory to ignored trusted "
                                "domains. Please set %q to true.",
                                {"clear-ignored-trusted-domains"}));
    return;
  }
  pub::UpdateIgnoredTrustedDomainsParams params;
  if (!clear) {
    const std::vector<std::string> ignored = ec->GetStringSlice("ignored-trusted-domains");
    params.IgnoredTrustedDomains.assign(ignored.begin(), ignored.end());
  }
  auto [entry, err] = Service(ec)->UpdateIgnoredTrustedDomainsForAD(&params, ec->GetStringPtr("domain-name"));
  if (Failed(ec, err)) return;
  ShowDomain(ec, ValueOf(entry));
}

void ReDiscoverTrustedDomains(ExecutionContext* ec) {
  ops::TriggerTrustedDomainsDiscoveryParams params;
  params.DomainName = ec->GetString("domain-name");
  if (Failed(ec, Service(ec)->TriggerTrustedDomainsDiscoveryForAD(params))) return;
  Success(ec, "Successfully triggered trusted domain discovery.");
}

void UpdateTrustedDomainForAD(ExecutionContext* ec) {
  pub::UpdateTrustedDomainEnableParams params;
  context::FillRecord(ec, &params);
  if (!params.TrustedDomainsEnabled) {
    Error(ec, "Trusted domain enable must be either true or false.");
    return;
  }
  auto [entry, err] = Service(ec)->UpdateTrustedDomainForAD(&params, ec->GetStringPtr("domain-name"));
  if (Failed(ec, err)) return;
  ShowDomain(ec, ValueOf(entry));
}

}  // namespace quelby::cli::commands
