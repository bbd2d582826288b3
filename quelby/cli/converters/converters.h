// Display names of the LDAP authentication level, the view security mode
// and the protocol access level: the schema name without its leading "k",
// and back.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "quelby/server/data/public/user_enums.rec.h"
#include "quelby/server/data/public/view_enums.rec.h"
#include "util/errors/error.h"

namespace quelby::cli::converters {

using server::data::public_::AuthType;
using server::data::public_::ProtocolAccessLevel;
using server::data::public_::SecurityMode;

// Case-insensitive ("simple", "SIMPLE" and "Simple" are kSimple); none for
// an empty or unknown text.
std::optional<AuthType> DisplayStringToAuthType(const std::string& s);
std::pair<std::string, util::errors::Error> AuthTypeToDisplayString(std::optional<AuthType> t);
std::pair<std::string, util::errors::Error> SecurityModeToDisplayString(std::optional<SecurityMode> m);
// Only the first letter of each word may differ in case ("readOnly" is
// kReadOnly, "readonly" is none).
std::optional<ProtocolAccessLevel> DisplayStringToProtocolAccessLevel(const std::string& s);
std::pair<std::string, util::errors::Error> ProtocolAccessLevelToDisplayString(std::optional<ProtocolAccessLevel> l);

}  // namespace quelby::cli::converters
