// The modules that quelby_cli and tarvex_cloud_cluster_creator set up before
// they read their command lines: one row per module (its name, its init
// function, the programs that link it), in start-up order. Each program's
// start-up file runs the rows marked for it with RunLinkedModules<program>();
// a row for the other program is neither called nor linked.
//
// Start-up runs on the main thread, before any other thread exists; the init
// functions register flags and fill tables and take no callbacks.
#ifndef STARTUP_LINKED_MODULES_H_
#define STARTUP_LINKED_MODULES_H_

#include <cstddef>
#include <string_view>

#include "hollin_mr/stats/schema_names.h"
#include "morvane/go/client/client_flags.h"
#include "morvane/go/grpc_adapter/grpc_adapter.h"
#include "pellix/gorsk_agent/codes/codes.h"
#include "pellix/gorsk_agent/common/common_flags.h"
#include "pellix/gorsk_agent/data/data_flags.h"
#include "pellix/gorsk_agent/utils/utils_flags.h"
#include "pellix/server/adapter/adapter_flags.h"
#include "pellix/server/common/common.h"
#include "pellix/server/ctx/ctx_flags.h"
#include "pellix/server/service/proxy_vm.h"
#include "pellix/server/service/service.h"
#include "pellix/server/tasks/tasks_flags.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "qa/lib/swaggerConnector/connector.h"
#include "quelby/cli/commands/hardware_model.h"
#include "quelby/cli/commands/node_executors.h"
#include "quelby/cli/commands/security_config.h"
#include "quelby/server/adapter/adapter_flags.h"
#include "quelby/server/adapter/v2/adapter_v2_flags.h"
#include "quelby/server/adapter/zqk/adapter_zqk_flags.h"
#include "quelby/server/assemblers/assemblers_flags.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "quelby/server/baseops/baseops_flags.h"
#include "quelby/server/common/common.h"
#include "quelby/server/common/draas/draas.h"
#include "quelby/server/common/zelvaas/zelvaas.h"
#include "quelby/server/common/zqk/zqk.h"
#include "quelby/server/converters/v2/converter_tables.h"
#include "quelby/server/data/elastic/data_elastic_flags.h"
#include "quelby/server/data/public/public_flags.h"
#include "quelby/server/data/zqk/data_zqk_flags.h"
#include "quelby/server/services/brevon/brevon_flags.h"
#include "quelby/server/services/cache/cache_flags.h"
#include "quelby/server/services/kafka/data/kafka_data_flags.h"
#include "quelby/server/services/kafka/kafka_flags.h"
#include "quelby/server/services/msft/msft_flags.h"
#include "quelby/server/services/postgres/postgres_flags.h"
#include "quelby/server/services/principals/principals_flags.h"
#include "quelby/server/services/support/support_flags.h"
#include "quelby/server/utils/ad_utils.h"
#include "stats/client/stats_client_flags.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform_apis.h"

