// Settings and privilege split tables of the management service's
// principals module.
#ifndef QUELBY_SERVER_SERVICES_PRINCIPALS_PRINCIPALS_FLAGS_H_
#define QUELBY_SERVER_SERVICES_PRINCIPALS_PRINCIPALS_FLAGS_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quelby::server::services::principals {

using PrivSplitMap = std::map<std::string, std::vector<std::string>>;

struct PrincipalsTables {
  PrivSplitMap privSplitMapv4, privSplitMapv5, privSplitMapv7, privSplitMapv9;
  std::mutex rolesLock, usersLock;
};
PrincipalsTables& Principals();

// Registers the settings and builds the tables; once.
void InitPrincipals();

}  // namespace quelby::server::services::principals

#endif  // QUELBY_SERVER_SERVICES_PRINCIPALS_PRINCIPALS_FLAGS_H_
