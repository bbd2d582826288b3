// Flags of the configuration packages, read as process-wide values.
#ifndef CONFIGS_DATA_FLAGS_H_
#define CONFIGS_DATA_FLAGS_H_

#include <cstdint>
#include <string>

namespace tarvex::configs::data {

struct DataFlags {
  int64_t* viewbox_brick_size_left_shift_bits;
  int64_t* viewbox_non_dedup_chunk_size;
  int64_t* viewbox_min_dedup_chunk_size;
  int64_t* viewbox_max_deup_chunk_size;
  int64_t* cloud_tier_admission_control_threshold;
  int64_t* config_cpu_millicores_threshold_for_app_node_designation;
  int64_t* config_memory_bytes_threshold_for_app_node_designation;
  int64_t* config_min_apps_cpu_reservation_for_app_node_designation;
  int64_t* config_min_apps_memory_reservation_for_app_node_designation;
  bool* config_enable_node_apps_resource_reservations;
  bool* ospryn_prefer_ssd_tier;
  std::string* support_server_v2_default_hostname;
  // A secret: never shown in usage texts or logs.
  std::string* support_server_v2_tunnel_key;
  int64_t* support_server_v2_default_port;
  // The first-generation reverse-tunnel key, protected; empty unless given.
  std::string* support_server_reverse_tunnel_key;
};

// Defines the flags; each is made when first read.
void DefineFlags();
// Defines the flags on first use and returns them.
const DataFlags& Flags();

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_FLAGS_H_