namespace tarvex::startup {

// The programs, as bits of a row's program set.
enum Program : unsigned {
  kQuelbyCli = 1u << 0,
  kClusterCreator = 1u << 1,
};
inline constexpr unsigned kBothPrograms = kQuelbyCli | kClusterCreator;

// The table: ROW(name, init function, programs). The hardware layer's
// settings come first; every module after the one it reads settings of.
#define TARVEX_LINKED_MODULES(ROW)                                                                   \
  ROW("hal startup flags", ::util::hal::RegisterHalStartupFlags, kBothPrograms)                      \
  ROW("hal platform layer", ::util::hal::InstallPlatformLayer, kBothPrograms)                        \
  ROW("hardware model", ::quelby::cli::commands::RegisterHardwareModelFlags, kQuelbyCli)             \
  ROW("security config", ::quelby::cli::commands::RegisterSecurityConfigFlags, kQuelbyCli)           \
  ROW("node commands", ::quelby::cli::commands::RegisterNodeCommandFlags, kQuelbyCli)                \
  ROW("pellix common", ::pellix::server::common::InitCommon, kBothPrograms)                          \
  ROW("pellix adapter", ::pellix::server::adapter::RegisterAdapterFlags, kBothPrograms)              \
  ROW("pellix tasks", ::pellix::server::tasks::InitTasks, kBothPrograms)                             \
  ROW("pellix ctx", ::pellix::server::ctx::RegisterCtxFlags, kBothPrograms)                          \
  ROW("pellix server utils", ::pellix::server::utils::InitServerUtils, kQuelbyCli)                   \
  ROW("pellix service", ::pellix::server::service::RegisterServiceFlags, kQuelbyCli)                 \
  ROW("gorsk agent common", ::pellix::gorsk_agent::common::RegisterCommonFlags, kQuelbyCli)          \
  ROW("gorsk agent utils", ::pellix::gorsk_agent::utils::InitAgentUtils, kQuelbyCli)                 \
  ROW("gorsk agent data", ::pellix::gorsk_agent::data::RegisterDataFlags, kQuelbyCli)                \
  ROW("gorsk agent codes", ::pellix::gorsk_agent::codes::InitCodes, kQuelbyCli)                      \
  ROW("quelby common", ::quelby::server::common::InitCommon, kBothPrograms)                          \
  ROW("quelby public data", ::quelby::server::data::public_::InitPublic, kBothPrograms)              \
  ROW("quelby converters", ::quelby::server::assemblers::converters::RegisterConvertersFlags,        \
      kBothPrograms)                                                                                 \
  ROW("quelby assemblers", ::quelby::server::assemblers::RegisterAssemblersFlags, kBothPrograms)     \
  ROW("quelby zqk", ::quelby::server::common::zqk::InitZqk, kQuelbyCli)                              \
  ROW("quelby zelvaas", ::quelby::server::common::zelvaas::InitZelvaas, kQuelbyCli)                  \
  ROW("quelby draas", ::quelby::server::common::draas::InitDraas, kQuelbyCli)                        \
  ROW("quelby v2 converters", ::quelby::server::converters::v2::InitConverters, kQuelbyCli)          \
  ROW("quelby adapter", ::quelby::server::adapter::RegisterAdapterFlags, kQuelbyCli)                 \
  ROW("quelby zqk adapter", ::quelby::server::adapter::zqk::RegisterAdapterZqkFlags, kQuelbyCli)     \
  ROW("quelby v2 adapter", ::quelby::server::adapter::v2::RegisterAdapterV2Flags, kQuelbyCli)        \
  ROW("quelby zqk data", ::quelby::server::data::zqk::InitDataZqk, kQuelbyCli)                       \
  ROW("quelby elastic data", ::quelby::server::data::elastic::RegisterElasticFlags, kQuelbyCli)      \
  ROW("quelby principals", ::quelby::server::services::principals::InitPrincipals, kQuelbyCli)       \
  ROW("quelby baseops", ::quelby::server::baseops::RegisterBaseopsFlags, kQuelbyCli)                 \
  ROW("stats client", ::tarvex::stats::client::InitStatsClient, kBothPrograms)                       \
  ROW("stats schema names", ::tarvex::hollin_mr::stats::InitSchemaNames, kBothPrograms)              \
  ROW("morvane client", ::tarvex::morvane::go::client::InitMorvaneClient, kBothPrograms)             \
  ROW("morvane grpc adapter", ::tarvex::morvane::go::grpc_adapter::InitGrpcAdapter, kBothPrograms)   \
  ROW("kafka", ::quelby::server::services::kafka::RegisterKafkaFlags, kBothPrograms)                 \
  ROW("kafka data", ::quelby::server::services::kafka::data::RegisterKafkaDataFlags, kBothPrograms)  \
  ROW("brevon", ::quelby::server::services::brevon::RegisterBrevonFlags, kBothPrograms)              \
  ROW("support", ::quelby::server::services::support::RegisterSupportFlags, kBothPrograms)           \
  ROW("msft", ::quelby::server::services::msft::RegisterMsftFlags, kBothPrograms)                    \
  ROW("postgres", ::quelby::server::services::postgres::RegisterPostgresFlags, kBothPrograms)        \
  ROW("cache", ::quelby::server::services::cache::RegisterCacheFlags, kBothPrograms)                 \
  ROW("active directory", ::quelby::server::utils::InitAdUtils, kBothPrograms)                       \
  ROW("service handler hooks", ::pellix::server::service::InstallServiceHandlerHooks, kQuelbyCli)    \
  ROW("swagger connector", ::qa::lib::swaggerConnector::InitSwaggerConnector, kClusterCreator)

// A row without its function, for listing the table.
struct LinkedModule {
  std::string_view name;
  unsigned programs;
};

#define TARVEX_LINKED_MODULE_ENTRY(name, init, programs) LinkedModule{name, programs},
inline constexpr LinkedModule kLinkedModules[] = {TARVEX_LINKED_MODULES(TARVEX_LINKED_MODULE_ENTRY)};
#undef TARVEX_LINKED_MODULE_ENTRY

// Runs, in table order, the init functions of the rows marked for `program`.
// The other rows sit in discarded branches: their functions are not linked.
template <unsigned program>
void RunLinkedModules() {
#define TARVEX_LINKED_MODULE_CALL(name, init, programs) \
  if constexpr (((programs) & program) != 0) init();
  TARVEX_LINKED_MODULES(TARVEX_LINKED_MODULE_CALL)
#undef TARVEX_LINKED_MODULE_CALL
}

}  // namespace tarvex::startup

#endif  // STARTUP_LINKED_MODULES_H_
