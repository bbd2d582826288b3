#include "configs/data/flags.h"

#include "util/goflag/goflag.h"

namespace tarvex::configs::data {

const DataFlags& Flags() {
  static const DataFlags* flags = [] {
    auto* f = new DataFlags();
    f->viewbox_brick_size_left_shift_bits = goflag::Int64(
        "viewbox_brick_size_left_shift_bits", 0,
        "Override the number of bits by which the brick size is left shifted. If this value is negative, the "
        "values will be right shifted by the corresponding amount.\n");
    f->viewbox_non_dedup_chunk_size = goflag::Int64(
        "viewbox_non_dedup_chunk_size", 32768,
        "Non-dedup chunk size used for a new view-box. This  needs to be smaller than the brick size.\n");
    f->viewbox_min_dedup_chunk_size =
        goflag::Int64("viewbox_min_dedup_chunk_size", 16384, "Min-dedup chunk size used for a new view-box.\n");
    f->viewbox_max_deup_chunk_size =
        goflag::Int64("viewbox_max_deup_chunk_size", 49152, "Max-dedup chunk size used for a new view-box.\n");
    f->cloud_tier_admission_control_threshold = goflag::Int64(
        "cloud_tier_admission_control_threshold", 65, "The admission control threshold for cloud tier\n");
    f->config_cpu_millicores_threshold_for_app_node_designation = goflag::Int64(
        "config_cpu_millicores_threshold_for_app_node_designation", 4000,
        "If a node has less than this many CPU millicores for Tarvex services, then the node is considered an "
        "app node regardless of the node type.");
    f->config_memory_bytes_threshold_for_app_node_designation = goflag::Int64(
        "config_memory_bytes_threshold_for_app_node_designation", int64_t{17179869184},
        "If a node has less than this much memory in bytes for Tarvex services, then the node is considered an "
        "app node regardless of the node type.");
    f->config_min_apps_cpu_reservation_for_app_node_designation = goflag::Int64(
        "config_min_apps_cpu_reservation_for_app_node_designation", 80,
        "If a node has this percentage or greater of CPU reserved for apps, then the node is considered an app "
        "node regardless of the node type.");
    f->config_min_apps_memory_reservation_for_app_node_designation = goflag::Int64(
        "config_min_apps_memory_reservation_for_app_node_designation", 80,
        "If a node has this percentage or greater of memory reserved for apps, then the node is considered an "
        "app node regardless of the node type.");
    f->config_enable_node_apps_resource_reservations =
        goflag::Bool("config_enable_node_apps_resource_reservations", true,
                     "If true, consider node apps resource reservation settings. Otherwise ignore them.");
    f->ospryn_prefer_ssd_tier = goflag::Bool(
        "ospryn_prefer_ssd_tier", false,
        "We will set this to true for the models that have fault tolerant remote disks. If true, we will "
        "reserve space on SSD tier.");
    f->support_server_v2_default_hostname = goflag::String(
        "support_server_v2_default_hostname", "support-v2.tarvex.com", "Version 2 Support server hostname.");
    f->support_server_v2_tunnel_key =
        goflag::SecretString("support_server_v2_tunnel_key", "", "Version 2 Support server key.");
    f->support_server_v2_default_port =
        goflag::Int64("support_server_v2_default_port", 443, "Version 2 Support server port.");
    f->support_server_reverse_tunnel_key = goflag::SecretString(
        "support_server_reverse_tunnel_key", "",
        "Protected reverse-tunnel key given to a new support server (base64).");
    return f;
  }();
  return *flags;
}

}  // namespace tarvex::configs::data
