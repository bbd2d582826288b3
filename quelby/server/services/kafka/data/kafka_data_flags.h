// Settings of the management service's services/kafka/data module.
#ifndef QUELBY_SERVER_SERVICES_KAFKA_DATA_KAFKA_DATA_FLAGS_H_
#define QUELBY_SERVER_SERVICES_KAFKA_DATA_KAFKA_DATA_FLAGS_H_

namespace quelby::server::services::kafka::data {

void RegisterKafkaDataFlags();

}  // namespace quelby::server::services::kafka::data

#endif  // QUELBY_SERVER_SERVICES_KAFKA_DATA_KAFKA_DATA_FLAGS_H_
