// Settings of the management service's data/elastic module.
#ifndef QUELBY_SERVER_DATA_ELASTIC_DATA_ELASTIC_FLAGS_H_
#define QUELBY_SERVER_DATA_ELASTIC_DATA_ELASTIC_FLAGS_H_

namespace quelby::server::data::elastic {

void RegisterElasticFlags();

}  // namespace quelby::server::data::elastic

#endif  // QUELBY_SERVER_DATA_ELASTIC_DATA_ELASTIC_FLAGS_H_
