// Settings of the management service's adapter module.
#ifndef QUELBY_SERVER_ADAPTER_ADAPTER_FLAGS_H_
#define QUELBY_SERVER_ADAPTER_ADAPTER_FLAGS_H_

namespace quelby::server::adapter {

void RegisterAdapterFlags();

}  // namespace quelby::server::adapter

#endif  // QUELBY_SERVER_ADAPTER_ADAPTER_FLAGS_H_
