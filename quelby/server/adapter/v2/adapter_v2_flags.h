// Settings of the management service's adapter/v2 module.
#ifndef QUELBY_SERVER_ADAPTER_V2_ADAPTER_V2_FLAGS_H_
#define QUELBY_SERVER_ADAPTER_V2_ADAPTER_V2_FLAGS_H_

namespace quelby::server::adapter::v2 {

void RegisterAdapterV2Flags();

}  // namespace quelby::server::adapter::v2

#endif  // QUELBY_SERVER_ADAPTER_V2_ADAPTER_V2_FLAGS_H_
