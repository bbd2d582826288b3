// Settings of the management service's services/postgres module.
#ifndef QUELBY_SERVER_SERVICES_POSTGRES_POSTGRES_FLAGS_H_
#define QUELBY_SERVER_SERVICES_POSTGRES_POSTGRES_FLAGS_H_

namespace quelby::server::services::postgres {

void RegisterPostgresFlags();

}  // namespace quelby::server::services::postgres

#endif  // QUELBY_SERVER_SERVICES_POSTGRES_POSTGRES_FLAGS_H_
