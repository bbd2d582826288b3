#include "pellix/go/cloud/creator_startup.h"

#include "hollin_mr/stats/schema_names.h"
#include "morvane/go/client/client_flags.h"
#include "morvane/go/grpc_adapter/grpc_adapter.h"
#include "pellix/server/adapter/adapter_flags.h"
#include "pellix/server/common/common.h"
#include "pellix/server/ctx/ctx_flags.h"
#include "pellix/server/tasks/tasks_flags.h"
#include "qa/lib/swaggerConnector/connector.h"
#include "quelby/server/assemblers/assemblers_flags.h"
#include "quelby/server/assemblers/converters/converters.h"
#include "quelby/server/common/common.h"
#include "quelby/server/data/public/public_flags.h"
#include "quelby/server/services/brevon/brevon_flags.h"
#include "quelby/server/services/cache/cache_flags.h"
#include "quelby/server/services/kafka/data/kafka_data_flags.h"
#include "quelby/server/services/kafka/kafka_flags.h"
#include "quelby/server/services/msft/msft_flags.h"
#include "quelby/server/services/postgres/postgres_flags.h"
#include "quelby/server/services/support/support_flags.h"
#include "quelby/server/utils/ad_utils.h"
#include "stats/client/stats_client_flags.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform_apis.h"

namespace pellix::go::cloud {

void InitCreatorLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  util::hal::RegisterHalStartupFlags();
  util::hal::InstallPlatformLayer();
  pellix::server::common::InitCommon();
  pellix::server::adapter::RegisterAdapterFlags();
  pellix::server::tasks::InitTasks();
  pellix::server::ctx::RegisterCtxFlags();
  quelby::server::common::InitCommon();
  quelby::server::data::public_::InitPublic();
  quelby::server::assemblers::converters::RegisterConvertersFlags();
  quelby::server::assemblers::RegisterAssemblersFlags();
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
  qa::lib::swaggerConnector::InitSwaggerConnector();
}

}  // namespace pellix::go::cloud
