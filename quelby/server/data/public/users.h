// Methods of the user, group and role records.
#pragma once

#include <string>
#include <string_view>

#include "quelby/server/data/public/users.rec.h"

namespace quelby::server::data::public_ {

// `restricted`, false when unset.
bool IsRestricted(const User& u);
bool IsRestricted(const Group& g);

// `tenantId`, or "" when unset.
std::string GetTenantId(const User& u);
// `sid`, or "" when unset.
std::string GetSid(const User& u);

// True when other is present and both users have username and domain set and
// equal to the other's, ignoring letter case.
bool IsSameUser(const User& u, const User* other);

// Sets preferences.locale when locale is a supported one (compared exactly),
// creating preferences; otherwise changes nothing and logs an ERROR line.
// Does nothing for no user.
void SetLocale(User* u, std::string_view locale);

// True when PrivilegeToExistMap holds an entry for the name, whatever its value.
bool HasPrivilege(const Role& r, std::string_view privilege);

}  // namespace quelby::server::data::public_
