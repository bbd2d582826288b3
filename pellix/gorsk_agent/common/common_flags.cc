#include "pellix/gorsk_agent/common/common_flags.h"

#include <string>

#include "pellix/gorsk_agent/data/bundle.rec.h"
#include "util/goflag/flag_table.h"
#include "util/record/record.h"

namespace pellix::gorsk_agent::common {

namespace {

using goflag::FlagDef;
using goflag::FlagType;

constexpr FlagDef kCollectionFlags[] = {
    {"gorsk_agent_disable_scheduled_collection", FlagType::kBool, "false",
     "If set gorsk agent will not schedule collectors. "},
    {"lanthor_agent_bulletin_check_sw_target_version", FlagType::kBool, "true",
     "If set it checks the target s/w version in the bulletin during upgrades."},
    {"lanthor_agent_nightly_bundle_collection_interval", FlagType::kDuration, "25h0m0s",
     "Specifies the collection interval of nightly bundle."},
    {"lanthor_required_stats_json", FlagType::kString, "/home/tarvex/software/sprall/bin/lanthor_agent_required_stats.json",
     "Specifies the file name that contains required stats to be collected"},
    {"prometheus_stats_collection_config", FlagType::kString, "/home/tarvex/software/sprall/bin/prometheus_stats_collection_config.json",
     "Specifies the file name that contains the allow and omit list of labels that metrics can possess that are to be exposed inprometheus format."},
    {"lanthor_agent_stats_output_file_name", FlagType::kString, "lanthor_agent_stats_result.json",
     "Specifies the file name that contains the collected the stats output"},
};

constexpr FlagDef kMoreFlags[] = {
    {"solar_vane_script_path", FlagType::kString, "/home/tarvex/software/sprall/bin/solarvane.sh",
     "Path for solar vane script"},
    {"lanthor_agent_internal_data_collection", FlagType::kBool, "false",
     "If set, lanthor agent will collect data for internal test automation."},
    {"lanthor_agent_internal_data_collection_dir", FlagType::kString, "internal_data",
     "Specifies the directory where data collected for internal test automation is stored."},
    {"lanthor_agent_required_quelby_metadata_json", FlagType::kString, "/home/tarvex/software/sprall/bin/lanthor_agent_required_quelby_metadata.json",
     "Specifies the file name that contains required Quelby endpoints to be collected"},
    {"lanthor_vulscan_pagination_size", FlagType::kUint64, "100",
     "Specifies page size for vulscanner app metadata retrieval."},
    {"lanthor_data_classification_max_result_size", FlagType::kInt64, "536870912",
     "Specifies the max updates size in bytes for data classification updates."},
    {"lanthor_agent_alerts_collector_config_json", FlagType::kString, "/home/tarvex/software/sprall/bin/lanthor_agent_alerts_collector_config.json",
     "Specifies the file that specifies the filter of alerts collector to run"},
    {"healthcheck_results_path", FlagType::kString, "/home/tarvex/data/support-toolbox/healthchecks/",
     "Specifies the path to file that has healthcheck test results"},
    {"lanthor_agent_morvane_entities_per_batch", FlagType::kInt64, "1000",
     "Max number of entities in one batch to fetch from morvane."},
    {"lanthor_agent_required_metricz_stats_json", FlagType::kString, "/home/tarvex/software/sprall/bin/lanthor_agent_required_metricz_stats.json",
     "Specifies the file name that contains required metricz stats to be collected"},
    {"lanthor_agent_protection_run_threshold_bytes", FlagType::kInt64, "6000000",
     "Size at which the protection job shouldbe broken to various runs with tasks de-normalized."},
    {"entity_ids_to_print_proto", FlagType::kString, "",
     "entityIds to print any/all related protos during collection"},
    {"gorsk_agent_prune_morvane_entity_proto", FlagType::kBool, "true",
     "Flag to determine whether gorsk agent should prune entity protos for unwanted info"},
    {"lanthor_agent_grpc_server_uri", FlagType::kString, "data.lanthor.tarvex.com:443",
     "Specifies the default grpc server uri along with port number to connect with."},
    {"lanthor_agent_grpc_piggy_back_uri", FlagType::kString, "data.lanthor.tarvex.com:443",
     "Specifies the default grpc piggy back server uri along with port number to connect with."},
    {"lanthor_agent_use_grpc_for_transport", FlagType::kBool, "true",
     "If set grpc will be used for bi-directional communication."},
    {"lanthor_agent_disable_cloud_transport", FlagType::kBool, "false",
     "If set cloud transport will be disabled."},
    {"lanthor_agent_use_custom_lanthor_server", FlagType::kBool, "false",
     "If set custom LANTHOR server will be used. The configuration can set with lanthor_agent_grpc_server_uri and lanthor_agent_grpc_piggy_back_uri"},
    {"lanthor_agent_enable_tls", FlagType::kBool, "true",
     "If set tls will be enabled and lanthor certs will be used for the communication."},
    {"lanthor_agent_simulation", FlagType::kBool, "false",
     "If set, lanthor agent will run in simulation mode."},
    {"lanthor_agent_override_mastership", FlagType::kBool, "false",
     "If set current node will act as master and will not depend on anyother node for mastership"},
    {"lanthor_agent_enable_communication", FlagType::kBool, "false",
     "Enable lanthor agent communication to lanthor server"},
    {"lanthor_agent_healthy_heart_beat_interval", FlagType::kDuration, "2m0s",
     "Time interval within which if we receive a heart beat to consider piggy back connection to be healthy"},
    {"lanthor_agent_enable_onprem_palvox", FlagType::kBool, "true",
     "If set then lanthor agent will start and maintain on-prem palvox service"},
    {"lanthor_agent_use_onprem_etl_server", FlagType::kBool, "true",
     "If set then lanthor agent will use on prem etl server for on cluster etl"},
    {"lanthor_agent_disable_proxy", FlagType::kBool, "false",
     "If set then any proxy config or settings will be disabled."},
    {"lanthor_agent_override_proxyurl", FlagType::kString, "",
     "If set this url will be used for proxy configuration. The url should have scheme and port."},
    {"lanthor_agent_quelby_proxy_connection_timeout_duration", FlagType::kUint64, "5000",
     "Specifies the timeout duration for HTTP requests to Quelby Proxy."},
    {"lanthor_agent_quelby_proxy_read_timeout_duration", FlagType::kUint64, "60000",
     "Specifies the read timeout duration for HTTP requests to Quelby Proxy."},
    {"lanthor_agent_quelby_proxy_connection_retry_delay", FlagType::kUint64, "1000",
     "Specifies the delay between retries of failed HTTP requests to Quelby Proxy."},
    {"lanthor_agent_quelby_proxy_connection_retry_count", FlagType::kInt64, "3",
     "Specifies the number of retries of failed HTTP requests to Quelby Proxy."},
    {"lanthor_agent_zentor_num_retry_count", FlagType::kInt64, "3",
     "Number of retries done to read/write keys from/to zentor."},
    {"gorsk_agent_connection_timeout_duration", FlagType::kDuration, "5s",
     "Specifies the connection timeout duration for HTTP requests to gorsk agent processes on other nodes."},
    {"gorsk_agent_read_timeout_duration", FlagType::kDuration, "30s",
     "Specifies the read timeout duration for HTTP requests to gorsk agent  processes on other nodes."},
    {"gorsk_agent_idle_connection_timeout_duration", FlagType::kDuration, "30s",
     "Specifies the timeout duration for underlying socket connection used by http connection between gorsk agent nodes."},
};

// The bundle directory defaults are the names of the bundle types.
std::string BundleName(pellix::gorsk_agent::data::SupportBundleType t) { return record::EnumString(t); }

}  // namespace

void RegisterCommonFlags() {
  static bool done = false;
  if (done) return;
  done = true;
  using pellix::gorsk_agent::data::SupportBundleType;
  static const std::string nightly = BundleName(SupportBundleType::kNightlyBundle);
  static const std::string realTime = BundleName(SupportBundleType::kRealTimeBundle);
  static const std::string support = BundleName(SupportBundleType::kSupportBundle);
  static const FlagDef kBundleFlags[] = {
      {"lanthor_agent_nightly_bundle_directory_name", FlagType::kString, nightly,
       "Specifies the name of the nightly bundle directory"},
      {"lanthor_agent_real_time_bundle_directory_name", FlagType::kString, realTime,
       "Specifies the name of the real time directory"},
      {"lanthor_agent_support_bundle_directory_name", FlagType::kString, support,
       "Specifies the name of the support bundle directory"},
  };
  goflag::RegisterFlagTable(kCollectionFlags);
  goflag::RegisterFlagTable(kBundleFlags);
  goflag::RegisterFlagTable(kMoreFlags);
}

}  // namespace pellix::gorsk_agent::common
