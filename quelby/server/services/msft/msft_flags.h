// Settings of the management service's services/msft module.
#ifndef QUELBY_SERVER_SERVICES_MSFT_MSFT_FLAGS_H_
#define QUELBY_SERVER_SERVICES_MSFT_MSFT_FLAGS_H_

namespace quelby::server::services::msft {

void RegisterMsftFlags();

}  // namespace quelby::server::services::msft

#endif  // QUELBY_SERVER_SERVICES_MSFT_MSFT_FLAGS_H_
