// Methods and text forms of the user, group, role and organisation records.
#include "quelby/server/data/public/users.h"

#include <string>

#include "glog/glog.h"
#include "quelby/server/common/common.h"
#include "quelby/server/data/public/tenancy.rec.h"
#include "quelby/server/data/public/tenants.rec.h"

namespace quelby::server::data::public_ {
namespace {

// Folds only the ASCII letters A to Z; other bytes must be identical, so accented letters in UTF-8
// that differ in case count as different. The length check comes first and keeps b[i] within
// range.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool IsRestricted(const User& u) { return u.UserParameters.Restricted.value_or(false); }
bool IsRestricted(const Group& g) { return g.GroupParameters.Restricted.value_or(false); }

std::string GetTenantId(const User& u) { return u.TenantId.value_or(""); }
std::string GetSid(const User& u) { return u.Sid.value_or(""); }

// An unset name or domain never matches, not even another unset one, whereas two present but empty
// texts are equal. The check also has to precede the dereferences below.
bool IsSameUser(const User& u, const User* other) {
  if (!other) return false;
  const UserParameters& a = u.UserParameters;
  const UserParameters& b = other->UserParameters;
  if (!a.Username || !a.Domain || !b.Username || !b.Domain) return false;
  return EqualFold(*a.Username, *b.Username) && EqualFold(*a.Domain, *b.Domain);
}

void SetLocale(User* u, std::string_view locale) {
  if (!u) return;
  // Initialisation comes before the locale table is fetched from the shared settings.
  common::InitCommon();
  const auto& supported = common::Common().SupportedLocales;
  auto it = supported.find(std::string(locale));
  // A locale listed with the value false is refused just like one that is missing. Using find
  // leaves the shared table unchanged on a miss.
  if (it == supported.end() || !it->second) {
    glog::Errorf("Can't set unsupported locale: %s for user: %s", std::string(locale),
                 u->UserParameters.Username.value_or(""));
    return;
  }
  // Preferences are created only once the locale has been accepted, so a refused locale leaves
  // them unset. Existing preferences keep their other members.
  if (!u->Preferences) u->Preferences.emplace();
  u->Preferences->Locale = std::string(locale);
}

bool HasPrivilege(const Role& r, std::string_view privilege) {
  return r.PrivilegeToExistMap.find(std::string(privilege)) != r.PrivilegeToExistMap.end();
}

// A tenant is rendered as its id, while the two records below are rendered as the organisation's
// name.
std::string TenantText(const Tenant& t) { return t.TenantIdData.TenantId.value_or(""); }
std::string TenantInfoText(const TenantInfo& t) { return t.Name.value_or(""); }
std::string TenantConfigText(const TenantConfig& t) { return t.TenantInfo.Name.value_or(""); }

}  // namespace quelby::server::data::public_
