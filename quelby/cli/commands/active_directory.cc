// Handlers of the active-directory entity: joining and leaving domains,
// machine accounts, bind credentials, preferred domain controllers, the
// LDAP provider, Kerberos CA paths and plug-in, and the file service caches.
#include "quelby/cli/commands/active_directory.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;

// Passed to Show by the handlers that print entries, zones or the Kerberos setting; the CA path
// handlers pass "list-ca-paths" instead.
constexpr char kKey[] = "active-directory";

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
char32_t NextRune(std::string_view s, size_t* i) {
  const auto b = static_cast<unsigned char>(s[*i]);
  // The lead byte's top bits give the sequence length; 0 marks a byte that cannot lead, such as a
  // stray continuation byte. The caller must keep *i below s.size(), since s[*i] is read
  // unchecked.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len <= 1 || *i + len > s.size()) {
    ++*i;
    // Bit 31 lies above every code point, so a tagged stray byte can never equal a real character.
    return b | (len == 0 ? 0x80000000u : 0);
  }
  // The mask keeps the payload bits of the lead byte. For C3 A9, len is 2, C3 & 1F gives 3, and (3
  // << 6) | 29 gives E9, which is é.
  char32_t r = b & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[*i + k]);
    if ((c >> 6) != 2) {
      // Only the lead byte is consumed here, so decoding resumes at the byte that broke the
      // sequence and a valid character there is not swallowed.
      ++*i;
      return b | 0x80000000u;
    }
    r = (r << 6) | (c & 0x3f);
  }
  *i += len;
  return r;
}

// Equal under simple case folding of their code points.
bool EqualFold(std::string_view a, std::string_view b) {
  // Created once and never freed. An explicit locale keeps the folding independent of the one the
  // process runs in.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = NextRune(a, &i), y = NextRune(b, &j);
    if (x == y) continue;
    // Identical stray bytes have already passed the equality test above; a tagged value that
    // differs has no case to fold.
    if ((x | y) & 0x80000000u) return false;
    if (!utf8) {
      // Without the UTF-8 locale only ASCII letters fold; other characters must match exactly.
      if (x >= 0x80 || y >= 0x80 || std::towlower(x) != std::towlower(y)) return false;
      continue;
    }
    const auto wx = static_cast<wint_t>(x), wy = static_cast<wint_t>(y);
    // Agreement in either direction is enough. Greek σ and final ς have different lower-case forms
    // but share the capital Σ, so they compare equal.
    if (towlower_l(wx, utf8) != towlower_l(wy, utf8) && towupper_l(wx, utf8) != towupper_l(wy, utf8)) return false;
  }
  // Both texts must be used up, so "corp" does not match "corp.example".
  return i == a.size() && j == b.size();
}

// Adding and removing send the same request through ModifyCaPaths; AddCaPath alone tells the
// service which is meant. No flag fills it, so it is set here.
pub::CaPathsParams CaPath(ExecutionContext* ec, bool add) {
  pub::CaPathsParams p;
  context::FillRecord(ec, &p);
  p.AddCaPath = add;
  return p;
}

}  // namespace

// Shows the pattern of most handlers here: FillRecord copies in the flags whose table row names a
// field, the service is called, and a true from Failed ends the handler before anything is shown.
void CreateActiveDirectory(ExecutionContext* ec) {
  pub::CreateActiveDirectoryEntryParams params;
  context::FillRecord(ec, &params);
  pub::ActiveDirectoryEntry& e = params.ActiveDirectoryEntry;
  pub::PreferredDomainController controllers;
  controllers.DomainName = e.DomainName;
  // The domain-controllers flag has no field in the table, so it is read by hand and stored under
  // the new domain's own name.
  controllers.DomainControllers = SliceOrNil(ec->GetStringSlice("domain-controllers"));
  e.PreferredDomainControllers.push_back(std::move(controllers));
  auto [created, err] = Service(ec)->CreateActiveDirectory(params);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(created), KActiveDirectoryDetailsTemplate);
}

void DeleteActiveDirectory(ExecutionContext* ec) {
  pub::ActiveDirectoryEntry e;
  context::FillRecord(ec, &e);
  if (Failed(ec, Service(ec)->DeleteActiveDirectory(e))) return;
  // DomainName is an optional field, hence the fallback to empty text.
  Success(ec, "Active directory domain " + e.DomainName.value_or("") + " is deleted.");
}

void ListActiveDirectory(ExecutionContext* ec) {
  pub::ActiveDirectoryQueryParameters q;
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = true;
  auto [domains, err] = Service(ec)->ListActiveDirectory(&q);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, domains, KActiveDirectoryDetailsTemplate);
}

void ListCentrifyZones(ExecutionContext* ec) {
  pub::ListCentrifyZonesParams params;
  context::FillRecord(ec, &params);
  auto [zones, err] = Service(ec)->ListCentrifyZones(&params);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, zones, KListCentrifyZoneDetailsTemplate);
}

void UpdateMachineAccountsForAD(ExecutionContext* ec) {
  pub::UpdateMachineAccountsParams params;
  context::FillRecord(ec, &params);
  // The domain name travels beside the params because its table row fills no field of them.
  auto [entry, err] = Service(ec)->UpdateMachineAccountsForAD(&params, ec->GetStringPtr("domain-name"));
  if (Failed(ec, err)) return;
  pub::ActiveDirectoryEntry e = ValueOf(entry);
  // The accounts shown are those given on the command line; they replace whatever the returned
  // entry holds.
  e.MachineAccounts = params.MachineAccounts;
  output::Show(ec, kKey, e, KActiveDirectoryDetailsTemplate);
}

