#include "quelby/server/services/kafka/kafka_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::kafka {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_enable_metric_collection", goflag::FlagType::kBool, "false",
     "If set to true, then api metrics will be collected and pushed to kafka."},
    {"quelby_enable_morvanestate_publishing", goflag::FlagType::kBool, "true",
     "If set to true then morvanestate data will be pushed to kafka."},
    {"quelby_enable_cluster_claim_publishing", goflag::FlagType::kBool, "true",
     "If set to true then cluster claim data will be pushed to kafka."},
    {"quelby_metric_collection_batch_size", goflag::FlagType::kInt64, "100",
     "If set, then value will be used to buffer messages before writing it to Kafka service."},
    {"quelby_kafka_metrics_topic_name", goflag::FlagType::kString, "metrics",
     "If set, then value will beused as metrics topic name to push Api metrics data to kafka."},
    {"quelby_kafka_morvanestate_topic_name", goflag::FlagType::kString, "morvanestate",
     "If set, then value will be used as morvane topic name."},
    {"quelby_kafka_zelvaas_morvanestate_topic_name", goflag::FlagType::kString, "zelvaas-morvanestate",
     "If set, then value will be used as morvane topic name for Zelvaas."},
    {"quelby_kafka_cluster_claim_topic_name", goflag::FlagType::kString, "clusterclaim",
     "If set, then value will be used as cluster claim topic name."},
    {"quelby_enable_lanthor_audit_log_publishing", goflag::FlagType::kBool, "true",
     "If set, then lanthor audit logs will be published."},
    {"quelby_kafka_lanthor_audit_log_topic_name", goflag::FlagType::kString, "lanthor-auditlogs",
     "Topic for writing audit logs in Lanthor"},
    {"quelby_enable_cluster_updates_publishing", goflag::FlagType::kBool, "true",
     "If set, then cluster update msgs will be published."},
    {"quelby_kafka_cluster_updates_topic_name", goflag::FlagType::kString, "cluster-updates",
     "If set, then value will be used as cluster updates topic name."},
};
}  // namespace

void RegisterKafkaFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::kafka
