// The node agent's cluster status record as printed by `quelby_cli
// --output=prettyjson cluster status`.
#ifndef UTIL_UTILS_CLI_CLUSTER_STATUS_H_
#define UTIL_UTILS_CLI_CLUSTER_STATUS_H_

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace util::utils::cli {

// Missing keys stay zero; unknown keys are ignored; nested records and
// lists are kept as decoded JSON (null when absent).
struct ClusterStatusResp {
  int64_t cluster_id = 0;                     // clusterId
  int64_t incarnation_id = 0;                 // incarnationId
  std::string cluster_name;                   // clusterName
  nlohmann::json bulletin_state;              // bulletinState (object)
  nlohmann::json node_status;                 // nodeStatus (array)
  nlohmann::json system_app_status;           // systemAppStatus (array)
  std::string message;                        // message
  nlohmann::json cluster_config;              // clusterConfig (object)
  int64_t current_upgrade_ticket_holder = 0;  // currentUpgradeTicketHolder
  int64_t current_restart_ticket_holder = 0;  // currentRestartTicketHolder
  bool is_service_state_synced = false;       // isServiceStateSynced
  std::string healing_status;                 // healingStatus
  int32_t ip_preference = 0;                  // ipPreference
  nlohmann::json airgap_config;               // airgapConfig (object)

  // One line with every field: "&{ClusterId:1 ... AirgapConfig:{...}}".
  std::string ToString() const;
};

// Decodes the output of `cluster status`. An error record in it gives
// "Failed to get cluster status: errcode: <code>, msg: <message>"; output
// that is not a status record gives "Failed to unmarshal cluster status
// response" (and an error log line with the decoder's reason).
bool ParseClusterStatusJson(const std::string& output, ClusterStatusResp* status, std::string* err);

}  // namespace util::utils::cli

#endif  // UTIL_UTILS_CLI_CLUSTER_STATUS_H_
