#include "quelby/server/services/kafka/data/kafka_data_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::kafka::data {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_kafka_lanthor_auditlog_publish_topic_name", goflag::FlagType::kString, "auditlog-publish",
     "If set, then value will be used as audit log publish topic name."},
};
}  // namespace

void RegisterKafkaDataFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::kafka::data
