// The built-in roles as the command line names them.
#ifndef QUELBY_SERVER_SERVICES_PRINCIPALS_SEEDED_ROLES_DATA_H_
#define QUELBY_SERVER_SERVICES_PRINCIPALS_SEEDED_ROLES_DATA_H_

#include <map>
#include <string>

namespace quelby::server::services::principals {

// Upper-case command-line role name to the built-in role's name; built on
// first use, read-only afterwards.
const std::map<std::string, std::string>& CliToInternalRoles();

}  // namespace quelby::server::services::principals

#endif  // QUELBY_SERVER_SERVICES_PRINCIPALS_SEEDED_ROLES_DATA_H_