void UpdateLdapBindCredentialsForAD(ExecutionContext* ec) {
  pub::UpdateLdapBindCredentialsForAd params;
  context::FillRecord(ec, &params);
  if (Failed(ec, Service(ec)->UpdateLdapBindCredentialsForAD(&params, ec->GetStringPtr("domain-name")))) return;
  Success(ec, "Ldap bind credentials successfully updated.");
}

void AddActiveDirectoryCaPaths(ExecutionContext* ec) {
  const pub::CaPathsParams params = CaPath(ec, true);
  if (Failed(ec, Service(ec)->ModifyCaPaths(&params))) return;
  // ModifyCaPaths is used only for its error, so the table prints the request itself.
  output::Show(ec, "list-ca-paths", params, KCaPathsDetailsTemplate);
}

void RemoveActiveDirectoryCaPaths(ExecutionContext* ec) {
  const pub::CaPathsParams params = CaPath(ec, false);
  if (Failed(ec, Service(ec)->ModifyCaPaths(&params))) return;
  Success(ec, "Removed CA PATH for auth-domain: " + ec->GetString("auth-domain"));
}

void ListCaPaths(ExecutionContext* ec) {
  auto [paths, err] = Service(ec)->ListCaPaths();
  if (Failed(ec, err)) return;
  output::Show(ec, "list-ca-paths", paths, KCaPathsDetailsTemplate);
}

// Works as read, change, write back: the service takes the complete list of preferred controllers,
// so the current one is fetched first and entries for other domains are sent along unchanged.
void UpdatePreferredDomainControllersForAD(ExecutionContext* ec) {
  const std::string domain = ec->GetString("active-directory-domain-name");
  pub::ActiveDirectoryQueryParameters q;
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = true;
  auto [domains, err] = Service(ec)->ListActiveDirectory(&q);
  if (Failed(ec, err)) return;
  record::Slice<pub::PreferredDomainController> list;
  for (const pub::ActiveDirectoryEntry& d : domains) {
    if (d.DomainName && EqualFold(*d.DomainName, domain)) {
      // If no domain matches, list stays empty.
      list = d.PreferredDomainControllers;
      break;
    }
  }
  pub::PreferredDomainController entry;
  // Without a trusted domain, the controllers belong to the Active Directory domain itself.
  entry.DomainName = ec->GetStringPtr("trusted-domain-name").value_or(domain);
  entry.DomainControllers = SliceOrNil(ec->GetStringSlice("domain-controllers"));
  // The table's rule demands exactly one of this flag and domain-controllers, so its absence means
  // there are controllers to add.
  if (auto clear = ec->GetBoolPtr("clear-preferred-domain-controller")) {
    if (list.empty()) {
      Error(ec, record::GoSprintf("There is no preferred domain controller to remove from domain %q",
                                  {*entry.DomainName}));
      return;
    }
    if (*clear) list.clear();
  } else {
    bool merged = false;
    for (pub::PreferredDomainController& c : list) {
      if (c.DomainName && EqualFold(*c.DomainName, *entry.DomainName)) {
        // New controllers go after the existing ones: an entry with dc1, given dc2, is sent as
        // dc1, dc2.
        for (const std::string& dc : entry.DomainControllers) c.DomainControllers.push_back(dc);
        merged = true;
        break;
      }
    }
    // Moving is fine only because entry is not read after this point.
    if (!merged) list.push_back(std::move(entry));
  }
  // Clearing leaves nothing in the list; this makes it an empty list rather than a nil one before
  // it is sent.
  list.MakeNonNil();
  auto [updated, updateErr] = Service(ec)->UpdatePreferredDomainControllersForAD(&list, domain);
  if (Failed(ec, updateErr)) return;
  output::Show(ec, kKey, ValueOf(updated), KActiveDirectoryDetailsTemplate);
}

// The clear-ldap-mapping flag fills no field and is not read here. Giving it excludes ldap-id by
// rule, so LdapProviderId is left unfilled in the request.
void UpdateLdapProviderForAD(ExecutionContext* ec) {
  pub::UpdateLdapProviderParams params;
  context::FillRecord(ec, &params);
  auto [entry, err] = Service(ec)->UpdateLdapProviderForAD(&params, ec->GetStringPtr("domain-name"));
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(entry), KActiveDirectoryDetailsTemplate);
}

void UpdateKerberosPluginSetting(ExecutionContext* ec) {
  pub::UpdateKerberosPluginParameters params;
  context::FillRecord(ec, &params);
  auto [setting, err] = Service(ec)->UpdateKerberosSetting(&params);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(setting), KKerberosSettingTemplate);
  Success(ec, "This change will be applied after ostrel service is restarted.");
}

void ListKerberosPluginSetting(ExecutionContext* ec) {
  auto [setting, err] = Service(ec)->ListKerberosSetting();
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(setting), KKerberosSettingTemplate);
}

// The choice of caches and nodes, defaults included, comes from the flag table; the handler adds
// nothing to it.
void ClearOstrelCache(ExecutionContext* ec) {
  server::data::ClearOstrelCacheParams params;
  context::FillRecord(ec, &params);
  if (Failed(ec, Service(ec)->ClearOstrelCache(params))) return;
  Success(ec, "Ostrel cache successfully cleared.");
}

}  // namespace quelby::cli::commands
