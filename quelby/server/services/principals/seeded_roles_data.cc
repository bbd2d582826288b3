#include "quelby/server/services/principals/seeded_roles_data.h"

namespace quelby::server::services::principals {

const std::map<std::string, std::string>& CliToInternalRoles() {
  static const std::map<std::string, std::string> roles = {
      {"ADMIN", "TARVEX_ADMIN"},
      {"OPS", "TARVEX_USER"},
      {"VIEW", "TARVEX_VIEWER"},
      {"SELF_SERVICE", "TARVEX_SELF_SERVICE"},
      {"DATA_SECURITY", "TARVEX_DATA_SECURITY"},
      {"DATA_GOVERNANCE", "TARVEX_DATA_GOVERNANCE"},
      {"DURREL", "TARVEX_DURREL"},
      {"SMB_SECURITY", "TARVEX_SMB"},
      {"REPLICATION", "TARVEX_REPLICATION_USER"},
      {"HIGH_CLASSIFIED", "TARVEX_HIGH_CLASSIFIED"},
  };
  return roles;
}

}  // namespace quelby::server::services::principals
