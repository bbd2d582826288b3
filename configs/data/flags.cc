#include "configs/data/flags.h"

#include "util/goflag/flag_table.h"

namespace tarvex::configs::data {

namespace {

constexpr goflag::FlagDef kDataFlags[] = {
    {"viewbox_brick_size_left_shift_bits", goflag::FlagType::kInt64, "0",
     "Override the number of bits by which the brick size is left shifted. If this value is negative, the "
     "values will be right shifted by the corresponding amount.\n"},
    {"viewbox_non_dedup_chunk_size", goflag::FlagType::kInt64, "32768",
     "Non-dedup chunk size used for a new view-box. This  needs to be smaller than the brick size.\n"},
    {"viewbox_min_dedup_chunk_size", goflag::FlagType::kInt64, "16384",
     "Min-dedup chunk size used for a new view-box.\n"},
    {"viewbox_max_deup_chunk_size", goflag::FlagType::kInt64, "49152",
     "Max-dedup chunk size used for a new view-box.\n"},
    {"cloud_tier_admission_control_threshold", goflag::FlagType::kInt64, "65",
     "The admission control threshold for cloud tier\n"},
    {"config_cpu_millicores_threshold_for_app_node_designation", goflag::FlagType::kInt64, "4000",
     "If a node has less than this many CPU millicores for Tarvex services, then the node is considered an "
     "app node regardless of the node type."},
    {"config_memory_bytes_threshold_for_app_node_designation", goflag::FlagType::kInt64, "17179869184",
     "If a node has less than this much memory in bytes for Tarvex services, then the node is considered an "
     "app node regardless of the node type."},
    {"config_min_apps_cpu_reservation_for_app_node_designation", goflag::FlagType::kInt64, "80",
     "If a node has this percentage or greater of CPU reserved for apps, then the node is considered an app "
     "node regardless of the node type."},
    {"config_min_apps_memory_reservation_for_app_node_designation", goflag::FlagType::kInt64, "80",
     "If a node has this percentage or greater of memory reserved for apps, then the node is considered an "
     "app node regardless of the node type."},
    {"config_enable_node_apps_resource_reservations", goflag::FlagType::kBool, "true",
     "If true, consider node apps resource reservation settings. Otherwise ignore them."},
    {"ospryn_prefer_ssd_tier", goflag::FlagType::kBool, "false",
     "We will set this to true for the models that have fault tolerant remote disks. If true, we will "
     "reserve space on SSD tier."},
    {"support_server_v2_default_hostname", goflag::FlagType::kString, "support-v2.tarvex.com",
     "Version 2 Support server hostname."},
    {"support_server_v2_default_port", goflag::FlagType::kInt64, "443", "Version 2 Support server port."},
};

struct Secrets {
  std::string* support_server_v2_tunnel_key;
  std::string* support_server_reverse_tunnel_key;
};

const Secrets& Define() {
  static const Secrets* s = [] {
    goflag::RegisterFlagTable(kDataFlags);
    auto* x = new Secrets;
    x->support_server_v2_tunnel_key =
        goflag::SecretString("support_server_v2_tunnel_key", "", "Version 2 Support server key.");
    x->support_server_reverse_tunnel_key = goflag::SecretString(
        "support_server_reverse_tunnel_key", "",
        "Protected reverse-tunnel key given to a new support server (base64).");
    return x;
  }();
  return *s;
}

}  // namespace

void DefineFlags() { Define(); }

const DataFlags& Flags() {
  static const DataFlags* flags = [] {
    const Secrets& secrets = Define();
    auto* f = new DataFlags();
    f->viewbox_brick_size_left_shift_bits = &goflag::MustVar<int64_t>("viewbox_brick_size_left_shift_bits");
    f->viewbox_non_dedup_chunk_size = &goflag::MustVar<int64_t>("viewbox_non_dedup_chunk_size");
    f->viewbox_min_dedup_chunk_size = &goflag::MustVar<int64_t>("viewbox_min_dedup_chunk_size");
    f->viewbox_max_deup_chunk_size = &goflag::MustVar<int64_t>("viewbox_max_deup_chunk_size");
    f->cloud_tier_admission_control_threshold = &goflag::MustVar<int64_t>("cloud_tier_admission_control_threshold");
    f->config_cpu_millicores_threshold_for_app_node_designation =
        &goflag::MustVar<int64_t>("config_cpu_millicores_threshold_for_app_node_designation");
    f->config_memory_bytes_threshold_for_app_node_designation =
        &goflag::MustVar<int64_t>("config_memory_bytes_threshold_for_app_node_designation");
    f->config_min_apps_cpu_reservation_for_app_node_designation =
        &goflag::MustVar<int64_t>("config_min_apps_cpu_reservation_for_app_node_designation");
    f->config_min_apps_memory_reservation_for_app_node_designation =
        &goflag::MustVar<int64_t>("config_min_apps_memory_reservation_for_app_node_designation");
    f->config_enable_node_apps_resource_reservations =
        &goflag::MustVar<bool>("config_enable_node_apps_resource_reservations");
    f->ospryn_prefer_ssd_tier = &goflag::MustVar<bool>("ospryn_prefer_ssd_tier");
    f->support_server_v2_default_hostname = &goflag::MustVar<std::string>("support_server_v2_default_hostname");
    f->support_server_v2_default_port = &goflag::MustVar<int64_t>("support_server_v2_default_port");
    f->support_server_v2_tunnel_key = secrets.support_server_v2_tunnel_key;
    f->support_server_reverse_tunnel_key = secrets.support_server_reverse_tunnel_key;
    return f;
  }();
  return *flags;
}

}  // namespace tarvex::configs::data
