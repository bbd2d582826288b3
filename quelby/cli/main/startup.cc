#include "quelby/cli/main/startup.h"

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
#include "quelby/cli/commands/hardware_model.h"
#include "quelby/cli/commands/node_executors.h"
#include "quelby/cli/commands/security_config.h"
#include "quelby/server/adapter/adapter_flags.h"
#include "quelby/server/adapter/v2/adapter_v2_flags.h"
#include "quelby/server/adapter/zqk/adapter_zqk_flags.h"
#include "quelby/server/baseops/baseops_flags.h"
#include "quelby/server/assemblers/assemblers_flags.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "quelby/server/common/common.h"
#include "quelby/server/common/draas/draas.h"
#include "quelby/server/common/zelvaas/zelvaas.h"
#include "quelby/server/common/zqk/zqk.h"
#include "quelby/server/converters/v2/converter_tables.h"
#include "quelby/server/data/elastic/data_elastic_flags.h"
#include "quelby/server/data/zqk/data_zqk_flags.h"
#include "quelby/server/data/public/public_flags.h"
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

namespace quelby::cli::main {

void InitLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  // Modules in dependency order: the hardware layer's settings first.
  util::hal::RegisterHalStartupFlags();
  util::hal::InstallPlatformLayer();
  quelby::cli::commands::RegisterHardwareModelFlags();
  quelby::cli::commands::RegisterSecurityConfigFlags();
  quelby::cli::commands::RegisterNodeCommandFlags();
  pellix::server::common::InitCommon();
  pellix::server::adapter::RegisterAdapterFlags();
  pellix::server::tasks::InitTasks();
  pellix::server::ctx::RegisterCtxFlags();
  pellix::server::utils::InitServerUtils();
  pellix::server::service::RegisterServiceFlags();
  pellix::gorsk_agent::common::RegisterCommonFlags();
  pellix::gorsk_agent::utils::InitAgentUtils();
  pellix::gorsk_agent::data::RegisterDataFlags();
  pellix::gorsk_agent::codes::InitCodes();
  quelby::server::common::InitCommon();
  quelby::server::data::public_::InitPublic();
  quelby::server::assemblers::converters::RegisterConvertersFlags();
  quelby::server::assemblers::RegisterAssemblersFlags();
  quelby::server::common::zqk::InitZqk();
  quelby::server::common::zelvaas::InitZelvaas();
  quelby::server::common::draas::InitDraas();
  quelby::server::converters::v2::InitConverters();
  quelby::server::adapter::RegisterAdapterFlags();
  quelby::server::adapter::zqk::RegisterAdapterZqkFlags();
  quelby::server::adapter::v2::RegisterAdapterV2Flags();
  quelby::server::data::zqk::InitDataZqk();
  quelby::server::data::elastic::RegisterElasticFlags();
  quelby::server::services::principals::InitPrincipals();
  quelby::server::baseops::RegisterBaseopsFlags();
  tarvex::stats::client::InitStatsClient();
  tarvex::hollin_mr::stats::InitSchemaNames();
  tarvex::morvane::go::client::InitMorvaneClient();
  tarvex::morvane::go::grpc_adapter::InitGrpcAdapter();
  quelby::server::services::kafka::RegisterKafkaFlags();
  quelby::server::services::kafka::data::RegisterKafkaDataFlags();
  quelby::server::services::brevon::RegisterBrevonFlags();
  quelby::server::services::support::RegisterSupportFlags();
  quelby::server::services::msft::RegisterMsftFlags();
  quelby::server::services::postgres::RegisterPostgresFlags();
  quelby::server::services::cache::RegisterCacheFlags();
  quelby::server::utils::InitAdUtils();
  pellix::server::service::InstallServiceHandlerHooks();
  // The catalogue, after every module that installs a catalogue hook.
  pellix::server::service::Services().KSupportAllServices = true;
  pellix::server::service::ServiceHandlerInitServices();
  // The checked templates are texts fixed at build time: the tests parse
  // them (CheckTemplatesAtStart), so a start does not pay for it.
}

}  // namespace quelby::cli::main
