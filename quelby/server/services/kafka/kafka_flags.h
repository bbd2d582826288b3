// Settings of the management service's services/kafka module.
#ifndef QUELBY_SERVER_SERVICES_KAFKA_KAFKA_FLAGS_H_
#define QUELBY_SERVER_SERVICES_KAFKA_KAFKA_FLAGS_H_

namespace quelby::server::services::kafka {

void RegisterKafkaFlags();

}  // namespace quelby::server::services::kafka

#endif  // QUELBY_SERVER_SERVICES_KAFKA_KAFKA_FLAGS_H_
